// TComPort over the termios back-end, against real pseudo-terminal pairs.

#include "KernelTermios.h"
#include "SerialTestSupport.h"
#include "serial/TermiosDevice.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

using test::EventLog;
using test::PtyPair;
using test::waitUntil;

// The i / 251 term shifts the pattern slowly, so it doesn't simply repeat every 256 bytes: byte 0
// is 0, byte 256 is (1792 + 1) & 0xFF = 1. A lost, doubled or swapped chunk therefore shows up in
// a plain comparison.
std::string patternBlock(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.SetPort(pty.slavePath());
    }
    // Reads everything the port announces, as the receive display does.
    void readOnRx() {
        // One announcement may stand for more bytes than the buffer holds, so it reads until the
        // port's queue is empty.
        log.onRx = [this](int) {
            char buffer[4096];
            while (port.InputCount() > 0)
                received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
        };
    }

    // The pair is declared before the port, so the port is destroyed first, while its device still
    // exists.
    PtyPair pty;
    TComPort port;
    EventLog log{port};
    std::string received;
};

TEST_F(PtyPortTest, BytesTravelBothWaysUnchanged) {
    readOnRx();
    port.Open();
    ASSERT_TRUE(port.Connected());
    // The length is given because the text starts with a NUL. The other bytes are ones a terminal
    // in its usual mode would act on or alter: XON, XOFF, CR, LF, DEL and Ctrl-C. They get through
    // only if the line is set to raw.
    const std::string special("\x00\x11\x13\xFF\r\n\x7F\x03", 8);

    ASSERT_TRUE(pty.writeAll(special));
    ASSERT_TRUE(waitUntil([&] { return received.size() >= special.size(); }));
    EXPECT_EQ(received, special);

    EXPECT_EQ(port.Write(special.data(), static_cast<int>(special.size())), static_cast<int>(special.size()));
    EXPECT_EQ(pty.readExactly(special.size()), special);
}

TEST_F(PtyPortTest, LargeBlocksArriveWholeAndInOrder) {
    readOnRx();
    port.Open();
    const std::string block = patternBlock(3 * 1024 * 1024 + 17);

    // The write needs its own thread: a pty buffers far less than 3 MiB, so it blocks until this
    // thread, waiting in waitUntil(), has the port's data read.
    std::thread writer([&] { pty.writeAll(block, 20000); });
    const bool done = waitUntil([&] { return received.size() >= block.size(); }, 20000);
    // Joined before the assertion, because ASSERT_TRUE returns from the test on failure and
    // destroying a joinable thread ends the program.
    writer.join();
    ASSERT_TRUE(done) << received.size();
    EXPECT_TRUE(received == block);

    std::string echoed;
    // The other direction has the same limit: Write() could not finish unless someone emptied the
    // master side meanwhile.
    std::thread reader([&] { echoed = pty.readExactly(block.size(), 20000); });
    EXPECT_EQ(port.Write(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    reader.join();
    EXPECT_TRUE(echoed == block);
}

TEST_F(PtyPortTest, AFloodIntoASmallQueueIsHeldBackByTheKernelAndArrivesWhole) {
    const std::size_t limit = 4096;
    port.SetInputLimit(limit);
    std::size_t mostWaiting = 0;
    // Reads once per announcement, at most 300 bytes while up to 4096 may wait. The test completes
    // only if the port announces what was left over again, without new data having to arrive.
    log.onRx = [&](int count) {
        mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(count));
        char buffer[300]; // less than waits: the rest comes on the next call
        received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    port.Open();
    const std::string block = patternBlock(1024 * 1024 + 5);
    std::thread writer([&] { pty.writeAll(block, 20000); });
    const bool done = waitUntil([&] { return received.size() >= block.size(); }, 20000);
    writer.join();
    ASSERT_TRUE(done) << received.size();
    EXPECT_TRUE(received == block);
    // With 1 MiB sent and slow reading the queue would grow far past 4096 if the limit were not
    // kept. The whole block arriving shows that the excess waited and was not dropped.
    EXPECT_LE(mostWaiting, limit);
    EXPECT_EQ(log.count("error"), 0);
}

TEST_F(PtyPortTest, OpenAndCloseReportLinesAndRunInOrder) {
    port.Open();
    // A pty has no modem lines: they read as off.
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0"}));
    port.Close();
    EXPECT_FALSE(port.Connected());
    // Closing reports both lines as off before the close itself, so a listener has the lamps
    // cleared by the time it hears of the close.
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0", "cts:0", "dsr:0", "close"}));
}

TEST_F(PtyPortTest, SecondOpenerOfTheSameDeviceIsRefused) {
    port.Open();
    TComPort second;
    second.SetPort(pty.slavePath());
    try {
        second.Open();
        FAIL() << "second open succeeded";
    } catch (const EComPort& e) {
        // 11 is EAGAIN on Linux, the answer of a lock that is held and may not be waited for.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to open com port (Error: 11)"));
    }
    EXPECT_FALSE(second.Connected());
    port.Close();
    // Released: now it can be had.
    second.Open();
    EXPECT_TRUE(second.Connected());
}

using test::decode;
using test::LineView;
using test::readLine;
using test::spinUntil;

// Turns the outcome into text, so that a call that should fail but doesn't shows up as a mismatch
// with the expected message. Exceptions of other types are passed on to the test framework.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EComPort& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

// A termios device that lets the test see what it asked for and how often it waited.
struct Probe {
    // Not owned: the port gets the device from the factory, and this pointer is good only while
    // the port keeps it.
    TermiosDevice* device = nullptr;
    // Atomic because the test reads the count while the port may be waiting on another thread, and
    // shared so that a device can still count safely apart from this struct's lifetime.
    std::shared_ptr<std::atomic<long long>> waits = std::make_shared<std::atomic<long long>>(0);

    // The factory keeps a pointer to this probe, so a probe has to be declared before the port
    // that uses it and must not be moved.
    SerialDeviceFactory factory() {
        class Counting : public TermiosDevice {
        public:
            explicit Counting(std::shared_ptr<std::atomic<long long>> w) : waits_(std::move(w)) {}
            WaitResult wait(int timeoutMs) override {
                ++*waits_;
                return TermiosDevice::wait(timeoutMs);
            }
            // Both kinds of wait go into one count, so the bounds in the tests cover every time
            // the watcher goes to sleep, whichever way it does so.
            WaitResult waitPastData(int timeoutMs) override {
                ++*waits_;
                return TermiosDevice::waitPastData(timeoutMs);
            }

        private:
            std::shared_ptr<std::atomic<long long>> waits_;
        };
        return [this](const QString&) {
            auto d = std::make_unique<Counting>(waits);
            // Taken before the return, which moves ownership out of d.
            device = d.get();
            return d;
        };
    }
};

// --- line settings -----------------------------------------------------------------

struct FlowFlags {
    TRTSFlowControl rts;
    bool outCts, xonIn, xonOut;
};

struct LineCase {
    const char* name;
    TBaudRate rate;
    int32_t custom;
    TDataBits dataBits;
    TStopBits stopBits;
    TParityBits parity;
    FlowFlags flow;
    // Expected, read back on the other side.
    uint32_t speed;
    bool customSpeed, twoStopBits, oddParity, stickParity, rtsCts, ixon, ixoff;
    // Expected in the request (a pty forces 8 data bits and no parity).
    int dataBitsRequested;
    bool parityRequested;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// Mark and space parity are both sticky and differ in the odd flag: mark sets it, space doesn't.
// One and a half stop bits with five data bits share the flag for two. The rates 56000, 128000 and
// 256000 have no termios constant and need a custom speed, while 115200 and 57600 count as
// standard even when they are given as custom rates.
const LineCase kLineCases[] = {
    {"Default9600_8N1",
     br9600,
     9600,
     dbEight,
     sbOneStopBit,
     prNone,
     {rtsDisable, false, false, false},
     9600,
     false,
     false,
     false,
     false,
     false,
     false,
     false,
     8,
     false},
    {"Standard110_7E1",
     br110,
     0,
     dbSeven,
     sbOneStopBit,
     prEven,
     {rtsDisable, false, false, false},
     110,
     false,
     false,
     false,
     false,
     false,
     false,
     false,
     7,
     true},
    {"Odd56000_8O2",
     br56000,
     0,
     dbEight,
     sbTwoStopBits,
     prOdd,
     {rtsDisable, false, false, false},
     56000,
     true,
     true,
     true,
     false,
     false,
     false,
     false,
     8,
     true},
    {"Odd128000_6M1_Hardware",
     br128000,
     0,
     dbSix,
     sbOneStopBit,
     prMark,
     {rtsHandshake, true, false, false},
     128000,
     true,
     false,
     true,
     true,
     true,
     false,
     false,
     6,
     true},
    {"Odd256000_7S2_Software",
     br256000,
     0,
     dbSeven,
     sbTwoStopBits,
     prSpace,
     {rtsDisable, false, true, true},
     256000,
     true,
     true,
     false,
     true,
     false,
     true,
     true,
     7,
     true},
    {"Custom31250_5N15",
     brCustom,
     31250,
     dbFive,
     sbOne5StopBits,
     prNone,
     {rtsEnable, false, false, false},
     31250,
     true,
     true,
     false,
     false,
     false,
     false,
     false,
     5,
     false},
    {"CustomStandard115200_OutCtsOnly",
     brCustom,
     115200,
     dbEight,
     sbOneStopBit,
     prNone,
     {rtsDisable, true, false, false},
     115200,
     false,
     false,
     false,
     false,
     true,
     false,
     false,
     8,
     false},
    {"Custom1234567_XoffInOnly",
     brCustom,
     1234567,
     dbEight,
     sbOneStopBit,
     prNone,
     {rtsToggle, false, true, false},
     1234567,
     true,
     false,
     false,
     false,
     false,
     false,
     true,
     8,
     false},
    {"Custom57600_XonOutOnly",
     brCustom,
     57600,
     dbEight,
     sbOneStopBit,
     prNone,
     {rtsDisable, false, false, true},
     57600,
     false,
     false,
     false,
     false,
     false,
     true,
     false,
     8,
     false},
};

class PtyLineTest : public ::testing::TestWithParam<LineCase> {};

// Checks each setting from two sides: what the kernel holds, read through the master, and what the
// device asked for. The first shows that the request took effect, the second covers data bits and
// parity, which a pty does not keep.
TEST_P(PtyLineTest, SettingsReachTheLine) {
    const LineCase& c = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Probe probe;
    TComPort port(probe.factory());
    PortSettings s;
    s.Port = pty.slavePath();
    s.BaudRate = c.rate;
    s.CustomBaudRate = c.custom;
    s.DataBits = c.dataBits;
    s.StopBits = c.stopBits;
    s.Parity = c.parity;
    s.FlowControl.ControlRTS = c.flow.rts;
    s.FlowControl.OutCTSFlow = c.flow.outCts;
    s.FlowControl.XonXoffIn = c.flow.xonIn;
    s.FlowControl.XonXoffOut = c.flow.xonOut;
    port.SetSettings(s);
    port.Open();
    ASSERT_TRUE(port.Connected());

    LineView seen;
    ASSERT_TRUE(readLine(pty.master(), seen));
    EXPECT_EQ(seen.ospeed, c.speed);
    EXPECT_EQ(seen.ispeed, c.speed);
    EXPECT_EQ(seen.twoStopBits, c.twoStopBits);
    EXPECT_EQ(seen.oddParity, c.oddParity);
    EXPECT_EQ(seen.stickParity, c.stickParity);
    EXPECT_EQ(seen.rtsCts, c.rtsCts);
    EXPECT_EQ(seen.ixon, c.ixon);
    EXPECT_EQ(seen.ixoff, c.ixoff);
    EXPECT_TRUE(seen.raw);
    EXPECT_TRUE(seen.local);
    EXPECT_TRUE(seen.read);
    // With both at zero a read returns at once with whatever is there, so reading never waits;
    // waiting is left to the device's own wait calls.
    EXPECT_EQ(seen.vmin, 0u);
    EXPECT_EQ(seen.vtime, 0u);
    // 17 and 19 are XON (0x11) and XOFF (0x13), the bytes the write tests below send to stop and
    // restart the output.
    EXPECT_EQ(seen.vstart, 17u);
    EXPECT_EQ(seen.vstop, 19u);

    const LineView asked = decode(probe.device->lastRequest());
    EXPECT_EQ(asked.dataBits, c.dataBitsRequested);
    EXPECT_EQ(asked.parity, c.parityRequested);
    EXPECT_EQ(asked.oddParity, c.oddParity);
    EXPECT_EQ(asked.stickParity, c.stickParity);
    EXPECT_EQ(asked.customSpeed, c.customSpeed);
    EXPECT_EQ(asked.ospeed, c.speed);
}

INSTANTIATE_TEST_SUITE_P(Lines, PtyLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
    const char* name;
    TBaudRate rate;
    int32_t custom;
    TDataBits dataBits;
    TStopBits stopBits;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// One and a half stop bits go only with five data bits, two only with six or more, and a custom
// rate must be above zero. Each row breaks one of these rules and is otherwise valid.
const RefusedCase kRefused[] = {
    {"OneAndHalfWithEight", br9600, 0, dbEight, sbOne5StopBits},
    {"OneAndHalfWithSix", br9600, 0, dbSix, sbOne5StopBits},
    {"TwoWithFive", br9600, 0, dbFive, sbTwoStopBits},
    {"CustomZero", brCustom, 0, dbEight, sbOneStopBit},
    {"CustomNegative", brCustom, -9600, dbEight, sbOneStopBit},
};

class PtyRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PtyRefusedTest, OpenRefusesAndReleasesTheDevice) {
    const RefusedCase& c = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    LineView before;
    ASSERT_TRUE(readLine(pty.master(), before));
    TComPort port;
    EventLog log(port);
    port.SetPort(pty.slavePath());
    port.SetBaudRate(c.rate);
    port.SetCustomBaudRate(c.custom);
    port.SetDataBits(c.dataBits);
    port.SetStopBits(c.stopBits);
    // 22 is EINVAL. The setters above accept the bad values without complaint while the port is
    // closed; the combination is judged only on opening.
    EXPECT_EQ(failureOf([&] { port.Open(); }), "SetCommState function failed (Error: 22)");
    EXPECT_FALSE(port.Connected());
    // The device file was found and could be opened, yet no open event may come out, since
    // listeners would otherwise wait for a matching close.
    EXPECT_TRUE(log.events.isEmpty());
    LineView after;
    ASSERT_TRUE(readLine(pty.master(), after));
    EXPECT_EQ(after, before);
    // Released: another opener gets it.
    TComPort other;
    other.SetPort(pty.slavePath());
    other.Open();
    EXPECT_TRUE(other.Connected());
}

// After the failure two things differ on purpose: the port's settings hold the refused values,
// while the line goes on with the old ones and the port stays open.
TEST_P(PtyRefusedTest, ChangeWhileOpenRaisesAndKeepsTheValue) {
    const RefusedCase& c = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    port.SetPort(pty.slavePath());
    port.Open();
    // Starts from the current settings, so only the four fields set below can be the reason for
    // the refusal.
    PortSettings s = port.Settings();
    s.BaudRate = c.rate;
    s.CustomBaudRate = c.custom;
    s.DataBits = c.dataBits;
    s.StopBits = c.stopBits;
    EXPECT_EQ(failureOf([&] { port.SetSettings(s); }), "SetCommState function failed (Error: 22)");
    EXPECT_EQ(port.Settings(), s);
    EXPECT_TRUE(port.Connected());
    LineView seen;
    ASSERT_TRUE(readLine(pty.master(), seen));
    EXPECT_EQ(seen.ospeed, 9600u); // the line kept its last good configuration
}

INSTANTIATE_TEST_SUITE_P(Combinations, PtyRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PtyPortLifecycle, CloseRestoresWhatOpenFound) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    LineView before;
    ASSERT_TRUE(readLine(pty.master(), before));
    ASSERT_FALSE(before.raw); // a fresh pty starts in cooked mode
    TComPort port;
    port.SetPort(pty.slavePath());
    port.SetBaudRate(br256000);
    port.SetFlowControl(fcHardware);
    port.Open();
    LineView during;
    ASSERT_TRUE(readLine(pty.master(), during));
    // Makes sure that opening really changed the line; without this the comparison after closing
    // would pass even if nothing were ever restored.
    EXPECT_NE(during, before);
    port.Close();
    LineView after;
    ASSERT_TRUE(readLine(pty.master(), after));
    EXPECT_EQ(after, before);
}

TEST(PtyPortLifecycle, ModemLineModesOnAPtyDoNothingAndDoNotFail) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Probe probe;
    TComPort port(probe.factory());
    port.SetPort(pty.slavePath());
    port.Open();
    EXPECT_FALSE(probe.device->hasModemLines());
    EXPECT_FALSE(probe.device->hasErrorCounters());
    // Toggle comes twice: once reached from handshake and once from disable. It is also last, so
    // the write further down runs in that mode.
    const TRTSFlowControl rtsModes[] = {rtsEnable, rtsHandshake, rtsToggle, rtsDisable, rtsToggle};
    for (TRTSFlowControl m : rtsModes) {
        SCOPED_TRACE(m);
        EXPECT_NO_THROW(port.SetControlRTS(m));
        EXPECT_EQ(port.Settings().FlowControl.ControlRTS, m);
    }
    for (TDTRFlowControl m : {dtrDisable, dtrHandshake, dtrEnable}) {
        SCOPED_TRACE(m);
        EXPECT_NO_THROW(port.SetControlDTR(m));
    }
    // RTS toggle around a write, on a line without RTS.
    EXPECT_EQ(port.WriteStr("toggle"), 6);
    EXPECT_EQ(pty.readExactly(6), "toggle");
}

// --- opening failures ------------------------------------------------------------------

struct MissingCase {
    QString port;
    QString message;
};

TEST(PtyPortLifecycle, OpenFailuresCarryTheSystemErrorNumber) {
    // On Linux 2 is ENOENT, 25 ENOTTY and 21 EISDIR. The number in the message is what tells a
    // missing device from one that is no serial line.
    const MissingCase cases[] = {
        {"COM3", "Unable to open com port (Error: 2)"},
        {"/nonexistent/ttyX", "Unable to open com port (Error: 2)"},
        {"/dev/null", "Unable to open com port (Error: 25)"}, // not a terminal
        {"", "Unable to open com port (Error: 21)"},          // names the folder /dev/
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        TComPort port;
        EventLog log(port);
        port.SetPort(c.port);
        // A second press tries again and fails the same way.
        EXPECT_EQ(failureOf([&] { port.Open(); }), c.message);
        EXPECT_EQ(failureOf([&] { port.Open(); }), c.message);
        EXPECT_FALSE(port.Connected());
        EXPECT_TRUE(log.events.isEmpty());
    }
}

TEST(PtyPortLifecycle, ADeviceLockedByAnotherProgramIsRefused) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray path = pty.slavePath().toLocal8Bit();
    // A flock belongs to the open file, not the process, so this separate open conflicts with the
    // port's just as another program's would. O_NOCTTY keeps the pty from becoming the test's
    // controlling terminal.
    const int holder = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    TComPort port;
    port.SetPort(pty.slavePath());
    EXPECT_EQ(failureOf([&] { port.Open(); }), "Unable to open com port (Error: 11)");
    ::close(holder);
    port.Open();
    EXPECT_TRUE(port.Connected());
}

// --- the device vanishing ------------------------------------------------------------

TEST(PtyPortUnplug, OtherSideClosingClosesThePortAndReportsOnce) {
    // Held by pointer so that a fresh pair can take its place later while the same port object
    // lives on.
    auto pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(pty->ok());
    Probe probe;
    TComPort port(probe.factory());
    EventLog log(port);
    std::string received;
    log.onRx = [&](int) {
        char buffer[64];
        while (port.InputCount() > 0)
            received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    port.SetPort(pty->slavePath());
    port.Open();
    ASSERT_TRUE(pty->writeAll("bye"));
    // The data is awaited before the hang-up, so the test doesn't depend on whether unread bytes
    // survive the closing of the master.
    ASSERT_TRUE(waitUntil([&] { return received == "bye"; }));

    pty->closeMaster();
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    // Gives a second report, if one were queued, the chance to arrive before the events are
    // counted.
    test::drainEvents();
    EXPECT_FALSE(port.Connected());
    ASSERT_GE(log.events.size(), 4);
    // Only the last four are compared, as receive events may come before them. The failure follows
    // the close, so a handler that reacts to it finds the port already closed. 5 is EIO.
    EXPECT_EQ(log.events.mid(log.events.size() - 4),
              (QStringList{"cts:0", "dsr:0", "close", "failure:ReadFile function failed (Error: 5)"}));
    EXPECT_EQ(log.count("failure"), 1);
    EXPECT_EQ(log.count("close"), 1);
    // One wait at open, one for the data (maybe two), one for the hang-up: no spinning.
    EXPECT_LE(probe.waits->load(), 6);

    // A new device appears: connecting again works.
    pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(pty->ok());
    port.SetPort(pty->slavePath());
    port.Open();
    ASSERT_TRUE(pty->writeAll("again"));
    ASSERT_TRUE(waitUntil([&] { return received == "byeagain"; }));
    EXPECT_EQ(port.WriteStr("ok"), 2);
    EXPECT_EQ(pty->readExactly(2), "ok");
}

TEST(PtyPortUnplug, IdlePortDoesNotWakeUp) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Probe probe;
    TComPort port(probe.factory());
    port.SetPort(pty.slavePath());
    port.Open();
    ASSERT_TRUE(pty.writeAll("x"));
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 1; }));
    // Taken after the byte is in the queue, so only waits begun from here on count against the
    // bound.
    const long long waits = probe.waits->load();
    // Nothing happens on the line for a while: the watcher stays asleep. After
    // the byte it may still wait twice: while a slow line gathers until the
    // next hand-over is due, then for whatever comes next.
    ASSERT_TRUE(pty.readFor(200).empty());
    test::drainEvents();
    EXPECT_LE(probe.waits->load(), waits + 2);
}

TEST(PtyPortPacing, SlowBytesGatherInTheDriverUntilTheHandOver) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Probe probe;
    TComPort port(probe.factory());
    EventLog log(port);
    std::string received;
    int handOvers = 0;
    log.onRx = [&](int) {
        ++handOvers;
        char buffer[256];
        while (port.InputCount() > 0)
            received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    port.SetPort(pty.slavePath());
    port.Open();
    // The baseline leaves out the waits of opening, so the later bound covers the pacing alone.
    const long long waitsAtOpen = probe.waits->load();

    // A board printing a few bytes every few milliseconds.
    std::vector<std::string> pieces;
    std::string sent;
    // emplace_back returns the stored piece, so one statement fills both the list for the board
    // and the expected text "t=0;t=1;...". Both are complete before the thread starts and are only
    // read after that.
    for (int i = 0; i < 60; ++i)
        sent += pieces.emplace_back("t=" + std::to_string(i) + ";");
    std::atomic<bool> boardDone{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread board([&] {
        for (const std::string& piece : pieces) {
            pty.writeAll(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(3)); // the board's pace, not a wait
        }
        boardDone = true;
    });
    // A loaded machine may stretch the board's pace many times over: its last
    // byte is waited for first, then the hand-over of it.
    const bool written = waitUntil([&] { return boardDone.load(); }, 60000);
    const bool done = waitUntil([&] { return received.size() >= sent.size(); });
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The thread uses locals of this test, and an assertion may leave the test early, so it is
    // joined first.
    board.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(done) << received;
    EXPECT_EQ(received, sent);
    // Data is handed over at most once per 40 ms, plus the first after the
    // quiet spell: the bound follows the time the board really took, so it
    // holds however slowly the machine ran it (about 6 of 60 arrivals when the
    // board keeps its pace).
    const long long mostHandOvers = elapsedMs / 40 + 2;
    // If the board keeps its pace, 60 pieces at 3 ms take about 180 ms: 180 / 40 + 2 gives 6
    // hand-overs, and the bound on waits below becomes 2 * 6 + 2 = 14.
    EXPECT_LE(handOvers, mostHandOvers) << "in " << elapsedMs << " ms";
    // Woken once or twice per hand-over, not once per arrival.
    EXPECT_LE(probe.waits->load() - waitsAtOpen, 2 * mostHandOvers + 2)
        << handOvers << " hand-overs in " << elapsedMs << " ms";
}

// --- closing with work in flight ----------------------------------------------------------

TEST(PtyPortClose, CloseDropsDeliveriesAlreadyQueued) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    EventLog log(port);
    port.SetPort(pty.slavePath());
    port.Open();
    ASSERT_TRUE(pty.writeAll("abc"));
    // The bytes are now in the port's queue, but the announcement has still to be delivered to
    // this thread. That is the state the close has to deal with.
    ASSERT_TRUE(spinUntil([&] { return port.InputCount() == 3; }));
    port.Close();
    test::drainEvents();
    // Draining has delivered whatever was still queued, and no receive event is among the list:
    // after "close" a listener hears nothing more.
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0", "cts:0", "dsr:0", "close"}));
    char c;
    // The three unread bytes are gone with the close: reading raises an error instead of handing
    // them out or returning zero.
    EXPECT_EQ(failureOf([&] { port.Read(&c, 1); }), "Port Not Open");
    EXPECT_EQ(failureOf([&] { port.WriteStr("x"); }), "Port Not Open");
}

TEST(PtyPortClose, CloseWhileTheWatcherWaitsReturnsAtOnce) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    port.SetPort(pty.slavePath());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        port.Open();
        // The clock starts after opening, so only the close is measured. Repeating it twenty times
        // lets the close meet the watcher at different moments.
        const auto start = std::chrono::steady_clock::now();
        port.Close();
        // Far above a close's own cost, far below any time-out it could wait for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    EXPECT_FALSE(port.Connected());
}

// --- write time-out ------------------------------------------------------------------------

TEST(PtyPortWrite, StoppedLineTimesOutAfterTheDeadlineAndRecovers) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    port.SetPort(pty.slavePath());
    PortSettings s = port.Settings();
    s.Port = pty.slavePath();
    // With this set the kernel itself acts on XOFF and XON from the master and keeps them out of
    // the data, which is why two bytes sent below count as one received.
    s.FlowControl.XonXoffOut = true;
    port.SetSettings(s);
    port.Open();
    // XOFF, then a marker: once the marker is in, the XOFF has been acted on.
    ASSERT_TRUE(pty.writeAll("\x13M"));
    ASSERT_TRUE(spinUntil([&] { return port.InputCount() == 1; }));

    const int count = 5;
    const auto start = std::chrono::steady_clock::now();
    // 110 is ETIMEDOUT. Write() raises it instead of returning a short count.
    EXPECT_EQ(failureOf([&] { port.Write("12345", count); }), "WriteFile function failed (Error: 110)");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The deadline grows with the length: 100 ms for each byte and one second on top, so 1500 ms
    // for five bytes. Only the lower bound is checked, since a loaded machine may take longer.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100 * count + 1000));

    ASSERT_TRUE(pty.writeAll("\x11N"));
    // Two, because "M" was never read and "N" joins it; the XON is swallowed like the XOFF. Seeing
    // the marker means that the output runs again.
    ASSERT_TRUE(spinUntil([&] { return port.InputCount() == 2; }));
    // Nothing of the timed-out write is left to come before these.
    EXPECT_EQ(port.WriteStr("ok"), 2);
    // Bytes left in the driver by the failed write would be read here first, giving "12" instead
    // of "ok".
    EXPECT_EQ(pty.readExactly(2), "ok");
}

// A pty whose output XOFF has stopped: a send stalls on it.
class StoppedPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        PortSettings s = port.Settings();
        s.Port = pty.slavePath();
        s.FlowControl.XonXoffOut = true;
        port.SetSettings(s);
        port.Open();
        // XOFF, then a marker: once the marker is in, the XOFF has been acted on.
        ASSERT_TRUE(pty.writeAll("\x13M"));
        ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 1; }));
    }
    // Returns without waiting for the line. Each send adds one word or message to the outcomes
    // when it ends, with cancelling looked at before failure, so the list also shows the order in
    // which sends ended.
    void send(const QByteArray& bytes) {
        port.WriteAsync({bytes}, [this](const WriteOutcome& o) {
            outcomes << (o.cancelled ? QStringLiteral("cancelled") : o.failure.isEmpty() ? QStringLiteral("sent") : o.failure);
        });
    }

    // Writes begun on the device.
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
    PtyPair pty;
    // The initializer copies the counter, so the counter has to be declared above the port. The
    // device holds its own share of it.
    TComPort port{[w = writes](const QString&) {
        class Counting : public TermiosDevice {
        public:
            explicit Counting(std::shared_ptr<std::atomic<int>> n) : n_(std::move(n)) {}
            IoResult write(const char* buffer, std::size_t size, Deadline deadline) override {
                // Counted on entry, before the write can block, so a count of 1 tells that the
                // first send has reached the device even though it hasn't returned.
                ++*n_;
                return TermiosDevice::write(buffer, size, deadline);
            }

        private:
            std::shared_ptr<std::atomic<int>> n_;
        };
        return std::make_unique<Counting>(w);
    }};
    QStringList outcomes;
};

TEST_F(StoppedPtyTest, ReceivingGoesOnWhileASendWaitsForItsTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    send("12345");
    ASSERT_TRUE(pty.writeAll("more"));
    // The marker "M" from the set-up and the four bytes of "more" make five. They arrive while the
    // send is still stalled, as the empty outcome list then confirms.
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 5; }));
    EXPECT_TRUE(outcomes.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100 * 5 + 1000));
    EXPECT_EQ(outcomes, QStringList{"WriteFile function failed (Error: 110)"});
}

// Needs a termios back-end whose cancelWrite() ends a blocked write.
TEST_F(StoppedPtyTest, CloseAbortsAStalledSendAtOnce) {
    send(QByteArray(200, 'x')); // a time-out of 21 s
    send("queued");
    // Closing before the write has begun would only cancel queued work. Waiting for the count
    // makes sure that a blocked write has to be ended, with the second send still in the queue.
    ASSERT_TRUE(waitUntil([&] { return writes->load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Both outcomes are there when Close() returns, without any events being run: the one cut off
    // in the middle and the one that never started are reported alike.
    EXPECT_EQ(outcomes, (QStringList{"cancelled", "cancelled"}));
}

} // namespace
} // namespace quorvel
