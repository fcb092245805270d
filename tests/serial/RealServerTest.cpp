// rfc2217:// through TComPort against servers nobody here wrote: the RFC 2217
// server example of python3-serial serving loop://, and ser2net 4 on a pty
// pair the test holds. Both must be installed (scripts/test installs them);
// a missing one fails the test.

#include "KernelTermios.h"
#include "NetPortFixture.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::waitUntil;

// The server example looks at the modem lines about once a second.
constexpr int kLampWaitMs = 8000;

// Searches from the newest event back, so after cts:0, dsr:1, cts:1 the prefix cts: gives cts:1.
// With no match the result is empty, which equals no expected lamp, so a wait built on it simply
// goes on.
QString lastOf(const QStringList& events, const QString& prefix) {
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        if (it->startsWith(prefix))
            return *it;
    return {};
}

class PyserialServerTest : public test::NetPortFixture {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    test::PyserialServer server;
};

TEST_F(PyserialServerTest, EveryByteValueComesBackThroughTheServersLoop) {
    readOnRx();
    PortSettings s = port.Settings();
    // CustomBaudRate counts only with brCustom, so both are set. The settings are in place before
    // Open, so the server is asked for these unusual values during opening. All 256 byte values
    // are still expected back despite five data bits, because the server's loop passes whole
    // bytes.
    s.BaudRate = brCustom;
    s.CustomBaudRate = 1234567;
    s.DataBits = dbFive;
    s.StopBits = sbOne5StopBits;
    s.Parity = prMark;
    port.SetSettings(s);
    port.SetPort(server.url());
    port.Open();
    ASSERT_TRUE(port.Connected());
    const std::string data = test::allByteValues();
    writeAll(data);
    ASSERT_TRUE(waitForReceived(data.size())) << received.size();
    EXPECT_EQ(received, data);

    // Changes while open are answered as asked.
    port.SetBaudRate(br115200);
    port.SetFlowControl(fcHardware);
    port.SetFlowControl(fcSoftware);
    port.SetDataBits(dbEight);
    port.SetStopBits(sbTwoStopBits);
    port.SetParity(prEven);
    // Only the connection is checked after these changes; the values are not read back.
    EXPECT_TRUE(port.Connected());
}

TEST_F(PyserialServerTest, RtsAndDtrComeBackAsCtsAndDsrLamps) {
    port.SetPort(server.url());
    port.Open();
    ASSERT_TRUE(port.Connected());
    // Default modes: RTS off, DTR on; the server's loop turns them into CTS and DSR.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Both lamps are judged by their latest event, so the order in which they arrive does
            // not matter.
            return lastOf(log.events, QStringLiteral("cts:")) == QLatin1String("cts:0") &&
                   lastOf(log.events, QStringLiteral("dsr:")) == QLatin1String("dsr:1");
        },
        kLampWaitMs))
        << log.events.join(QLatin1Char(' ')).toStdString();
    port.SetControlRTS(rtsEnable);
    ASSERT_TRUE(waitUntil([&] { return lastOf(log.events, QStringLiteral("cts:")) == QLatin1String("cts:1"); },
                          kLampWaitMs));
    port.SetControlDTR(dtrDisable);
    ASSERT_TRUE(waitUntil([&] { return lastOf(log.events, QStringLiteral("dsr:")) == QLatin1String("dsr:0"); },
                          kLampWaitMs));
    // Dropping DTR must leave CTS alone: its latest event is still the one RTS caused.
    EXPECT_EQ(lastOf(log.events, QStringLiteral("cts:")), QStringLiteral("cts:1"));
}

TEST_F(PyserialServerTest, TheServerGoingAwayIsReportedOnceAndThePortCloses) {
    port.SetPort(server.url());
    port.Open();
    ASSERT_TRUE(port.Connected());
    server.stop();
    // The wait needs a count of exactly one, and the port must already be closed by the time that
    // failure has been logged.
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("failure:")) == 1; }));
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(log.events.last().startsWith(QStringLiteral("failure:ReadFile function failed (Error: ")));
}

class Ser2netTest : public test::NetPortFixture {
protected:
    // The order matters: the server needs the pty's slave path to start, and the port needs the
    // server's URL. Reading is hooked up before Open so that no early bytes are missed.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(server.start(pty.slavePath())) << server.error().toStdString();
        readOnRx();
        port.SetPort(server.url());
        port.Open();
        ASSERT_TRUE(port.Connected());
    }
    // Gives the speed seen from the pty's master side, or 0 when it cannot be read. No test
    // expects 0, so a failed read only makes the wait try again.
    uint32_t ptySpeed() {
        test::LineView v;
        return test::readLine(pty.master(), v) ? v.ospeed : 0;
    }
    // Declared before the server so that it is destroyed after it: the server never outlives the
    // pty pair it serves.
    test::PtyPair pty;
    test::Ser2netServer server;
};

TEST_F(Ser2netTest, EveryByteValueTravelsBothWays) {
    const std::string data = test::allByteValues();
    writeAll(data);
    // The two directions are checked one after the other, so a failure shows which way lost or
    // changed bytes.
    EXPECT_EQ(pty.readExactly(data.size(), 10000), data);
    ASSERT_TRUE(pty.writeAll(data));
    ASSERT_TRUE(waitForReceived(data.size())) << received.size() << "\n" << server.output().toStdString();
    EXPECT_EQ(received, data);
}

TEST_F(Ser2netTest, ARateChangeReachesTheDevice) {
    // No rate has been set by this test yet, so 9600 is what the port asked for when SetUp opened
    // it.
    EXPECT_TRUE(waitUntil([&] { return ptySpeed() == 9600; })) << ptySpeed();
    port.SetBaudRate(br57600);
    EXPECT_TRUE(waitUntil([&] { return ptySpeed() == 57600; })) << ptySpeed();
    // The number is given before brCustom selects it, so the switch away from 57600 already finds
    // 250000 in place.
    port.SetCustomBaudRate(250000);
    port.SetBaudRate(brCustom);
    EXPECT_TRUE(waitUntil([&] { return ptySpeed() == 250000; })) << ptySpeed();
    EXPECT_TRUE(port.Connected());
}

} // namespace
} // namespace quorvel
