// The status text while a lost port is waited for says what ended it: a
// network peer's orderly close reads as such, not as a reset, though both
// carry error 104 in the failure's message.

#include "UiTestSupport.h"

#include "serial/ConnectionEnds.h"
#include "ui/Main21.h"

namespace quorvel::test {
namespace {

TEST(PortLossText, ANetworkPeersCloseAndResetAreToldApart) {
    const QString message = QStringLiteral("ReadFile function failed (Error: 104)");
    const QString port = QStringLiteral("socket://127.0.0.1:11");
    const HostPort peer{"127.0.0.1", 11};
    struct Case {
        ConnectionEnd end;
        const char* why;
    } cases[] = {
        {ConnectionEnd::ClosedByPeer, "Connection closed by the other side"},
        {ConnectionEnd::Reset, "Connection reset by peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recordConnectionEnd(peer, c.end);
        EXPECT_EQ(waitingForPortText(port, message).toStdString(),
                  "  Lost socket://127.0.0.1:11 (" + std::string(c.why) + "): waiting for it to return...");
    }
    EXPECT_EQ(waitingForPortText(QStringLiteral("ttyUSB0"), QStringLiteral("ReadFile function failed (Error: 5)")),
              QStringLiteral("  Lost ttyUSB0 (Input/output error): waiting for it to return..."));
}

} // namespace
} // namespace quorvel::test
