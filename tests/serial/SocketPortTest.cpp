// socket:// ports at their ends: a peer that closes after a flood, while the
// receive handler takes the bytes in slices as the display does, is reported
// once with every byte received first; an orderly close and a reset are told
// apart in the advice; a purge against a peer that never stops sending ends.

#include "NetPortFixture.h"
#include "StreamPeer.h"
#include "serial/PortFailureAdvice.h"
#include "serial/SocketDevice.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::NetPortFixture;
using test::StreamPeer;
using test::waitUntil;

constexpr uint64_t kMiB = 1024 * 1024;

QString readFailure(int error) {
    return QStringLiteral("failure:ReadFile function failed (Error: %1)").arg(error);
}

class SocketPortTest : public NetPortFixture {
protected:
    // Takes at most `slice` bytes per OnRxChar and checks each against the
    // stream; the component calls again after the event loop's other work.
    void takeInSlices(std::size_t slice) {
        log.onRx = [this, slice](int) {
            std::vector<char> buffer(slice);
            const int n = port.Read(buffer.data(), static_cast<int>(buffer.size()));
            for (int i = 0; i < n; ++i, ++taken)
                if (buffer[static_cast<std::size_t>(i)] != StreamPeer::byteAt(taken) && !firstWrong)
                    firstWrong = taken + 1;
        };
    }

    uint64_t taken = 0;
    uint64_t firstWrong = 0; // position + 1 of the first byte that differs from the stream
};

TEST_F(SocketPortTest, APeerClosingAfterAFloodIsReportedOnceAfterEveryByte) {
    struct Case {
        const char* what;
        uint64_t bytes;
        std::size_t inputLimit; // 0: the component's own
    } cases[] = {
        {"24 MiB into a roomy queue", 24 * kMiB, 0},
        {"24 MiB through a full queue", 24 * kMiB, 64 * 1024},
        {"64 MiB into a roomy queue", 64 * kMiB, 0},
    };
    const std::size_t ownLimit = port.InputLimit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        taken = firstWrong = 0;
        port.SetInputLimit(c.inputLimit ? c.inputLimit : ownLimit);
        StreamPeer peer(c.bytes, StreamPeer::Ending::Close);
        takeInSlices(4096);
        openPort(peer.url());
        ASSERT_TRUE(port.Connected());
        ASSERT_TRUE(waitUntil([&] { return taken == c.bytes || !port.Connected(); }, 120000)) << taken;
        ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("failure:")) > 0; }, 10000))
            << "every byte came, the close never did; still connected: " << port.Connected();
        test::drainEvents();
        EXPECT_EQ(taken, c.bytes);
        EXPECT_EQ(firstWrong, 0u);
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(log.count(QStringLiteral("failure:")), 1);
        EXPECT_EQ(log.events.last(), readFailure(ECONNRESET));
        EXPECT_EQ(log.events.at(log.events.size() - 2), QStringLiteral("close"));
    }
}

// Both endings fail the port with ECONNRESET (104), which the status texts
// rely on; the advice says which it was.
TEST_F(SocketPortTest, APeersCloseAndAResetAreToldApartInTheAdvice) {
    struct Case {
        StreamPeer::Ending ending;
        const char* words; // the first line's account of the error
        const char* hint;
    } cases[] = {
        {StreamPeer::Ending::Close, "Connection closed by the other side.",
         "The other side closed the connection."},
        {StreamPeer::Ending::Reset, "Connection reset by peer.",
         "The other side broke the connection off (a reset)."},
    };
    readOnRx();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        log.events.clear();
        received.clear();
        StreamPeer peer(24, StreamPeer::Ending::None);
        openPort(peer.url());
        ASSERT_TRUE(waitForReceived(24));
        peer.end(c.ending);
        ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("failure:")) > 0; }));
        EXPECT_EQ(log.events.last(), readFailure(ECONNRESET));
        const QString message = log.events.last().mid(int(qstrlen("failure:")));
        const QString url = QString::fromStdString(peer.url());
        const QString advice = portFailureAdvice(probePortFailure(url, message));
        EXPECT_EQ(advice.toStdString(), url.toStdString() + ": " + c.words + "\n" + c.hint);
    }
}

// A peer that floods without end: what a purge drops is bounded, so Close()
// and ClearBuffer() on the window thread return.
TEST_F(SocketPortTest, PurgingAPeerThatNeverStopsSendingEnds) {
    {
        StreamPeer peer(StreamPeer::kEndless, StreamPeer::Ending::None);
        port.SetInputLimit(64 * 1024); // the watcher stops reading; the kernel's queue fills
        openPort(peer.url());
        ASSERT_TRUE(port.Connected());
        ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 64 * 1024 && peer.sent() > 1 * kMiB; }));
        port.ClearBuffer(true, true);
        EXPECT_TRUE(port.Connected());
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
    // On the device itself the bound shows. The peer's send queue is full
    // behind the device's full receive queue: a purge that read until nothing
    // came would pull that in too, as each read makes room for more.
    StreamPeer peer(StreamPeer::kEndless, StreamPeer::Ending::None);
    SocketDevice device;
    ASSERT_EQ(device.open(QString::fromStdString(peer.url())), 0);
    ASSERT_TRUE(waitUntil([&] { return peer.blocked(); }));
    const uint64_t arrived = peer.acknowledged();
    ASSERT_EQ(device.purge(true, false), 0);
    char next[64];
    std::size_t got = 0;
    while (got < sizeof next) {
        ASSERT_NE(device.wait(5000).events, 0u);
        const IoResult r = device.read(next + got, sizeof next - got);
        ASSERT_EQ(r.error, 0);
        got += r.count;
    }
    const std::optional<uint64_t> position = StreamPeer::positionOf(next, sizeof next);
    ASSERT_TRUE(position.has_value());
    EXPECT_GT(*position, 0u) << "the purge dropped nothing";
    // The last segment or two may still wait for their acknowledgement.
    EXPECT_LE(*position, arrived + 128 * 1024) << "the purge went on dropping what came while it ran";
    device.close();
}

} // namespace
} // namespace quorvel
