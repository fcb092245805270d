// The termios back-end's modem lines and error counters. A pty has neither,
// so a stand-in serves those requests for a real pty; everything else
// (termios, data, hang-up) is the kernel's.

#include "SerialTestSupport.h"
#include "serial/TermiosDevice.h"
#include "serial/TermiosLineWaiter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <linux/serial.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

using test::EventLog;
using test::PtyPair;
using test::waitUntil;
using Clock = std::chrono::steady_clock;

// The lines and counters of a make-believe UART, shared with the test.
struct FakeLines {
    std::mutex mutex;
    int bits = TIOCM_DSR;
    serial_icounter_struct counters{};
    bool waitSupported = true;
    bool countersSupported = true;
    // What each request fails with from now on (EIO: a pulled USB adapter); 0 = works.
    int waitError = 0, modemError = 0, countersError = 0;
    // A signal handler with SA_RESTART is in place: the kernel restarts the wait.
    std::atomic<bool> restartOnSignal{false};
    int changeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<std::pair<int, bool>> outputChanges; // (bit, on) as set by the device
    int activeWaits = 0;
    int statusLooks = 0; // TIOCMGET requests so far
    // TIOCSERGETLSR: -1 refused (as a pty does); else how many more looks find
    // the transmitter still busy (FIFO or shift register not empty).
    int transmitterBusyLooks = -1;
    int transmitterLooks = 0;
    std::vector<int> busyLooksLeftAtRtsOff; // transmitterBusyLooks each time RTS went off

    ~FakeLines() { ::close(changeFd); }

    void announce() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(changeFd, &one, sizeof one);
    }
    void setLine(int bit, bool on) {
        {
            std::lock_guard lock(mutex);
            bits = on ? bits | bit : bits & ~bit;
            (bit == TIOCM_CTS ? counters.cts : counters.dsr)++;
        }
        announce();
    }
    // A change and its undoing, both before anyone looks.
    void pulse(int bit) {
        {
            std::lock_guard lock(mutex);
            (bit == TIOCM_CTS ? counters.cts : counters.dsr) += 2;
        }
        announce();
    }
    bool output(int bit) {
        std::lock_guard lock(mutex);
        return bits & bit;
    }
    int waits() {
        std::lock_guard lock(mutex);
        return activeWaits;
    }
    int looks() {
        std::lock_guard lock(mutex);
        return statusLooks;
    }
};

// Serves the line requests from FakeLines; the rest go to the pty.
class FakeLineIo : public TermiosLineIo {
public:
    explicit FakeLineIo(std::shared_ptr<FakeLines> lines) : lines_(std::move(lines)) {}

    int request(int fd, unsigned long request, void* arg) override {
        FakeLines& l = *lines_;
        switch (request) {
        case TIOCMGET: {
            std::lock_guard lock(l.mutex);
            ++l.statusLooks;
            if (l.modemError)
                return l.modemError;
            *static_cast<int*>(arg) = l.bits;
            return 0;
        }
        case TIOCMBIS:
        case TIOCMBIC: {
            std::lock_guard lock(l.mutex);
            const int bit = *static_cast<int*>(arg);
            const bool on = request == TIOCMBIS;
            l.bits = on ? l.bits | bit : l.bits & ~bit;
            l.outputChanges.emplace_back(bit, on);
            if (bit == TIOCM_RTS && !on)
                l.busyLooksLeftAtRtsOff.push_back(l.transmitterBusyLooks);
            return 0;
        }
        case TIOCSERGETLSR: {
            std::lock_guard lock(l.mutex);
            if (l.transmitterBusyLooks < 0)
                return ENOTTY;
            ++l.transmitterLooks;
            *static_cast<unsigned*>(arg) = l.transmitterBusyLooks > 0 ? 0 : TIOCSER_TEMT;
            if (l.transmitterBusyLooks > 0)
                --l.transmitterBusyLooks;
            return 0;
        }
        case TIOCGICOUNT: {
            std::lock_guard lock(l.mutex);
            if (!l.countersSupported)
                return ENOTTY;
            if (l.countersError)
                return l.countersError;
            *static_cast<serial_icounter_struct*>(arg) = l.counters;
            return 0;
        }
        case TIOCMIWAIT:
            return waitForChange(l);
        default:
            return TermiosLineIo::request(fd, request, arg);
        }
    }

private:
    // Blocks like the real request: until a change, a failure or a signal
    // (which it sleeps through where the handler asks for a restart).
    static int waitForChange(FakeLines& l) {
        {
            std::lock_guard lock(l.mutex);
            if (!l.waitSupported)
                return ENOTTY;
            if (l.waitError)
                return l.waitError;
            ++l.activeWaits;
        }
        pollfd p{l.changeFd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, -1);
        } while (r < 0 && errno == EINTR && l.restartOnSignal);
        const int e = r < 0 ? errno : 0;
        if (r > 0) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(l.changeFd, &v, sizeof v);
        }
        std::lock_guard lock(l.mutex);
        --l.activeWaits;
        return e ? e : l.waitError;
    }

    std::shared_ptr<FakeLines> lines_;
};

struct Mode {
    const char* name;
    bool waitSupported;
    bool countersSupported;
    // The device waits for changes only where nothing else tells of them.
    bool waits() const { return waitSupported && !countersSupported; }
    // Where nothing announces a change, the lines are looked at every 25 ms.
    bool looks() const { return !waits(); }
};

void PrintTo(const Mode& c, std::ostream* os) {
    *os << c.name;
}

const Mode kWaitAndCounters{"WaitAndCounters", true, true}; // ftdi_sio-like
const Mode kCountersOnly{"CountersOnly", false, true};      // cp210x-like
const Mode kWaitOnly{"WaitOnly", true, false};
const Mode kNeither{"NeitherLooksPeriodically", false, false};
const Mode kModes[] = {kWaitAndCounters, kCountersOnly, kWaitOnly, kNeither};

// A port on a pty whose line requests the test serves.
class FakeLinePort {
public:
    explicit FakeLinePort(const Mode& m) : mode(m) {
        lines->waitSupported = m.waitSupported;
        lines->countersSupported = m.countersSupported;
        port.SetPort(pty.slavePath());
    }

    // Opens and forgets the open events; false (with a failed expectation) if it did not go as it should.
    bool openQuietly() {
        port.Open();
        if (!device || !port.Connected())
            return false;
        EXPECT_TRUE(device->hasModemLines());
        EXPECT_EQ(device->hasErrorCounters(), mode.countersSupported);
        // The waiter gives up at its first try where the request is unsupported.
        const bool settled = waitUntil([&] { return device->waitsForLineChanges() == mode.waits(); });
        EXPECT_TRUE(settled);
        if (mode.waits()) {
            const bool waiting = waitUntil([&] { return lines->waits() == 1; });
            EXPECT_TRUE(waiting);
        }
        log.events.clear();
        return settled;
    }

    Mode mode;
    PtyPair pty;
    std::shared_ptr<FakeLines> lines = std::make_shared<FakeLines>();
    // Every FakeLineIo handed out: a waiter left behind keeps its own alive.
    std::vector<std::weak_ptr<FakeLineIo>> ios;
    TermiosDevice* device = nullptr;
    TComPort port{[this](const QString&) {
        auto io = std::make_shared<FakeLineIo>(lines);
        ios.push_back(io);
        auto d = std::make_unique<TermiosDevice>(io);
        device = d.get();
        return d;
    }};
    EventLog log{port};

    bool allIoReleased() const {
        for (const auto& io : ios)
            if (!io.expired())
                return false;
        return true;
    }
};

class TermiosLinesTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { ASSERT_TRUE(fake.pty.ok()); }
    void openQuietly() { ASSERT_TRUE(fake.openQuietly()); }

    FakeLinePort fake{GetParam()};
    PtyPair& pty = fake.pty;
    std::shared_ptr<FakeLines>& lines = fake.lines;
    TComPort& port = fake.port;
    EventLog& log = fake.log;
};

TEST_P(TermiosLinesTest, OpenReportsThePresentLines) {
    port.Open();
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:1"}));
}

TEST_P(TermiosLinesTest, LineChangesAreReportedWithTheStateAtDelivery) {
    openQuietly();
    lines->setLine(TIOCM_CTS, true);
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 1; }));
    EXPECT_EQ(log.events, QStringList{"cts:1"});
    lines->setLine(TIOCM_DSR, false);
    ASSERT_TRUE(waitUntil([&] { return log.count("dsr") == 1; }));
    EXPECT_EQ(log.events.last(), "dsr:0");
    lines->setLine(TIOCM_CTS, false);
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 2; }));
    EXPECT_EQ(log.events.last(), "cts:0");
}

TEST_P(TermiosLinesTest, ChangeUndoneBeforeALookIsStillReportedWhereSomethingTellsOfIt) {
    openQuietly();
    lines->pulse(TIOCM_CTS);
    if (!GetParam().waitSupported && !GetParam().countersSupported) {
        // Only looking at the lines: a pulse between two looks cannot be seen.
        ASSERT_TRUE(pty.readFor(100).empty());
        test::drainEvents();
        EXPECT_EQ(log.count("cts"), 0);
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") >= 1; }));
    EXPECT_EQ(log.events.first(), "cts:0");
}

TEST_P(TermiosLinesTest, CloseEndsTheWaitForLineChangesAtOnce) {
    openQuietly();
    const auto start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Ended, not left behind: nothing waits and nothing holds the line requests.
    EXPECT_EQ(lines->waits(), 0);
    EXPECT_TRUE(fake.allIoReleased());
}

struct OutputCase {
    const char* name;
    std::function<void(TComPort&)> change;
    bool rts, dtr;
};

TEST_P(TermiosLinesTest, RtsAndDtrFollowTheirModes) {
    openQuietly();
    // Defaults: RTS off, DTR on.
    EXPECT_FALSE(lines->output(TIOCM_RTS));
    EXPECT_TRUE(lines->output(TIOCM_DTR));
    const OutputCase cases[] = {
        {"rts enable", [](TComPort& p) { p.SetControlRTS(rtsEnable); }, true, true},
        {"dtr disable", [](TComPort& p) { p.SetControlDTR(dtrDisable); }, true, false},
        {"rts toggle rests off", [](TComPort& p) { p.SetControlRTS(rtsToggle); }, false, false},
        {"rts handshake", [](TComPort& p) { p.SetControlRTS(rtsHandshake); }, true, false},
        {"dtr handshake holds on", [](TComPort& p) { p.SetControlDTR(dtrHandshake); }, true, true},
        {"rts disable", [](TComPort& p) { p.SetControlRTS(rtsDisable); }, false, true},
        {"preset hardware", [](TComPort& p) { p.SetFlowControl(fcHardware); }, true, true},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(port);
        EXPECT_EQ(lines->output(TIOCM_RTS), c.rts);
        EXPECT_EQ(lines->output(TIOCM_DTR), c.dtr);
    }
}

TEST_P(TermiosLinesTest, RtsToggleIsOnOnlyWhileSending) {
    port.SetControlRTS(rtsToggle);
    openQuietly();
    {
        std::lock_guard lock(lines->mutex);
        lines->outputChanges.clear();
    }
    EXPECT_EQ(port.WriteStr("data"), 4);
    EXPECT_EQ(pty.readExactly(4), "data");
    std::lock_guard lock(lines->mutex);
    const std::vector<std::pair<int, bool>> expected = {{TIOCM_RTS, true}, {TIOCM_RTS, false}};
    EXPECT_EQ(lines->outputChanges, expected);
    EXPECT_FALSE(lines->bits & TIOCM_RTS);
}

struct CounterCase {
    const char* name;
    int serial_icounter_struct::*counter;
    TComErrors expected; // 0: not reported
};

TEST_P(TermiosLinesTest, LineErrorsComeFromTheErrorCounters) {
    const CounterCase cases[] = {
        {"frame", &serial_icounter_struct::frame, ceFrame},
        {"overrun", &serial_icounter_struct::overrun, ceOverrun},
        {"break", &serial_icounter_struct::brk, ceBreak},
        {"buffer overrun", &serial_icounter_struct::buf_overrun, ceRxOver},
        {"parity (checking is off)", &serial_icounter_struct::parity, 0},
    };
    openQuietly();
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        {
            std::lock_guard lock(lines->mutex);
            lines->counters.*c.counter += 3;
        }
        // A byte behind it: the error, if any, is reported before the data.
        ASSERT_TRUE(pty.writeAll("z"));
        ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
        char byte;
        port.Read(&byte, 1);
        test::drainEvents();
        if (c.expected && GetParam().countersSupported) {
            EXPECT_EQ(log.events.first(), QStringLiteral("error:%1").arg(c.expected));
        } else {
            EXPECT_EQ(log.count("error"), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, TermiosLinesTest, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

// --- RTS toggle on a UART with a transmit FIFO -----------------------------------

// The device alone, without the component: what write() does with RTS.
class RtsToggleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(device.open(pty.slavePath()), 0);
        LineRequest r;
        r.flow.ControlRTS = rtsToggle;
        ASSERT_EQ(device.configure(r), 0);
        std::lock_guard lock(lines->mutex);
        lines->outputChanges.clear();
        lines->busyLooksLeftAtRtsOff.clear();
    }

    IoResult write(const char* text, std::chrono::milliseconds timeout) {
        return device.write(text, std::strlen(text), Clock::now() + timeout);
    }

    PtyPair pty;
    std::shared_ptr<FakeLines> lines = std::make_shared<FakeLines>();
    TermiosDevice device{std::make_shared<FakeLineIo>(lines)};
};

// RS-485 style: RTS stays on until the UART has sent the last stop bit, not
// only until the driver's queue is empty.
TEST_F(RtsToggleTest, RtsStaysOnUntilTheTransmitterIsEmpty) {
    {
        std::lock_guard lock(lines->mutex);
        lines->transmitterBusyLooks = 3;
    }
    const IoResult r = write("data", std::chrono::seconds(5));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(pty.readExactly(4), "data");
    std::lock_guard lock(lines->mutex);
    const std::vector<std::pair<int, bool>> onThenOff = {{TIOCM_RTS, true}, {TIOCM_RTS, false}};
    EXPECT_EQ(lines->outputChanges, onThenOff);
    EXPECT_EQ(lines->busyLooksLeftAtRtsOff, std::vector<int>{0});
    EXPECT_GE(lines->transmitterLooks, 4);
}

// A transmitter that never empties (CTS held off under it) ends in the
// deadline like any stopped line, with RTS off again.
TEST_F(RtsToggleTest, TransmitterThatNeverEmptiesEndsAtTheDeadline) {
    {
        std::lock_guard lock(lines->mutex);
        lines->transmitterBusyLooks = std::numeric_limits<int>::max();
    }
    const auto start = Clock::now();
    const IoResult r = write("x", std::chrono::milliseconds(200));
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_FALSE(lines->output(TIOCM_RTS));
}

// --- a line request failing while open (a pulled USB adapter) --------------------

struct RequestFailure {
    const char* name;
    Mode mode;
    int FakeLines::*error;
};

void PrintTo(const RequestFailure& c, std::ostream* os) {
    *os << c.name;
}

class LineRequestFailureTest : public ::testing::TestWithParam<RequestFailure> {};

TEST_P(LineRequestFailureTest, EndsInTheOneUnplugReport) {
    const RequestFailure& c = GetParam();
    FakeLinePort fake(c.mode);
    ASSERT_TRUE(fake.pty.ok());
    ASSERT_TRUE(fake.openQuietly());
    {
        std::lock_guard lock(fake.lines->mutex);
        (*fake.lines).*c.error = EIO;
    }
    // A blocked wait learns of it at once; a status request at the next look,
    // which a line change brings where nothing looks periodically.
    fake.lines->announce();

    ASSERT_TRUE(waitUntil([&] { return fake.log.count("failure") >= 1 && fake.log.count("close") >= 1; }));
    test::drainEvents();
    EXPECT_FALSE(fake.port.Connected());
    EXPECT_EQ(fake.log.count("failure"), 1);
    EXPECT_EQ(fake.log.count("close"), 1);
    EXPECT_TRUE(fake.log.events.contains("failure:ReadFile function failed (Error: 5)")) << fake.log.events.join(' ').toStdString();
    // The close events ran: both lines off, then the close.
    const qsizetype close = fake.log.events.indexOf("close");
    ASSERT_GE(close, 2);
    EXPECT_EQ(fake.log.events.mid(close - 2, 3), (QStringList{"cts:0", "dsr:0", "close"}));
    EXPECT_EQ(fake.lines->waits(), 0);
    EXPECT_TRUE(fake.allIoReleased());
}

const RequestFailure kRequestFailures[] = {
    {"LineWaitFails", kWaitOnly, &FakeLines::waitError},
    {"ModemStatusFailsWhileWaiting", kWaitOnly, &FakeLines::modemError},
    {"ModemStatusFailsWhileLooking", kNeither, &FakeLines::modemError},
    {"ModemStatusFailsBesideCounters", kWaitAndCounters, &FakeLines::modemError},
    {"CountersFail", kCountersOnly, &FakeLines::countersError},
    {"CountersFailWhereTheWaitIsOffered", kWaitAndCounters, &FakeLines::countersError},
};

INSTANTIATE_TEST_SUITE_P(Requests, LineRequestFailureTest, ::testing::ValuesIn(kRequestFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// A device that refuses a look at its lines now and then (ENOTTY, EINVAL) has
// not changed them: no CTS/DSR report, neither then nor when the look works again.
TEST(LineStatusRefused, ARefusedLookIsNoChange) {
    for (const Mode& mode : {kNeither, kCountersOnly}) {
        SCOPED_TRACE(mode.name);
        FakeLinePort fake(mode);
        ASSERT_TRUE(fake.pty.ok());
        fake.lines->bits = TIOCM_CTS | TIOCM_DSR; // a look that fails must not read as both off
        ASSERT_TRUE(fake.openQuietly());
        for (const int refusal : {EINVAL, ENOTTY, 0}) {
            {
                std::lock_guard lock(fake.lines->mutex);
                fake.lines->modemError = refusal;
            }
            const int looks = fake.lines->looks();
            ASSERT_TRUE(waitUntil([&] { return fake.lines->looks() >= looks + 3; }));
        }
        test::drainEvents();
        EXPECT_TRUE(fake.port.Connected());
        EXPECT_TRUE(fake.log.events.isEmpty()) << fake.log.events.join(' ').toStdString();
    }
}

// --- the stop of a blocked line wait, whatever became of its signal ---------------

void onSignalWithRestart(int) {}

struct SignalChange {
    const char* name;
    void (*handler)(int);
    int flags;
    bool restarts; // the kernel restarts the interrupted wait
};

void PrintTo(const SignalChange& c, std::ostream* os) {
    *os << c.name;
}

class LineWaitStopTest : public ::testing::TestWithParam<SignalChange> {
protected:
    void SetUp() override {
        signal = TermiosLineWaiter::interruptSignal();
        ASSERT_NE(signal, 0) << "the waiter's signal is taken";
        ASSERT_EQ(::sigaction(signal, nullptr, &saved), 0);
    }
    void TearDown() override { ::sigaction(signal, &saved, nullptr); }

    int signal = 0;
    struct sigaction saved {};
};

// Another part of the program changes the signal after the port opened: the
// stop cannot count on it, so Close() leaves the blocked wait behind within a
// bound; the wait ends by itself at the next line change and then lets go of
// everything it held.
TEST_P(LineWaitStopTest, CloseReturnsWithinABoundAndTheWaitEndsLater) {
    const SignalChange& c = GetParam();
    FakeLinePort fake(kWaitOnly);
    ASSERT_TRUE(fake.pty.ok());
    ASSERT_TRUE(fake.openQuietly());

    struct sigaction changed {};
    changed.sa_handler = c.handler;
    sigemptyset(&changed.sa_mask);
    changed.sa_flags = c.flags;
    ASSERT_EQ(::sigaction(signal, &changed, nullptr), 0);
    fake.lines->restartOnSignal = c.restarts;

    const auto start = Clock::now();
    fake.port.Close();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(fake.log.count("close"), 1);
    EXPECT_EQ(fake.lines->waits(), 1) << "the blocked wait should have been left behind";

    // The device can be opened again while the old wait is still blocked.
    ASSERT_EQ(::sigaction(signal, &saved, nullptr), 0);
    fake.lines->restartOnSignal = false;
    fake.log.events.clear();
    fake.port.Open();
    EXPECT_TRUE(fake.port.Connected());
    fake.port.Close();
    test::drainEvents();
    EXPECT_EQ(fake.log.events, (QStringList{"open", "cts:0", "dsr:1", "cts:0", "dsr:0", "close"}));

    // A line change ends the wait left behind; it announces nothing and frees all it held.
    fake.log.events.clear();
    fake.lines->announce();
    EXPECT_TRUE(waitUntil([&] { return fake.allIoReleased(); }));
    EXPECT_EQ(fake.lines->waits(), 0);
    test::drainEvents();
    EXPECT_TRUE(fake.log.events.isEmpty());
}

const SignalChange kSignalChanges[] = {
    {"Ignored", SIG_IGN, 0, false},
    {"HandledWithRestart", onSignalWithRestart, SA_RESTART, true},
    // Its default ends the process: it must not be sent at all any more.
    {"ResetToDefault", SIG_DFL, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Signals, LineWaitStopTest, ::testing::ValuesIn(kSignalChanges),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace quorvel
