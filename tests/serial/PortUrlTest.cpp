// Port URLs: which back-end a name gets and how HOST:PORT is read.

#include "serial/DeviceFactory.h"
#include "serial/LoopDevice.h"
#include "serial/Rfc2217Device.h"
#include "serial/SocketDevice.h"
#include "serial/TcpLink.h"
#include "serial/TermiosDevice.h"

#include <gtest/gtest.h>
#include <optional>

namespace quorvel {
namespace {

// One row of the table below: the URL handed to parsePortUrl and the pair it must yield, where an
// empty optional means the call must return false.
struct UrlCase {
    const char* url;
    std::optional<HostPort> parsed; // nothing: not a valid rfc2217 URL
};

// Accepted forms come first, refused ones after. The port must lie in 1 to 65535, so 65535 passes
// while 0 and 65536 fail, and it must be digits alone, so +80 and 80x fail. Brackets around an
// IPv6 host are stripped but its zone stays: [fe80::1%eth0]:4001 gives fe80::1%eth0 and 4001.
TEST(PortUrl, HostAndPortAreReadFromEveryForm) {
    const UrlCase cases[] = {
        {"rfc2217://localhost:2217", HostPort{"localhost", 2217}},
        {"RFC2217://192.168.1.20:7000", HostPort{"192.168.1.20", 7000}},
        {"rfc2217://[::1]:2217", HostPort{"::1", 2217}},
        {"rfc2217://[fe80::1%eth0]:4001", HostPort{"fe80::1%eth0", 4001}},
        // Options of other programs' URLs are accepted and ignored.
        {"rfc2217://pi.lab:2217?logging=debug&timeout=3", HostPort{"pi.lab", 2217}},
        {"rfc2217://host:65535", HostPort{"host", 65535}},
        {"rfc2217://host", std::nullopt},
        {"rfc2217://host:", std::nullopt},
        {"rfc2217://:2217", std::nullopt},
        {"rfc2217://host:0", std::nullopt},
        {"rfc2217://host:65536", std::nullopt},
        {"rfc2217://host:+80", std::nullopt},
        {"rfc2217://host:80x", std::nullopt},
        {"rfc2217://::1:2217", std::nullopt}, // IPv6 needs its brackets
        {"rfc2217://[::1]2217", std::nullopt},
        {"rfc2217://a/b:2217", std::nullopt},
        {"socket://host:2217", std::nullopt}, // another scheme
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        HostPort got;
        const bool ok = parsePortUrl(QString::fromUtf8(c.url), "rfc2217", got);
        // This must stay fatal: it guarantees that c.parsed holds a value whenever ok is true,
        // which the dereference below relies on.
        ASSERT_EQ(ok, c.parsed.has_value());
        if (ok) {
            EXPECT_EQ(got, *c.parsed);
        }
    }
}

// Devices are only made here, never opened, so the host h need not exist. Each temporary lives
// until its full expression ends, which keeps the pointer from get() valid for the comparison.
TEST(PortUrl, TheNameChoosesTheBackEndAndUrlsAreOpenedAsTheyAre) {
    EXPECT_NE(dynamic_cast<LoopDevice*>(makeSerialDevice(QStringLiteral("loop://")).get()), nullptr);
    EXPECT_NE(dynamic_cast<Rfc2217Device*>(makeSerialDevice(QStringLiteral("rfc2217://h:1")).get()), nullptr);
    EXPECT_NE(dynamic_cast<Rfc2217Device*>(makeSerialDevice(QStringLiteral("RFC2217://h:1")).get()), nullptr);
    EXPECT_NE(dynamic_cast<SocketDevice*>(makeSerialDevice(QStringLiteral("socket://h:1")).get()), nullptr);
    EXPECT_NE(dynamic_cast<TermiosDevice*>(makeSerialDevice(QStringLiteral("ttyUSB0")).get()), nullptr);
    EXPECT_NE(dynamic_cast<TermiosDevice*>(makeSerialDevice(QStringLiteral("/dev/loop0")).get()), nullptr);
    EXPECT_EQ(deviceOpenName(QStringLiteral("rfc2217://h:1")), QStringLiteral("rfc2217://h:1"));
    EXPECT_EQ(deviceOpenName(QStringLiteral("loop://")), QStringLiteral("loop://"));
}

} // namespace
} // namespace quorvel
