// The termios back-end's modem lines and error counters. A pty has neither,
// so a test device serves those requests for a real pty; everything else
// (termios, data, hang-up) is the kernel's.

#include "SerialTestSupport.h"
#include "serial/TermiosDevice.h"

#include <cerrno>
#include <gtest/gtest.h>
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

// The lines and counters of a make-believe UART, shared with the test.
struct FakeLines {
    std::mutex mutex;
    int bits = TIOCM_DSR;
    serial_icounter_struct counters{};
    bool waitSupported = true;
    bool countersSupported = true;
    int changeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<std::pair<int, bool>> outputChanges; // (bit, on) as set by the device
    int activeWaits = 0;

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
};

class FakeLineDevice : public TermiosDevice {
public:
    explicit FakeLineDevice(std::shared_ptr<FakeLines> lines) : lines_(std::move(lines)) {}
    ~FakeLineDevice() override { close(); }

protected:
    int lineIoctl(unsigned long request, void* arg) override {
        FakeLines& l = *lines_;
        switch (request) {
        case TIOCMGET: {
            std::lock_guard lock(l.mutex);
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
            return 0;
        }
        case TIOCGICOUNT: {
            std::lock_guard lock(l.mutex);
            if (!l.countersSupported)
                return ENOTTY;
            *static_cast<serial_icounter_struct*>(arg) = l.counters;
            return 0;
        }
        case TIOCMIWAIT: {
            {
                std::lock_guard lock(l.mutex);
                if (!l.waitSupported)
                    return ENOTTY;
                ++l.activeWaits;
            }
            // Blocks like the real request: until a change, or a signal.
            pollfd p{l.changeFd, POLLIN, 0};
            const int r = ::poll(&p, 1, -1);
            const int e = r < 0 ? errno : 0;
            if (r > 0) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(l.changeFd, &v, sizeof v);
            }
            std::lock_guard lock(l.mutex);
            --l.activeWaits;
            return e;
        }
        default:
            return TermiosDevice::lineIoctl(request, arg);
        }
    }

private:
    std::shared_ptr<FakeLines> lines_;
};

struct Mode {
    const char* name;
    bool waitSupported;
    bool countersSupported;
};

void PrintTo(const Mode& c, std::ostream* os) {
    *os << c.name;
}

class TermiosLinesTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        lines->waitSupported = GetParam().waitSupported;
        lines->countersSupported = GetParam().countersSupported;
        port.SetPort(pty.slavePath());
    }
    void openQuietly() {
        port.Open();
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->hasModemLines());
        EXPECT_EQ(device->hasErrorCounters(), GetParam().countersSupported);
        // The waiter gives up at its first try where the request is unsupported.
        ASSERT_TRUE(waitUntil([&] { return device->waitsForLineChanges() == GetParam().waitSupported; }));
        log.events.clear();
    }

    PtyPair pty;
    std::shared_ptr<FakeLines> lines = std::make_shared<FakeLines>();
    FakeLineDevice* device = nullptr;
    TComPort port{[this](const QString&) {
        auto d = std::make_unique<FakeLineDevice>(lines);
        device = d.get();
        return d;
    }};
    EventLog log{port};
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

TEST_P(TermiosLinesTest, CloseStopsWaitingForLineChanges) {
    openQuietly();
    if (GetParam().waitSupported) {
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(lines->mutex);
            return lines->activeWaits == 1;
        }));
    }
    port.Close();
    std::lock_guard lock(lines->mutex);
    EXPECT_EQ(lines->activeWaits, 0);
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

const Mode kModes[] = {
    {"WaitAndCounters", true, true}, // ftdi_sio-like
    {"CountersOnly", false, true},   // cp210x-like
    {"WaitOnly", true, false},
    {"NeitherLooksPeriodically", false, false},
};

INSTANTIATE_TEST_SUITE_P(Devices, TermiosLinesTest, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace quorvel
