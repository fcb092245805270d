// The rfc2217:// back-end on its own threads, against the small server inside
// the tests: control messages while a send is held back, answers behind a
// backlog nobody reads, the stash's memory, and what a cut send counts.

#include "FakePortServer.h"
#include "NetPortFixture.h"
#include "SerialTestSupport.h"
#include "serial/ConnectionEnds.h"
#include "serial/Rfc2217Device.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>

namespace quorvel {
namespace {

using test::FakePortServer;
using test::spinUntil;
using test::waitUntil;
using namespace std::chrono_literals;

constexpr std::size_t kLimit = Rfc2217Device::kStashLimit;
constexpr unsigned char kRtsOn = 11;

Deadline in(std::chrono::milliseconds span) {
    return std::chrono::steady_clock::now() + span;
}

LineRequest toggledRts() {
    LineRequest r;
    r.flow.ControlRTS = rtsToggle;
    return r;
}

// The device knows the server suspended the flow once the modem state sent
// after the suspension has come in.
void suspendFlow(FakePortServer& server, Rfc2217Device& device) {
    server.suspend();
    server.notifyModemState(0x11);
    ASSERT_TRUE(spinUntil([&] { return (device.wait(100).events & devCTS) != 0; }));
}

// Reads in parts of `part` bytes until `total` came; false when they did not.
bool readAll(Rfc2217Device& device, std::size_t total, std::size_t part, char fill,
             const std::function<void()>& eachPart = {}) {
    std::string buffer(part, '\0');
    std::size_t got = 0;
    const auto deadline = in(30s);
    while (got < total && std::chrono::steady_clock::now() < deadline) {
        if (device.wait(1000).events & devGone)
            return false;
        const IoResult r = device.read(buffer.data(), std::min(part, total - got));
        if (r.error || buffer.find_first_not_of(fill) < r.count)
            return false;
        got += r.count;
        if (eachPart)
            eachPart();
    }
    return got == total;
}

// A write on a thread of its own.
class Writer {
public:
    Writer(Rfc2217Device& device, std::string bytes, Deadline deadline)
        : bytes_(std::move(bytes)), thread_([this, &device, deadline] {
              result_ = device.write(bytes_.data(), bytes_.size(), deadline);
              done_ = true;
          }) {}
    ~Writer() {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    IoResult result() {
        if (thread_.joinable())
            thread_.join();
        return result_;
    }

private:
    std::string bytes_;
    IoResult result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Rfc2217DeviceTest : public ::testing::Test {
protected:
    void open(Rfc2217Timeouts timeouts = {}) {
        device = std::make_unique<Rfc2217Device>(timeouts);
        ASSERT_EQ(device->open(QString::fromStdString(server.url())), 0);
        ASSERT_EQ(device->configure(toggledRts()), 0);
    }
    // A write held back by the server; its toggled RTS shows the server it began.
    std::unique_ptr<Writer> heldWrite(std::string bytes) {
        suspendFlow(server, *device);
        auto writer = std::make_unique<Writer>(*device, std::move(bytes), in(20s));
        const std::string on(1, static_cast<char>(kRtsOn));
        EXPECT_TRUE(waitUntil([&] {
            const auto controls = server.valuesOf(5);
            return std::find(controls.begin(), controls.end(), on) != controls.end();
        }));
        return writer;
    }

    FakePortServer server;
    std::unique_ptr<Rfc2217Device> device;
};

TEST_F(Rfc2217DeviceTest, PurgeAndConfigureGoOutWhileASendIsHeldBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string payload(10 * 1024, 'w');
    auto writer = heldWrite(payload);

    ASSERT_EQ(device->purge(true, true), 0);
    EXPECT_FALSE(writer->done());
    std::atomic<bool> configured{false};
    std::atomic<int> configureResult{-1};
    std::thread configurer([&] {
        configureResult = device->configure(toggledRts());
        configured = true;
    });
    const bool returned = spinUntil([&] { return configured.load(); }, 10000);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(writer->done()) << "the send's deadline passed before the control messages went out";
    configurer.join();
    EXPECT_EQ(configureResult, 0);
    EXPECT_TRUE(waitUntil([&] { return server.valuesOf(12) == std::vector<std::string>{std::string(1, 3)}; }));
    EXPECT_TRUE(server.data().empty());

    server.resume();
    const IoResult r = writer->result();
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, payload.size());
    EXPECT_TRUE(waitUntil([&] { return server.data() == payload; }));
}

TEST_F(Rfc2217DeviceTest, AConfigureHearsItsAnswersBehindAFullStash) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A write held back fills the stash while nobody reads, then stops taking data in.
    auto writer = heldWrite("x");
    const std::size_t flood = kLimit + 4 * 1024 * 1024;
    server.flood(flood);
    ASSERT_TRUE(spinUntil([&] { return device->stashedBytes() >= kLimit; }, 20000));

    std::atomic<int> result{-1};
    std::thread configurer([&] { result = device->configure(toggledRts()); });
    configurer.join();
    EXPECT_EQ(result, 0);
    // Every wake-up found something to read: no turns on a socket it did not read.
    EXPECT_EQ(device->idleAnswerWakes(), 0u);

    device->cancelWrite();
    EXPECT_EQ(writer->result().error, ECANCELED);
    // Nothing of the backlog was lost on the way.
    EXPECT_TRUE(readAll(*device, flood, 64 * 1024, 'f'));
}

TEST(Rfc2217Closing, AConfigureWaitingForAnswersEndsWhenTheConnectionCloses) {
    // A server that answers the configure at open, then falls silent.
    std::atomic<bool> silent{false};
    FakePortServer::Options o;
    o.answer = [&](const FakePortServer::Command& c) -> std::optional<std::string> {
        if (silent)
            return std::nullopt;
        return c.value;
    };
    FakePortServer server(o);
    // Answers may take a minute: only the close ends the wait early.
    const Rfc2217Timeouts patient{5000ms, 60000ms};

    Rfc2217Device device(patient);
    ASSERT_EQ(device.open(QString::fromStdString(server.url())), 0);
    ASSERT_EQ(device.configure(LineRequest{}), 0);
    silent = true;
    std::atomic<int> result{-1};
    std::thread configurer([&] { result = device.configure(toggledRts()); });
    ASSERT_TRUE(waitUntil([&] { return server.valuesOf(5).size() >= 6; })) << "the second configure went out";
    device.cancelWrite();
    EXPECT_TRUE(spinUntil([&] { return result.load() != -1; }, 20000)) << "still waiting for answers";
    configurer.join();
    EXPECT_EQ(result, ECANCELED);
    device.close(); // the server takes one connection at a time

    // The same through the port: a setting waits on the connection's own
    // thread, and Close() does not wait for its answers.
    silent = false;
    TComPort port([patient](const QString&) { return std::make_unique<Rfc2217Device>(patient); });
    port.SetPort(QString::fromStdString(server.url()));
    port.Open();
    ASSERT_TRUE(port.Connected());
    silent = true;
    const std::size_t before = server.valuesOf(1).size();
    port.SetBaudRate(br57600);
    ASSERT_TRUE(waitUntil([&] { return server.valuesOf(1).size() > before; }));
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(port.Connected());
}

TEST(Rfc2217Ending, ACloseAndAResetByTheServerAreRecordedApart) {
    // A reset after a close of the same server reads as the reset it is.
    FakePortServer server;
    const QString url = QString::fromStdString(server.url());
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        Rfc2217Device device;
        ASSERT_EQ(device.open(url), 0);
        ASSERT_EQ(device.configure(LineRequest{}), 0);
        if (reset)
            server.resetClient();
        else
            server.closeAfter(0);
        ASSERT_TRUE(spinUntil([&] { return (device.wait(100).events & devGone) != 0; }));
        char c;
        const IoResult r = device.read(&c, 1);
        EXPECT_EQ(r.error, ECONNRESET);
        EXPECT_EQ(lastConnectionEnd(url), reset ? ConnectionEnd::Reset : ConnectionEnd::ClosedByPeer);
        device.close();
        ASSERT_TRUE(waitUntil([&] { return !server.connected(); }));
        server.closeAfter(std::numeric_limits<std::size_t>::max()); // the next one stays
    }
}

TEST_F(Rfc2217DeviceTest, TheStashKeepsItsMemoryBoundedWhileReadInParts) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto writer = heldWrite("x");
    const std::size_t flood = 24 * 1024 * 1024;
    server.flood(flood);
    std::size_t most = 0;
    std::size_t parts = 0;
    // The held write takes data in as it comes; the reader takes small parts, slower than it comes.
    EXPECT_TRUE(readAll(*device, flood, 64, 'f', [&] {
        if (++parts % 4096 == 0)
            most = std::max(most, device->stashCapacity());
    }));
    // Unread data up to the limit plus a piece, as much again already read,
    // and a string's room to grow.
    EXPECT_LE(most, 4 * kLimit + 512 * 1024);
    device->cancelWrite();
    EXPECT_EQ(writer->result().error, ECANCELED);
}

class Rfc2217PortTest : public test::NetPortFixture {};

TEST_F(Rfc2217PortTest, AClearBufferFromTheErrorHandlerReturnsWhileASendIsHeldBack) {
    FakePortServer server;
    PortSettings s = port.Settings();
    s.FlowControl.ControlRTS = rtsToggle;
    port.SetSettings(s);
    openPort(server.url());
    ASSERT_TRUE(port.Connected());
    server.suspend();
    server.notifyModemState(0x11);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:1")) == 1; }));

    bool sent = false;
    WriteOutcome outcome;
    const QByteArray payload(10 * 1024, 'w');
    port.WriteAsync({payload}, [&](const WriteOutcome& o) {
        outcome = o;
        sent = true;
    });
    // The send began: the toggled RTS went up ahead of its data.
    const std::string on(1, static_cast<char>(kRtsOn));
    ASSERT_TRUE(waitUntil([&] {
        const auto controls = server.valuesOf(5);
        return std::find(controls.begin(), controls.end(), on) != controls.end();
    }));

    int clears = 0;
    bool pendingAfterClear = false;
    log.onError = [&](TComErrors) {
        port.ClearBuffer(true, true);
        pendingAfterClear = !sent && port.PendingWrites() == 1;
        ++clears;
    };
    server.notifyLineState(0x08); // framing error
    ASSERT_TRUE(waitUntil([&] { return clears == 1; }, 10000));
    EXPECT_TRUE(pendingAfterClear);
    EXPECT_TRUE(waitUntil([&] { return server.valuesOf(12).size() == 1; }));
    // The window goes on hearing the line.
    server.notifyModemState(0x01);
    EXPECT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:0")) == 1; }));
    EXPECT_FALSE(sent);

    server.resume();
    ASSERT_TRUE(waitUntil([&] { return sent; }, 10000));
    EXPECT_EQ(outcome.count, payload.size());
    EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.data() == payload.toStdString(); }));
}

struct GreetingCase {
    const char* name;
    std::size_t dataBytes; // sent before the server answers the negotiation
    int error;
};

class Rfc2217GreetingTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(Rfc2217GreetingTest, DataBeforeTheAgreementIsKeptUpToTheStashLimit) {
    FakePortServer::Options o;
    o.greeting = std::string(GetParam().dataBytes, 'g');
    FakePortServer server(o);
    Rfc2217Device device;
    ASSERT_EQ(device.open(QString::fromStdString(server.url())), GetParam().error);
    if (GetParam().error)
        return;
    EXPECT_LE(device.stashCapacity(), 2 * kLimit);
    EXPECT_TRUE(readAll(device, GetParam().dataBytes, 64 * 1024, 'g'));
}

INSTANTIATE_TEST_SUITE_P(Cases, Rfc2217GreetingTest,
                         ::testing::Values(GreetingCase{"HalfTheLimit", kLimit / 2, 0},
                                           GreetingCase{"TwiceTheLimit", 2 * kLimit, ENOBUFS}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorvel
