// Close() during a send that the other side holds back: each back-end ends the
// blocked write at once (SerialDevice::cancelWrite) instead of waiting for the
// send's time-out, and the send comes back cancelled.

#include "FakePortServer.h"
#include "SerialTestSupport.h"
#include "serial/ComPort.h"
#include "serial/DeviceFactory.h"
#include "serial/Rfc2217Device.h"

#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quorvel {
namespace {

using test::FakePortServer;
using test::waitUntil;
using namespace std::chrono_literals;

// The real back-end for the name, counting the writes begun on it.
class CountingDevice : public SerialDevice {
public:
    CountingDevice(std::unique_ptr<SerialDevice> inner, std::shared_ptr<std::atomic<int>> writes)
        : inner_(std::move(inner)), writes_(std::move(writes)) {}
    int open(const QString& path) override { return inner_->open(path); }
    void close() override { inner_->close(); }
    int configure(const LineRequest& r) override { return inner_->configure(r); }
    WaitResult wait(int timeoutMs) override { return inner_->wait(timeoutMs); }
    void wake() override { inner_->wake(); }
    IoResult read(char* buffer, std::size_t size) override { return inner_->read(buffer, size); }
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override {
        ++*writes_;
        return inner_->write(buffer, size, deadline);
    }
    void cancelWrite() override { inner_->cancelWrite(); }
    int purge(bool input, bool output) override { return inner_->purge(input, output); }
    ModemLines modemLines() override { return inner_->modemLines(); }

private:
    std::unique_ptr<SerialDevice> inner_;
    std::shared_ptr<std::atomic<int>> writes_;
};

class StalledSendTest : public ::testing::Test {
protected:
    // One send of size bytes; its time-out (100 ms a byte) is far beyond any test.
    void send(std::size_t size) {
        port.WriteAsync({QByteArray(static_cast<qsizetype>(size), 'x')}, [this](const WriteOutcome& o) {
            outcome = o;
            ++outcomes;
        });
        ASSERT_TRUE(waitUntil([&] { return writes->load() == 1; }));
    }
    // Close() returns well before the send's time-out, the send cancelled.
    void expectCloseAbortsTheSend(std::size_t size) {
        const auto start = std::chrono::steady_clock::now();
        port.Close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(outcomes, 1);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
        EXPECT_LT(outcome.count, static_cast<qint64>(size));
    }

    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
    TComPort port{[w = writes](const QString& name) {
        return std::make_unique<CountingDevice>(makeSerialDevice(name), w);
    }};
    WriteOutcome outcome;
    int outcomes = 0;
};

TEST_F(StalledSendTest, ALoopNobodyReadsIsAbortedAtOnce) {
    port.SetPort(QStringLiteral("loop://"));
    port.Open();
    // The component takes one byte and then nothing: the loop fills up.
    port.SetInputLimit(1);
    const std::size_t size = 8 * 1024 * 1024;
    send(size);
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 1; }));
    expectCloseAbortsTheSend(size);
    EXPECT_GT(outcome.count, 0);
}

TEST_F(StalledSendTest, ASocketWhosePeerStoppedReadingIsAbortedAtOnce) {
    FakePortServer::Options o;
    o.telnet = false;
    FakePortServer server(o);
    server.pauseReading(true);
    port.SetPort(QString::fromStdString(server.url("socket")));
    port.Open();
    // Far more than the socket buffers of both ends hold.
    const std::size_t size = 64 * 1024 * 1024;
    send(size);
    expectCloseAbortsTheSend(size);
}

TEST_F(StalledSendTest, ASuspendedRfc2217FlowIsAbortedAtOnce) {
    FakePortServer server;
    port.SetPort(QString::fromStdString(server.url()));
    port.Open();
    server.suspend();
    // A notification after it: once its event is here, the suspension is known too.
    test::EventLog log(port);
    server.notifyModemState(0x11);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:1")) == 1; }));
    send(100);
    expectCloseAbortsTheSend(100);
    EXPECT_EQ(outcome.count, 0);
    server.resume();
    EXPECT_TRUE(server.data().empty());
}

// The send of many megabytes above has a deadline further away than an int of
// milliseconds: it must not read as already passed.
TEST(WriteDeadline, FarAwayIsStillAhead) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(msUntil(now + std::chrono::milliseconds(int64_t{100} * 64 * 1024 * 1024 + 1000)), INT_MAX);
    EXPECT_GE(msUntil(now + 5s), 4000);
    EXPECT_LE(msUntil(now + 5s), 5000);
    EXPECT_EQ(msUntil(now - 1s), 0);
}

// The device on its own: a cancelled write ends with ECANCELED, and so does every
// later one until close, even once the server lets data through again.
TEST(Rfc2217Cancel, EveryWriteAfterACancelEndsAtOnceUntilClose) {
    FakePortServer server;
    Rfc2217Device dev;
    ASSERT_EQ(dev.open(QString::fromStdString(server.url())), 0);
    server.suspend();
    server.notifyModemState(0x11);
    ASSERT_TRUE(waitUntil([&] { return dev.wait(10).events & devCTS; }));
    const Deadline far = std::chrono::steady_clock::now() + 60s;
    IoResult held;
    std::thread writer([&] { held = dev.write("held", 4, far); });
    dev.cancelWrite();
    writer.join();
    EXPECT_EQ(held.error, ECANCELED);
    EXPECT_EQ(held.count, 0u);

    server.resume();
    server.notifyModemState(0x01);
    ASSERT_TRUE(waitUntil([&] { return dev.wait(10).events & devCTS; }));
    const IoResult later = dev.write("later", 5, far);
    EXPECT_EQ(later.error, ECANCELED);
    dev.close();

    ASSERT_EQ(dev.open(QString::fromStdString(server.url())), 0);
    const IoResult fresh = dev.write("fresh", 5, far);
    EXPECT_EQ(fresh.error, 0);
    EXPECT_TRUE(waitUntil([&] { return server.data() == "fresh"; }));
}

} // namespace
} // namespace quorvel
