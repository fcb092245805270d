// A send cut short, by its deadline or by cancelWrite(), counts exactly the
// data bytes that reached the other side, in every back-end: the peer holds
// the bytes back until the send is cut, then everything it got is compared
// with the count.

#include "FakePortServer.h"
#include "SerialTestSupport.h"
#include "serial/LoopDevice.h"
#include "serial/Rfc2217Device.h"
#include "serial/SocketDevice.h"
#include "serial/TermiosDevice.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace quorvel {
namespace {

using test::FakePortServer;
using test::PtyPair;
using test::spinUntil;
using test::waitUntil;
using namespace std::chrono_literals;

// One back-end and the other end of its line, which takes nothing until asked.
class Peer {
public:
    virtual ~Peer() = default;
    virtual SerialDevice& device() = 0;
    // Bytes of the send wait at the peer: the send is under way.
    virtual bool holding() = 0;
    // Everything the peer got, once the send that counted `count` is over
    // (may end the connection).
    virtual std::string received(std::size_t count) = 0;
};

// rfc2217:// and socket:// against the test's server, which stops reading.
class ServerPeer : public Peer {
public:
    explicit ServerPeer(bool telnet) : server_(options(telnet)), telnet_(telnet) {
        if (telnet)
            device_ = std::make_unique<Rfc2217Device>();
        else
            device_ = std::make_unique<SocketDevice>();
        opened_ = device_->open(QString::fromStdString(server_.url(telnet ? "rfc2217" : "socket"))) == 0;
        // Answered, the configuration shows the server has read everything
        // sent at open: what it holds from now on is the send's.
        opened_ = opened_ && device_->configure(LineRequest{}) == 0;
        server_.pauseReading(true);
    }
    SerialDevice& device() override { return *device_; }
    bool holding() override { return server_.unreadBytes() > 0; }
    std::string received(std::size_t /*count*/) override {
        server_.pauseReading(false);
        if (telnet_) {
            // A purge queued now goes out behind everything sent before it (the
            // second byte of an IAC pair the cut fell into included), sent by
            // the watcher's wait as the socket makes room.
            EXPECT_EQ(device_->purge(false, true), 0);
            EXPECT_TRUE(spinUntil([&] {
                device_->wait(10);
                return !server_.valuesOf(12).empty();
            }, 20000));
        } else {
            // The server sees the end once it has read everything.
            device_->close();
            EXPECT_TRUE(waitUntil([&] { return !server_.connected(); }, 20000));
        }
        return server_.data();
    }
    bool opened() const { return opened_; }

private:
    static FakePortServer::Options options(bool telnet) {
        FakePortServer::Options o;
        o.telnet = telnet;
        return o;
    }
    FakePortServer server_;
    bool telnet_;
    std::unique_ptr<SerialDevice> device_;
    bool opened_ = false;
};

// loop://: what is written waits in the loop until the device reads it back.
class LoopPeer : public Peer {
public:
    LoopPeer() { opened_ = device_.open(QStringLiteral("loop://")) == 0; }
    SerialDevice& device() override { return device_; }
    bool holding() override { return (device_.wait(0).events & devData) != 0; }
    std::string received(std::size_t /*count*/) override {
        std::string got;
        char buffer[65536];
        for (IoResult r; (r = device_.read(buffer, sizeof buffer)).count > 0;)
            got.append(buffer, r.count);
        return got;
    }
    bool opened() const { return opened_; }

private:
    LoopDevice device_;
    bool opened_ = false;
};

// A terminal device: the test holds the master side of a pty and reads nothing.
// Only cancelled: a send cut by its deadline flushes the driver's output
// queue, which on a pty is what the master has not read yet.
class PtyPeer : public Peer {
public:
    PtyPeer() {
        opened_ = pty_.ok() && device_.open(pty_.slavePath()) == 0 && device_.configure(LineRequest{}) == 0;
    }
    SerialDevice& device() override { return device_; }
    bool holding() override {
        pollfd p{pty_.master(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    std::string received(std::size_t count) override {
        // Closing the slave would discard what the master has not read (the
        // driver's output queue is flushed at close), so no end is seen here:
        // the count's bytes are awaited, then whatever else is there is taken.
        std::string got = pty_.readExactly(count, 20000);
        char buffer[65536];
        for (ssize_t n; (n = ::read(pty_.master(), buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
    bool opened() const { return opened_; }

private:
    PtyPair pty_;
    TermiosDevice device_;
    bool opened_ = false;
};

enum class Cut { Deadline, Cancel };

struct CutCase {
    const char* name;
    std::function<std::unique_ptr<Peer>()> peer;
    std::size_t size; // well beyond what the line holds
    Cut cut;
};

template <class P>
std::function<std::unique_ptr<Peer>()> make() {
    return [] {
        auto p = std::make_unique<P>();
        return p->opened() ? std::unique_ptr<Peer>(std::move(p)) : nullptr;
    };
}

std::function<std::unique_ptr<Peer>()> server(bool telnet) {
    return [telnet] {
        auto p = std::make_unique<ServerPeer>(telnet);
        return p->opened() ? std::unique_ptr<Peer>(std::move(p)) : nullptr;
    };
}

// Every byte value, IAC (0xFF) often, so a cut may fall inside an escaped pair.
std::string payload(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i % 3 == 1 ? 0xFF : (i * 7) & 0xFF);
    return s;
}

class CutSendCount : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutSendCount, CountsWhatReachedThePeer) {
    const CutCase& c = GetParam();
    const std::unique_ptr<Peer> peer = c.peer();
    ASSERT_TRUE(peer);
    const std::string bytes = payload(c.size);
    IoResult result;
    if (c.cut == Cut::Deadline) {
        result = peer->device().write(bytes.data(), bytes.size(), std::chrono::steady_clock::now() + 300ms);
        EXPECT_EQ(result.error, ETIMEDOUT);
    } else {
        std::thread writer([&] {
            result = peer->device().write(bytes.data(), bytes.size(), std::chrono::steady_clock::now() + 60s);
        });
        const bool underWay = spinUntil([&] { return peer->holding(); }, 20000);
        peer->device().cancelWrite();
        writer.join();
        ASSERT_TRUE(underWay);
        EXPECT_EQ(result.error, ECANCELED);
    }
    ASSERT_GT(result.count, 0u);
    ASSERT_LT(result.count, bytes.size());
    const std::string got = peer->received(result.count);
    EXPECT_EQ(got.size(), result.count);
    EXPECT_TRUE(got == bytes.substr(0, got.size())) << "the peer got other bytes than were sent";
}

constexpr std::size_t kMiB = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Backends, CutSendCount,
    ::testing::Values(CutCase{"Rfc2217Deadline", server(true), 24 * kMiB, Cut::Deadline},
                      CutCase{"Rfc2217Cancel", server(true), 24 * kMiB, Cut::Cancel},
                      CutCase{"SocketDeadline", server(false), 24 * kMiB, Cut::Deadline},
                      CutCase{"SocketCancel", server(false), 24 * kMiB, Cut::Cancel},
                      CutCase{"LoopDeadline", make<LoopPeer>(), 4 * kMiB, Cut::Deadline},
                      CutCase{"LoopCancel", make<LoopPeer>(), 4 * kMiB, Cut::Cancel},
                      CutCase{"TermiosCancel", make<PtyPeer>(), kMiB, Cut::Cancel}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorvel
