// TComPort's own logic (events, order, modem lines, line errors, failures)
// over a scripted device.

#include "SerialTestSupport.h"
#include "ScriptedDevice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {
namespace {

using test::drainEvents;
using test::EventLog;
using test::spinUntil;
using test::waitUntil;
using Injection = DeviceScript::Injection;

// Runs f and hands back the message of the EComPort it raises. A call that raises nothing gives
// the marker "<no failure>", so a missing failure shows as an unequal text instead of passing. An
// exception of another type is not caught here and fails the test by itself.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EComPort& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

// Fixture for a TComPort whose device is played by a DeviceScript. A test sets up the script, runs
// the port, and compares log.events, the list of short texts such as "rx:2" or "cts:1", with what
// it expects.
class ScriptedPortTest : public ::testing::Test {
protected:
    // Open reports "open", "cts" and "dsr" before it returns, so clearing the log here leaves just
    // what the test causes afterwards. A test that checks the opening reports calls port.Open()
    // itself.
    void openQuietly() {
        port.Open();
        log.events.clear();
    }
    // Takes everything waiting, as the receive display does.
    void readAllOnRx() {
        // The inner loop is needed because a hand-over may hold more than the 256 bytes of the
        // buffer. Since the queue is empty when the handler returns, the port has no reason to
        // call it again until new bytes come, which gives one "rx" per hand-over.
        log.onRx = [this](int) {
            char buffer[256];
            while (port.InputCount() > 0)
                received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
        };
    }
    // Waits until the watcher is back waiting after handling all it was given.
    bool watcherSettled() {
        // Both conditions are needed: with no unread bytes the watcher may still be busy with the
        // last ones, and a waiting watcher may not have woken yet for new ones. The port's events
        // may still sit in the event loop afterwards, so tests follow this with drainEvents().
        return waitUntil([&] { return line->unread() == 0 && line->watcherWaiting(); });
    }

    // The order of these members matters. The port is built from the script's factory and the log
    // from the port, and destruction runs the other way: the log goes first, then the port, and
    // the script last, so the port can still close its device.
    std::shared_ptr<DeviceScript> line = std::make_shared<DeviceScript>();
    TComPort port{line->factory()};
    EventLog log{port};
    std::string received;
};

// --- one batch -----------------------------------------------------------------

struct BatchCase {
    const char* name;
    // Written as bytes, CTS, DSR, error bits, failure number. Braces left empty for a line mean
    // that the batch says nothing about it, and then no event for that line is expected.
    Injection injection;
    bool errorHandlerClears; // as the main window's line-error handler does
    QStringList expected;
};

// GoogleTest finds this overload through the namespace of BatchCase and prints the case's name in
// its messages, rather than a dump of the object's raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchOrderTest : public ScriptedPortTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchOrderTest, EventsOfOneBatchComeInOrder) {
    const BatchCase& c = GetParam();
    readAllOnRx();
    // The handler is set before the port opens, so that it is in place for the batch. ClearBuffer
    // runs inside the error event, which comes before the data event of the same batch; that is
    // why the bytes can disappear before "rx" is reported.
    if (c.errorHandlerClears)
        log.onError = [this](TComErrors) { port.ClearBuffer(true, true); };
    openQuietly();

    line->inject(c.injection);
    // Waiting for "at least as many" lets a surplus event end the wait too. The surplus is then
    // caught by the exact comparison, after the watcher has settled and the event loop has been
    // drained.
    ASSERT_TRUE(waitUntil([&] { return log.events.size() >= c.expected.size(); }))
        << log.events.join(' ').toStdString();
    ASSERT_TRUE(watcherSettled());
    drainEvents();
    EXPECT_EQ(log.events, c.expected);
}

// The order in a batch is errors, data, CTS, DSR. In "AllFour" the error bits are added up:
// ceFrame is 1 and ceOverrun is 4, so one "error:5" comes and not two events. "DataOnly" gives its
// length explicitly, because its first byte is NUL and would otherwise end the string.
const BatchCase kBatchCases[] = {
    {"AllFour", {"ab", true, true, ceFrame | ceOverrun, {}}, false, {"error:5", "rx:2", "cts:1", "dsr:1"}},
    {"DataAndDsr", {"xyz", {}, true, 0, {}}, false, {"rx:3", "dsr:1"}},
    {"ErrorAndCts", {"", false, {}, ceBreak, {}}, false, {"error:8", "cts:0"}},
    {"DataOnly", {std::string("\0\xFF", 2), {}, {}, 0, {}}, false, {"rx:2"}},
    {"CtsAndDsrOff", {"", false, false, 0, {}}, false, {"cts:0", "dsr:0"}},
    // The error handler empties the queue: the bytes of that batch never show.
    {"ErrorEmptiesQueue", {"lost", {}, {}, ceFrame, {}}, true, {"error:1"}},
    {"ErrorEmptiesQueueLinesStill", {"lost", true, {}, ceOverrun, {}}, true, {"error:4", "cts:1"}},
};

INSTANTIATE_TEST_SUITE_P(Batches, BatchOrderTest, ::testing::ValuesIn(kBatchCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScriptedPortTest, ErrorHandlerClearsBothQueuesOfOursAndTheSystem) {
    log.onError = [this](TComErrors) { port.ClearBuffer(true, true); };
    openQuietly();
    line->inject({"abc", {}, {}, ceFrame, {}});
    ASSERT_TRUE(waitUntil([&] { return log.count("error") == 1; }));
    // The three bytes were in the port's own queue and were dropped by the handler. The single
    // entry "io" in purges() shows that the system's queues were emptied by one request for both
    // directions, not by two.
    EXPECT_EQ(port.InputCount(), 0);
    EXPECT_EQ(line->purges(), QStringList{"io"});
    // Bytes arriving after the error are delivered again.
    line->receive("d");
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    EXPECT_EQ(log.events.last(), "rx:1");
}

// --- the lines at open and close ---------------------------------------------------

struct LinesCase {
    bool cts, dsr;
    QStringList expectedOpen;
};

// The same port goes through all four combinations, so each round also shows that nothing is left
// from the connection before it. Close reports both lines off even when they were off already, as
// in the first case, and does so ahead of "close".
TEST_F(ScriptedPortTest, OpenReportsPresentLinesAndCloseReportsThemOff) {
    const LinesCase cases[] = {
        {false, false, {"open", "cts:0", "dsr:0"}},
        {true, false, {"open", "cts:1", "dsr:0"}},
        {false, true, {"open", "cts:0", "dsr:1"}},
        {true, true, {"open", "cts:1", "dsr:1"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cts " << c.cts << " dsr " << c.dsr);
        // The lines must be set before Open, because Open reads them for its opening reports. Set
        // later, they would arrive as changes through the watcher instead.
        line->presetLines(c.cts, c.dsr);
        log.events.clear();
        port.Open();
        EXPECT_EQ(log.events, c.expectedOpen);
        log.events.clear();
        port.Close();
        EXPECT_EQ(log.events, (QStringList{"cts:0", "dsr:0", "close"}));
    }
}

TEST_F(ScriptedPortTest, LineStateIsReadWhenTheEventIsDelivered) {
    openQuietly();
    // Two quick changes may show the same state twice.
    line->setCts(true);
    // The event loop does not run between the two calls, so whatever is delivered finds the line
    // off again. One or two events may come, and each must read "cts:0"; a "cts:1" would mean that
    // the state was stored when the change was seen.
    line->setCts(false);
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") >= 1; }));
    ASSERT_TRUE(watcherSettled());
    drainEvents();
    for (const QString& e : log.events)
        EXPECT_EQ(e, "cts:0");
}

TEST_F(ScriptedPortTest, OpenAndCloseDoNothingTwice) {
    port.Open();
    port.Open();
    // The log alone would not show a second device opened silently, so the script's own record of
    // opened paths and its close count are checked as well.
    EXPECT_EQ(line->openedPaths().size(), 1);
    EXPECT_EQ(log.count("open"), 1);
    port.Close();
    port.Close();
    EXPECT_EQ(log.count("close"), 1);
    EXPECT_EQ(line->closeCount(), 1);
}

TEST_F(ScriptedPortTest, ConnectedFollowsSetConnected) {
    port.SetConnected(true);
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(line->isOpen());
    port.SetConnected(false);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(line->isOpen());
}

// --- failing steps of Open ----------------------------------------------------------

struct OpenFailureCase {
    // One failing step of Open: the operation the script refuses, the error number it gives, and
    // the whole text expected from the port. The number reappears in the text, so a step that lost
    // or replaced it would fail here.
    const char* name;
    DeviceScript::Op op;
    int error;
    QString message;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureTest : public ScriptedPortTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, EachStepRaisesItsOwnTextAndReleasesTheDevice) {
    const OpenFailureCase& c = GetParam();
    line->setFailure(c.op, c.error);
    EXPECT_EQ(failureOf([&] { port.Open(); }), c.message);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(line->isOpen());
    // Events are drained before the log is looked at, so that a report queued by the failed Open
    // would show up as well. A failed Open reports nothing through events; the exception is the
    // whole report.
    drainEvents();
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(' ').toStdString();
    // The next try opens once the cause is gone.
    line->setFailure(c.op, 0);
    port.Open();
    EXPECT_TRUE(port.Connected());
}

// The numbers in the texts are the Linux values of the error names: ENOENT is 2, EBUSY 16, EIO 5
// and EINVAL 22. "Open" and "Busy" fail at the same step and differ in the number alone.
const OpenFailureCase kOpenFailures[] = {
    {"Open", DeviceScript::Op::Open, ENOENT, "Unable to open com port (Error: 2)"},
    {"Busy", DeviceScript::Op::Open, EBUSY, "Unable to open com port (Error: 16)"},
    {"QueueSizes", DeviceScript::Op::QueueSizes, EIO, "SetupComm function failed (Error: 5)"},
    {"LineSettings", DeviceScript::Op::Configure, EINVAL, "SetCommState function failed (Error: 22)"},
    {"Timeouts", DeviceScript::Op::Timeouts, EIO, "SetCommTimeouts failed (Error: 5)"},
};

INSTANTIATE_TEST_SUITE_P(Steps, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& p) { return std::string(p.param.name); });

struct PathCase {
    QString port;
    QString path;
};

// A name without a slash gets "/dev/" in front, so "COM3" becomes "/dev/COM3". A name that holds a
// slash is used as it stands, even a relative one: "serial/by-path/x" is not completed.
TEST_F(ScriptedPortTest, PortNameBecomesDevicePath) {
    const PathCase cases[] = {
        {"COM3", "/dev/COM3"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"/dev/serial/by-id/usb-FTDI_1234-if00-port0", "/dev/serial/by-id/usb-FTDI_1234-if00-port0"},
        {"serial/by-path/x", "serial/by-path/x"},
    };
    QStringList expected;
    for (const PathCase& c : cases) {
        port.SetPort(c.port);
        port.Open();
        // Each round closes the port again, because Open on an open port does nothing and the next
        // name would never reach the device.
        port.Close();
        expected << c.path;
    }
    EXPECT_EQ(line->openedPaths(), expected);
}

TEST_F(ScriptedPortTest, DefaultPortNamesDevCom3) {
    EXPECT_EQ(port.Settings(), PortSettings{});
    port.Open();
    EXPECT_EQ(line->openedPaths(), QStringList{"/dev/COM3"});
}

// --- settings while open ----------------------------------------------------------------

TEST_F(ScriptedPortTest, OpenAppliesTheSettingsAsRequested) {
    // brCustom and the custom rate belong together: the rate counts only while brCustom is chosen.
    // The request below therefore carries 250000 as its speed.
    port.SetBaudRate(brCustom);
    port.SetCustomBaudRate(250000);
    port.SetDataBits(dbSeven);
    port.SetStopBits(sbTwoStopBits);
    port.SetParity(prMark);
    port.SetFlowControl(fcSoftware);
    port.SetControlDTR(dtrDisable);
    EXPECT_TRUE(line->configurations().empty()); // closed: only recorded
    port.Open();
    ASSERT_EQ(line->configurations().size(), 1u);
    const LineRequest r = line->configurations().front();
    EXPECT_EQ(r.speed, 250000);
    EXPECT_EQ(r.dataBits, 7);
    EXPECT_EQ(r.stopBits, sbTwoStopBits);
    EXPECT_EQ(r.parity, prMark);
    // The software preset switches on XON/XOFF both ways and leaves CTS flow and RTS off. DTR is
    // not decided by it here: the value set separately after the preset is the one that arrives.
    EXPECT_TRUE(r.flow.XonXoffIn);
    EXPECT_TRUE(r.flow.XonXoffOut);
    EXPECT_FALSE(r.flow.OutCTSFlow);
    EXPECT_EQ(r.flow.ControlRTS, rtsDisable);
    EXPECT_EQ(r.flow.ControlDTR, dtrDisable);
    EXPECT_EQ(r.xonChar, 17);
    EXPECT_EQ(r.xoffChar, 19);
}

// One change made to an open port, and whether it must lead to a new line configuration. The
// changes are functions because they call different setters.
struct ReapplyCase {
    const char* name;
    std::function<void(TComPort&)> change;
    bool reapplies;
};

// The cases run on one open port and build on each other, so their order matters: "RTS same again"
// tests a repeat only because the case before it has already enabled RTS. A new case must fit the
// settings left by those above it.
TEST_F(ScriptedPortTest, ChangingASettingWhileOpenReappliesTheWholeLineOnce) {
    const ReapplyCase cases[] = {
        {"RTS enable", [](TComPort& p) { p.SetControlRTS(rtsEnable); }, true},
        {"RTS same again", [](TComPort& p) { p.SetControlRTS(rtsEnable); }, false},
        {"DTR disable", [](TComPort& p) { p.SetControlDTR(dtrDisable); }, true},
        {"DTR same again", [](TComPort& p) { p.SetControlDTR(dtrDisable); }, false},
        {"speed", [](TComPort& p) { p.SetBaudRate(br115200); }, true},
        {"custom speed while not custom", [](TComPort& p) { p.SetCustomBaudRate(1234); }, false},
        {"preset custom", [](TComPort& p) { p.SetFlowControl(fcCustom); }, false},
        {"preset hardware", [](TComPort& p) { p.SetFlowControl(fcHardware); }, true},
        {"port name", [](TComPort& p) { p.SetPort("elsewhere"); }, false},
        {"whole settings, three fields",
         [](TComPort& p) {
             // Three fields change in one SetSettings call and one configuration is expected.
             // Applying field by field would give three and put the line through mixed settings on
             // the way.
             PortSettings s = p.Settings();
             s.DataBits = dbSix;
             s.Parity = prOdd;
             s.BaudRate = br300;
             p.SetSettings(s);
         },
         true},
        {"whole settings unchanged", [](TComPort& p) { p.SetSettings(p.Settings()); }, false},
    };
    port.Open();
    for (const ReapplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script keeps adding to its list of configurations, so each case is judged by the
        // growth since this point: one more entry if it reapplies, none if it does not.
        const std::size_t before = line->configurations().size();
        c.change(port);
        const auto configs = line->configurations();
        ASSERT_EQ(configs.size(), before + (c.reapplies ? 1 : 0));
        if (c.reapplies) {
            // The request must equal the one worked out from all present settings, not just the
            // changed field. A setter that sent stale values for the other fields would fail here.
            EXPECT_EQ(configs.back(), lineRequestFor(port.Settings()));
        }
    }
}

TEST_F(ScriptedPortTest, RefusedChangeRaisesSetCommStateAndKeepsTheValue) {
    port.Open();
    line->setFailure(DeviceScript::Op::Configure, EINVAL);
    EXPECT_EQ(failureOf([&] { port.SetControlRTS(rtsEnable); }), "SetCommState function failed (Error: 22)");
    // The setter raises, yet the new value stays in Settings and the port stays open. The line
    // then runs with the old value until a later configuration succeeds.
    EXPECT_EQ(port.Settings().FlowControl.ControlRTS, rtsEnable);
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(failureOf([&] { port.SetControlDTR(dtrDisable); }), "SetCommState function failed (Error: 22)");
    EXPECT_EQ(port.Settings().FlowControl.ControlDTR, dtrDisable);
    // Applied at the next open.
    line->setFailure(DeviceScript::Op::Configure, 0);
    // Lifting the refusal does not apply the kept values by itself. The close and reopen are what
    // send them, now both the RTS and the DTR change in one request.
    port.Close();
    port.Open();
    EXPECT_EQ(line->configurations().back().flow.ControlRTS, rtsEnable);
    EXPECT_EQ(line->configurations().back().flow.ControlDTR, dtrDisable);
}

// --- no event after close -------------------------------------------------------------------

TEST_F(ScriptedPortTest, CloseDropsNotificationsAlreadyQueued) {
    openQuietly();
    line->inject({"abc", true, true, ceFrame, {}});
    // Without running the event loop: the delivery stays queued.
    ASSERT_TRUE(spinUntil([&] { return port.InputCount() == 3 && line->watcherWaiting(); }));
    // At this point the bytes are in the port's queue and the watcher has gone back to waiting,
    // but no handler has run. Close must make that outstanding delivery void, since it will still
    // be found when the event loop runs next.
    port.Close();
    drainEvents();
    EXPECT_EQ(log.events.last(), "close");
    // The first "close" in the log is also its last entry, so there is exactly one and nothing
    // follows it.
    EXPECT_EQ(log.events.indexOf("close"), log.events.size() - 1);
}

TEST_F(ScriptedPortTest, CloseWhileTheWatcherIsBlockedReturns) {
    openQuietly();
    // Without this wait Close might run before the watcher has blocked, and the test would pass
    // without showing that Close can wake it.
    ASSERT_TRUE(waitUntil([&] { return line->watcherWaiting(); }));
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(line->watcherWaiting());
    EXPECT_EQ(log.events, (QStringList{"cts:0", "dsr:0", "close"}));
}

struct CloseInsideCase {
    const char* name;
    Injection injection;
    // Compared with the kind that each handler passes to closeIf: "error", "rx" or "cts".
    QString closeOn; // the event whose handler closes the port
    QStringList expected;
};

void PrintTo(const CloseInsideCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseInsideHandlerTest : public ScriptedPortTest,
                               public ::testing::WithParamInterface<CloseInsideCase> {};

TEST_P(CloseInsideHandlerTest, NothingOfTheBatchFollowsTheClose) {
    const CloseInsideCase& c = GetParam();
    // Shared by the three handlers below, so that one test body can close the port from any of
    // them. The handlers that are not named by closeOn do nothing.
    auto closeIf = [&](const QString& kind) {
        if (kind == c.closeOn)
            port.Close();
    };
    log.onError = [&](TComErrors) { closeIf("error"); };
    log.onRx = [&](int) { closeIf("rx"); };
    log.onCts = [&](bool on) {
        if (on) // not the reports of Open and Close themselves
            closeIf("cts");
    };
    openQuietly();
    line->inject(c.injection);
    ASSERT_TRUE(waitUntil([&] { return log.count("close") == 1; })) << log.events.join(' ').toStdString();
    // Something of each kind is sent to the closed port. If the old connection were still listened
    // to, these would appear after "close" and break the comparison.
    line->inject({"more", true, true, ceFrame, {}});
    drainEvents();
    EXPECT_EQ(log.events, c.expected);
    EXPECT_FALSE(line->isOpen());
}

// In "InCts" the batch holds data, CTS on and DSR on. The handler closes the port at "cts:1", so
// "dsr:1" never comes; the "cts:0" and "dsr:0" that follow are the reports of Close itself.
const CloseInsideCase kCloseInside[] = {
    {"InError", {"ab", true, true, ceFrame, {}}, "error", {"error:1", "cts:0", "dsr:0", "close"}},
    {"InRx", {"ab", true, true, 0, {}}, "rx", {"rx:2", "cts:0", "dsr:0", "close"}},
    {"InCts", {"ab", true, true, 0, {}}, "cts", {"rx:2", "cts:1", "cts:0", "dsr:0", "close"}},
};

INSTANTIATE_TEST_SUITE_P(Handlers, CloseInsideHandlerTest, ::testing::ValuesIn(kCloseInside),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScriptedPortTest, CloseInsideAfterOpenSkipsTheOpeningLineReports) {
    // Here Close runs while Open is still on its way. The "cts:0" and "dsr:0" in the expected list
    // come from Close; an Open that carried on regardless would add a second pair after "close".
    log.onAfterOpen = [this] { port.Close(); };
    port.Open();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0", "close"}));
}

TEST_F(ScriptedPortTest, ReopenInsideAHandlerStartsAFreshConnection) {
    readAllOnRx();
    openQuietly();
    bool reopened = false;
    log.onCts = [&](bool on) {
        if (on && !reopened) {
            // The flag must be set before the calls below. CTS is on now, so the inner Open
            // reports "cts:1" and enters this handler again; without the flag that would close and
            // reopen without end.
            reopened = true;
            port.Close();
            port.Open();
        }
    };
    line->inject({"", true, {}, 0, {}});
    ASSERT_TRUE(waitUntil([&] { return reopened; }));
    line->receive("new");
    ASSERT_TRUE(waitUntil([&] { return received == "new"; }));
    EXPECT_TRUE(port.Connected());
}

// --- data notifications --------------------------------------------------------------------

TEST_F(ScriptedPortTest, HandlerThatTakesSomeIsCalledAgainUntilTheQueueIsEmpty) {
    // One byte is taken per call. The count given to the handler is what waits at that moment, so
    // five bytes are announced as 5, 4, 3, 2 and 1, and the calls stop when the queue is empty.
    log.onRx = [this](int) {
        char c;
        port.Read(&c, 1);
        received += c;
    };
    openQuietly();
    line->receive("abcde");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 5; }));
    drainEvents();
    EXPECT_EQ(received, "abcde");
    EXPECT_EQ(log.events, (QStringList{"rx:5", "rx:4", "rx:3", "rx:2", "rx:1"}));
}

TEST_F(ScriptedPortTest, HandlerThatTakesNothingWaitsForNewData) {
    openQuietly();
    line->receive("abc");
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    // Settling and draining come before the check so that a repeated "rx:3" would have had time to
    // arrive. A port that kept calling a handler which takes nothing would keep the event loop
    // busy for no gain.
    ASSERT_TRUE(watcherSettled());
    drainEvents();
    EXPECT_EQ(log.events, QStringList{"rx:3"});
    line->receive("d");
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 2; }));
    // The second event says 4, not 1: the count covers all that waits, including the three bytes
    // left from before.
    EXPECT_EQ(log.events, (QStringList{"rx:3", "rx:4"}));
}

// A line that passes bytes on a few at a time (a UART at 115200 baud gives
// about a dozen a millisecond) wakes the window about once per screen frame;
// nothing is lost.
TEST_F(ScriptedPortTest, ATrickleIsHandedOverAboutOncePerFrame) {
    readAllOnRx();
    openQuietly();
    constexpr int kPieces = 300;
    std::string sent;
    // Written by the sender thread and read by the test's thread, hence atomic.
    std::atomic<bool> senderDone{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (int i = 0; i < kPieces; ++i) {
            line->receive(std::string(1, char('a' + i % 26)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the line's pace, not a wait
        }
        senderDone = true;
    });
    for (int i = 0; i < kPieces; ++i)
        sent += char('a' + i % 26);
    // A loaded machine may stretch the line's pace many times over: its last
    // byte is waited for first, then the hand-over of it.
    const bool ended = waitUntil([&] { return senderDone.load(); }, 60000);
    const bool all = waitUntil([&] { return received.size() == sent.size(); });
    // The thread is joined before the first ASSERT. A failing ASSERT leaves the function at once,
    // and destroying a std::thread that is still joinable ends the whole program.
    sender.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(all) << received.size() << " of " << sent.size();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(received, sent);
    // One hand-over per 33 ms at most, plus the first after the quiet spell.
    const int deliveries = log.count("rx");
    // The limit follows the time really taken, so a slow machine does not break it. With 330 ms
    // for the whole run it allows 330 / 33 + 2 = 12 deliveries for 300 single bytes; one delivery
    // per byte would be far beyond that.
    EXPECT_LE(deliveries, elapsedMs / 33 + 2) << "in " << elapsedMs << " ms";
}

// While a trickle is held for the next hand-over, a line event still comes
// at once, and with the bytes that arrived before it, in the batch order.
TEST_F(ScriptedPortTest, ALineEventDuringATrickleComesWithTheBytesBeforeIt) {
    readAllOnRx();
    openQuietly();
    line->receive("a");
    // The first byte must have been handed over already, so that what follows falls into the pause
    // before the next hand-over. The "bc" that comes with the CTS change would otherwise have no
    // reason to be held.
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    line->inject({"bc", true, {}, 0, {}});
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 1; })) << log.events.join(' ').toStdString();
    drainEvents();
    EXPECT_EQ(log.events, (QStringList{"rx:1", "rx:2", "cts:1"}));
    EXPECT_EQ(received, "abc");
}

TEST_F(ScriptedPortTest, EventsWaitWhileAHandlerRunsANestedEventLoop) {
    bool nestedDone = false;
    log.onRx = [&](int) {
        char buffer[16];
        // The byte "x" is taken before the nested loop starts, so the later "rx:4" counts the four
        // bytes of "more" alone. The second call, for those four, also reads first and then
        // returns through nestedDone.
        port.Read(buffer, sizeof buffer);
        if (nestedDone)
            return;
        // As a modal message box would: run the event loop inside the handler.
        ASSERT_TRUE(waitUntil([&] { return line->watcherWaiting(); }));
        // Taken while the watcher is waiting. Right after the injection it may still look as if it
        // were waiting, because it has not woken yet; a higher count proves that it has been round
        // once and has handled the batch.
        const long long waits = line->waitCount();
        line->inject({"more", true, {}, 0, {}});
        ASSERT_TRUE(waitUntil(
            [&] { return line->unread() == 0 && line->waitCount() > waits && line->watcherWaiting(); }));
        drainEvents();
        nestedDone = true;
        // Marks the end of the outer handler in the log. "rx:4" and "cts:1" must come after it,
        // which shows that the nested event loop did not deliver them into the running handler.
        log.events << "end";
    };
    openQuietly();
    line->receive("x");
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 1; }));
    drainEvents();
    EXPECT_EQ(log.events, (QStringList{"rx:1", "end", "rx:4", "cts:1"}));
}

TEST_F(ScriptedPortTest, DataArrivingDuringOpenWaitsForTheOpeningReports) {
    readAllOnRx();
    // OnAfterOpen runs inside Open, before the line reports. The data is in the queue by then and
    // the event loop is drained, and still "cts:0" and "dsr:0" must come first; "rx:5" follows
    // once Open has returned.
    log.onAfterOpen = [&] {
        line->receive("early");
        // Give the watcher every chance to push the data in between.
        ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 5 && line->watcherWaiting(); }));
        drainEvents();
    };
    port.Open();
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0"}));
    ASSERT_TRUE(waitUntil([&] { return received == "early"; }));
    EXPECT_EQ(log.events.last(), "rx:5");
}

// --- reading and writing -------------------------------------------------------------------

TEST_F(ScriptedPortTest, ClosedPortRefusesReadWriteAndCount) {
    char c = 'x';
    EXPECT_EQ(failureOf([&] { port.Write(&c, 1); }), "Port Not Open");
    EXPECT_EQ(failureOf([&] { port.WriteStr("a"); }), "Port Not Open");
    EXPECT_EQ(failureOf([&] { port.Read(&c, 1); }), "Port Not Open");
    EXPECT_EQ(failureOf([&] { port.InputCount(); }), "Port Not Open");
    // Nothing to send touches nothing.
    EXPECT_EQ(failureOf([&] { port.WriteStr(QString()); }), "<no failure>");
    // Clearing a closed port is accepted silently as well, unlike reading, writing or counting,
    // which raise "Port Not Open".
    EXPECT_EQ(failureOf([&] { port.ClearBuffer(true, true); }), "<no failure>");
    EXPECT_TRUE(line->written().empty());
}

struct WriteStrCase {
    const char* name;
    QString text;
    std::string bytes;
};

TEST_F(ScriptedPortTest, WriteStrSendsTheLowByteOfEachCodeUnit) {
    // A QString holds 16-bit units and each gives one byte. 0x20AC becomes AC. U+1F600 is stored
    // as the two units D83D and DE00, so it gives 3D and 00. The cases with a NUL state their
    // length, since the literal would be cut short without it.
    const WriteStrCase cases[] = {
        {"ascii", "AB\r\n", "AB\r\n"},
        {"latin-1", QString(QChar(0xE4)), "\xE4"},
        {"euro loses its upper byte", QString(QChar(0x20AC)), "\xAC"},
        {"outside the BMP gives two bytes", QString::fromUcs4(U"\U0001F600"), std::string("\x3D\x00", 2)},
        {"NUL inside", QString::fromUtf16(u"a\0b", 3), std::string("a\0b", 3)},
        {"empty", QString(), ""},
    };
    port.Open();
    // The script adds up what it is sent over the whole connection, so the expected text grows
    // with each case instead of being compared piece by piece.
    std::string expected;
    for (const WriteStrCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(port.WriteStr(c.text), static_cast<int>(c.bytes.size()));
        expected += c.bytes;
        EXPECT_EQ(line->written(), expected);
    }
}

TEST_F(ScriptedPortTest, WriteDeadlineIsHundredMsPerBytePlusASecond) {
    port.Open();
    for (int n : {1, 7, 300}) {
        SCOPED_TRACE(n);
        const std::string bytes(static_cast<std::size_t>(n), 'q');
        // The port takes the time somewhere inside Write, so the deadline is checked against the
        // clock before and after the call. For 7 bytes the budget is 100 * 7 + 1000 = 1700 ms, for
        // 300 bytes 31 s.
        const auto before = std::chrono::steady_clock::now();
        port.Write(bytes.data(), n);
        const auto after = std::chrono::steady_clock::now();
        const auto budget = std::chrono::milliseconds(100 * n + 1000);
        EXPECT_GE(line->lastWriteDeadline(), before + budget);
        EXPECT_LE(line->lastWriteDeadline(), after + budget);
    }
}

TEST_F(ScriptedPortTest, WriteFailuresCarryTheirNumber) {
    port.Open();
    // The device takes two bytes and then no more, so "abcd" runs into its time-out, which is 110
    // (ETIMEDOUT) on Linux. The two bytes have gone out all the same, which is why written() ends
    // as "abok". A limit of -1 takes the restriction away.
    line->setWriteLimit(2);
    EXPECT_EQ(failureOf([&] { port.WriteStr("abcd"); }), "WriteFile function failed (Error: 110)");
    line->setWriteLimit(-1);
    line->setFailure(DeviceScript::Op::Write, EIO);
    EXPECT_EQ(failureOf([&] { port.WriteStr("x"); }), "WriteFile function failed (Error: 5)");
    line->setFailure(DeviceScript::Op::Write, 0);
    EXPECT_EQ(port.WriteStr("ok"), 2);
    EXPECT_EQ(line->written(), "abok");
}

TEST_F(ScriptedPortTest, ClearBufferDiscardsWhatWaitsAndAsksTheSystem) {
    openQuietly();
    line->receive("abcdef");
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    EXPECT_EQ(port.InputCount(), 6);
    // The arguments are input first, output second. Clearing the output alone must leave the six
    // received bytes waiting, and purges() notes each call by its direction: "o" here, "i" for the
    // next.
    port.ClearBuffer(false, true);
    EXPECT_EQ(port.InputCount(), 6);
    port.ClearBuffer(true, false);
    EXPECT_EQ(port.InputCount(), 0);
    EXPECT_EQ(line->purges(), (QStringList{"o", "i"}));
    line->setFailure(DeviceScript::Op::Purge, EIO);
    EXPECT_EQ(failureOf([&] { port.ClearBuffer(true, true); }), "PurgeComm function failed (Error: 5)");
}

TEST_F(ScriptedPortTest, ReadTakesAtMostWhatWaitsInOrder) {
    openQuietly();
    line->receive("hello");
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    char buffer[8] = {};
    EXPECT_EQ(port.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'h');
    // Asking for zero bytes returns 0 and takes nothing: the next call still finds all four
    // remaining bytes. Asking for more than waits returns what there is, without blocking.
    EXPECT_EQ(port.Read(buffer, 0), 0);
    EXPECT_EQ(port.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(port.Read(buffer, 8), 0);
}

// --- a vanishing device -----------------------------------------------------------------

TEST_F(ScriptedPortTest, VanishedDeviceIsClosedAndReportedOnce) {
    readAllOnRx();
    openQuietly();
    line->inject({"last", {}, {}, 0, EIO});
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    drainEvents();
    EXPECT_EQ(received, "last");
    // The bytes that came with the failure are delivered first. Then the port closes itself with
    // the usual line reports, and the failure text comes last, when the port is already closed.
    EXPECT_EQ(log.events, (QStringList{"rx:4", "cts:0", "dsr:0", "close",
                                       "failure:ReadFile function failed (Error: 5)"}));
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(line->isOpen());
    // The watcher stopped at once instead of waiting on a dead device again.
    EXPECT_LE(line->waitCount(), 2);

    // Plugged in again: a new connection works.
    EXPECT_EQ(failureOf([&] { port.Open(); }), "Unable to open com port (Error: 2)");
    line->reappear();
    log.events.clear();
    port.Open();
    line->receive("back");
    ASSERT_TRUE(waitUntil([&] { return received == "lastback"; }));
    EXPECT_EQ(log.count("failure"), 0);
}

TEST_F(ScriptedPortTest, BytesThatCameBeforeTheDeviceVanishedAreAllDelivered) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Around the amount the watcher hands over at a time during a flood.
    const Case cases[] = {
        {"a few bytes", 5},
        {"one hand-over", std::size_t{256} * 1024},
        {"one byte more", std::size_t{256} * 1024 + 1},
        {"several hand-overs", std::size_t{1024} * 1024 + 7},
    };
    readAllOnRx();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        log.events.clear();
        line->reappear();
        port.Open();
        // The values run through i * 7 % 251. The pattern repeats every 251 bytes, which does not
        // divide 256 KiB, so a lost or swapped hand-over shifts the pattern and is noticed even
        // where the size is right.
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 % 251);
        line->inject({bytes, {}, {}, 0, EIO});
        ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
        drainEvents();
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(received.size(), bytes.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of binary
        // data.
        EXPECT_TRUE(received == bytes);
    }
}

TEST_F(ScriptedPortTest, HandlerThatTakesSomeGetsTheRestBeforeAVanishedDeviceIsClosed) {
    // As the receive display does: a few bytes per call, the rest on the next.
    log.onRx = [this](int) {
        // With two bytes per call the five bytes need three calls: "rx:5", "rx:3", "rx:1". The
        // close must wait for the last of them, although the failure is known from the start.
        char buffer[2];
        received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    openQuietly();
    line->inject({"abcde", {}, {}, 0, EIO});
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    drainEvents();
    EXPECT_EQ(received, "abcde");
    EXPECT_EQ(log.events, (QStringList{"rx:5", "rx:3", "rx:1", "cts:0", "dsr:0", "close",
                                       "failure:ReadFile function failed (Error: 5)"}))
        << log.events.join(' ').toStdString();
    EXPECT_FALSE(port.Connected());
}

// Counts the deliveries the watcher queues for the port while they wait.
class QueuedDeliveries : public QObject {
public:
    // Installs itself as event filter on the port. An event filter must live in the same thread as
    // the object it watches, which holds here since both are made by the test.
    explicit QueuedDeliveries(QObject* port) : port_(port) { port->installEventFilter(this); }
    // Delivers what is queued for the port now (inside a handler: a nested
    // delivery) and says whether something had been queued.
    bool deliverQueued() {
        const int before = count_;
        // Limited to the port and to MetaCall, the event type that carries queued calls in Qt.
        // Timers and events of other objects are left alone, so the handler under test is not
        // disturbed by anything else.
        QCoreApplication::sendPostedEvents(port_, QEvent::MetaCall);
        return count_ > before;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall)
            ++count_;
        // Returning false lets the event go on to the port. Returning true would swallow the very
        // delivery that is being counted.
        return false;
    }

private:
    QObject* port_;
    int count_ = 0;
};

TEST_F(ScriptedPortTest, DeviceThatVanishesWhileTheHandlerRunsIsStillReported) {
    // A handler that takes one byte per call (as a busy display does) while
    // the device vanishes under it: the watcher records the failure and ends
    // before the handler returns, and the bytes still queued come after.
    QueuedDeliveries deliveries(&port);
    bool vanished = false;
    log.onRx = [&](int) {
        char c;
        if (port.Read(&c, 1) == 1)
            received.push_back(c);
        // std::exchange sets the flag and returns its old value: the first call goes on to make
        // the device vanish, and all later calls just take their byte and return.
        if (std::exchange(vanished, true))
            return;
        line->vanish(EIO);
        // The watcher has queued its delivery of the failure: it has ended.
        ASSERT_TRUE(spinUntil([&] { return deliveries.deliverQueued(); }));
    };
    openQuietly();
    line->receive("abc");
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; })) << log.events.join(' ').toStdString();
    drainEvents();
    EXPECT_EQ(received, "abc");
    EXPECT_FALSE(port.Connected());
    // Only the last three events are compared: the port closes and then gives its reason. That the
    // remaining bytes came before this is shown by received.
    EXPECT_EQ(log.events.mid(log.events.size() - 3),
              (QStringList{"dsr:0", "close", "failure:ReadFile function failed (Error: 5)"}));
    EXPECT_EQ(log.count("failure"), 1);
}

// --- the threads of a connection ---------------------------------------------------------

// Starts threads as std::thread does, except that start number failAt (from 1)
// fails as a system out of threads makes it fail.
PortThreadStart failingStart(int failAt, int& starts) {
    // The counter is held by reference and so must outlive the port's use of this function. It is
    // raised before the check, so the failed start counts too: with failAt 2 one thread runs, the
    // second start throws and starts is 2.
    return [failAt, &starts](std::function<void()> body) {
        if (++starts == failAt)
            throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    };
}

TEST_F(ScriptedPortTest, AThreadThatCannotStartFailsTheOpenAndLeavesNothingRunning) {
    // A network-like device has three threads: watcher, writer, configurer.
    line->setConfigureWaits(true);
    for (int failAt = 1; failAt <= 3; ++failAt) {
        SCOPED_TRACE(failAt);
        int starts = 0;
        port.SetThreadStart(failingStart(failAt, starts));
        EXPECT_EQ(failureOf([&] { port.Open(); }), "Unable to open com port (Error: 11)");
        // Equal to failAt means that no further start was tried after the failed one. The threads
        // already running must be ended by Open itself, and a device still open would show in the
        // checks below.
        EXPECT_EQ(starts, failAt);
        EXPECT_FALSE(port.Connected());
        EXPECT_FALSE(line->isOpen());
        EXPECT_EQ(failureOf([&] { port.WriteStr("x"); }), "Port Not Open");
        EXPECT_TRUE(log.events.isEmpty()) << log.events.join(' ').toStdString();
    }
    // Threads to be had again: the port opens and works as ever.
    port.SetThreadStart({});
    readAllOnRx();
    port.Open();
    EXPECT_EQ(port.WriteStr("ok"), 2);
    line->receive("back");
    ASSERT_TRUE(waitUntil([&] { return received == "back"; }));
    EXPECT_EQ(line->written(), "ok");
}

TEST_F(ScriptedPortTest, ANetworkLikePortIsConfiguredInTheBackgroundAndARefusalIsReportedLater) {
    line->setConfigureWaits(true);
    QStringList refusals;
    QObject::connect(&port, &TComPort::OnSettingsFailure, [&](const QString& m) { refusals << m; });
    openQuietly();
    ASSERT_EQ(line->configurations().size(), 1u); // at open, waited for
    line->setFailure(DeviceScript::Op::Configure, EINVAL);
    // The setter returns at once; the refusal comes from the event loop.
    EXPECT_EQ(failureOf([&] { port.SetBaudRate(br57600); }), "<no failure>");
    EXPECT_EQ(port.Settings().BaudRate, br57600);
    // The refusal reaches the test through OnSettingsFailure while waitUntil runs the event loop.
    // The port keeps the new speed in its settings and stays open, just as when a setter raises
    // directly.
    ASSERT_TRUE(waitUntil([&] { return refusals.size() == 1; }));
    EXPECT_EQ(refusals, QStringList{"SetCommState function failed (Error: 22)"});
    EXPECT_EQ(line->configurations().back().speed, 57600);
    EXPECT_TRUE(port.Connected());
    // A refusal at open still fails the open itself.
    port.Close();
    EXPECT_EQ(failureOf([&] { port.Open(); }), "SetCommState function failed (Error: 22)");
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(line->isOpen());
    // Accepted changes report nothing; a refusal after a close is never delivered.
    line->setFailure(DeviceScript::Op::Configure, 0);
    port.Open();
    port.SetBaudRate(br9600);
    // The configurer must have passed 9600 on before the script starts refusing again. Switched
    // too early, the failure would hit this accepted change and add a refusal that the last check
    // does not expect.
    ASSERT_TRUE(waitUntil([&] { return line->configurations().back().speed == 9600; }));
    line->setFailure(DeviceScript::Op::Configure, EIO);
    port.SetBaudRate(br19200);
    port.Close();
    drainEvents();
    // The one refusal is that of 57600. The refused Open raised an exception instead, and the one
    // for 19200 belongs to a connection that has been closed, whether it was tried before or after
    // the close.
    EXPECT_EQ(refusals.size(), 1);
}

TEST_F(ScriptedPortTest, VanishedDeviceKeepsItsErrorNumber) {
    openQuietly();
    line->vanish(ENODEV);
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    EXPECT_EQ(log.events.last(), "failure:ReadFile function failed (Error: 19)");
}

TEST_F(ScriptedPortTest, CloseHandlersOfAVanishedDeviceKnowWhyTheUserClosedOnesDoNot) {
    QStringList reasons;
    // ClosingFailure has to be read inside the close handler. It is empty when the user closes the
    // port, and empty again once the report of a vanished device is over.
    log.onAfterClose = [&] { reasons << port.ClosingFailure(); };
    openQuietly();
    port.Close();
    port.Open();
    line->vanish(EIO);
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    EXPECT_EQ(reasons, (QStringList{"", "ReadFile function failed (Error: 5)"}));
    EXPECT_TRUE(port.ClosingFailure().isEmpty());
}

TEST_F(ScriptedPortTest, AFailureIsNeverReportedToAConnectionOpenedInTheCloseHandler) {
    // A reconnect that happens inside the close events: the device is back at once.
    bool reopen = true;
    log.onAfterClose = [&] {
        // The check of ClosingFailure keeps an ordinary close from reopening the port. The flag is
        // cleared before Open, so a further loss of the device is not answered with another
        // reconnect.
        if (reopen && !port.ClosingFailure().isEmpty()) {
            reopen = false;
            line->reappear();
            port.Open();
        }
    };
    readAllOnRx();
    openQuietly();
    line->vanish(EIO);
    ASSERT_TRUE(waitUntil([&] { return !reopen && log.count("open") == 1; }));
    drainEvents();
    EXPECT_TRUE(port.Connected());
    // The failure belonged to the connection that is gone. Its report normally follows the close
    // events, but by then a new connection is open, and a listener would take the text for a
    // failure of that one.
    EXPECT_EQ(log.count("failure"), 0) << log.events.join(' ').toStdString();
    // The new connection works, and its own failure is reported as usual.
    line->receive("again");
    ASSERT_TRUE(waitUntil([&] { return received == "again"; }));
    reopen = false;
    line->vanish(ENODEV);
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    EXPECT_EQ(log.events.last(), "failure:ReadFile function failed (Error: 19)");
    EXPECT_FALSE(port.Connected());
}

// --- sends in the background ---------------------------------------------------------------

// The outcomes of queued sends as short texts, in the event log's order:
// "sent:<name>:<count>", "failed:<name>:<count>:<message>", "cancelled:<name>:<count>".
class SendTest : public ScriptedPortTest {
protected:
    // Queues a send and writes its outcome into the log under the given name. The name is captured
    // by value because the outcome comes later, from the event loop, when this call has long
    // returned. The check inside confirms that it comes on the application's main thread.
    void send(const QString& name, QList<QByteArray> parts) {
        port.WriteAsync(std::move(parts), [this, name](const WriteOutcome& o) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            if (o.cancelled)
                log.events << QStringLiteral("cancelled:%1:%2").arg(name).arg(o.count);
            else if (!o.failure.isEmpty())
                log.events << QStringLiteral("failed:%1:%2:%3").arg(name).arg(o.count).arg(o.failure);
            else
                log.events << QStringLiteral("sent:%1:%2").arg(name).arg(o.count);
            // Called after the outcome has been logged, so that what the test's handler causes
            // appears behind it in the log.
            if (onOutcome)
                onOutcome(name);
        });
    }
    bool outcomesDelivered() {
        return waitUntil([&] { return port.PendingWrites() == 0; });
    }
    // Picks the outcome texts out of the log and drops events such as "rx" or "cts", which may
    // fall between them. The order is kept.
    QStringList outcomes() const {
        QStringList out;
        for (const QString& e : log.events)
            if (e.startsWith("sent:") || e.startsWith("failed:") || e.startsWith("cancelled:"))
                out << e;
        return out;
    }

    std::function<void(const QString&)> onOutcome;
};

TEST_F(SendTest, SendsGoOutInOrderPartByPartAndTheirOutcomesComeBackInOrder) {
    openQuietly();
    send("a", {"one"});
    send("b", {"tw", "", "o"}); // an empty part is skipped
    send("c", {});
    send("d", {"three"});
    // All four count as pending, including "c", which has no parts at all. It still gets its
    // outcome, with a count of 0, in its turn between "b" and "d".
    EXPECT_EQ(port.PendingWrites(), 4);
    EXPECT_TRUE(outcomes().isEmpty()) << "outcomes come from the event loop, never inside WriteAsync";
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(outcomes(), (QStringList{"sent:a:3", "sent:b:3", "sent:c:0", "sent:d:5"}));
    EXPECT_EQ(line->written(), "onetwothree");
    EXPECT_EQ(line->writeCalls(), (std::vector<std::string>{"one", "tw", "o", "three"}));
}

TEST_F(SendTest, AFailedPartEndsItsSendAndTheNextSendStillGoes) {
    struct Case {
        const char* name;
        std::function<void(DeviceScript&)> fault;
        QList<QByteArray> parts;
        QString outcome;
        std::string written;
    };
    // In the second case the device takes two bytes per write. "AB" fits, of the three bytes
    // "\r\n\r" two go out before the time-out, and so the count is 4: it includes the part of a
    // failed write that was sent.
    const Case cases[] = {
        {"first part refused, the second is not written",
         [](DeviceScript& l) { l.setFailure(DeviceScript::Op::Write, EIO); },
         {"A", "\r\n"},
         "failed:s:0:WriteFile function failed (Error: 5)",
         ""},
        {"second part times out half-way, the first stays sent",
         [](DeviceScript& l) { l.setWriteLimit(2); },
         {"AB", "\r\n\r"},
         "failed:s:4:WriteFile function failed (Error: 110)",
         "AB\r\n"},
    };
    readAllOnRx();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        port.Open();
        const std::size_t before = line->written().size();
        // The fault is set after Open, so it meets the send and nothing else. Both kinds of fault
        // are lifted below whichever was used, so that "next" has a working line.
        c.fault(*line);
        send("s", c.parts);
        ASSERT_TRUE(outcomesDelivered());
        EXPECT_EQ(outcomes(), QStringList{c.outcome});
        EXPECT_EQ(line->written().substr(before), c.written);
        line->setFailure(DeviceScript::Op::Write, 0);
        line->setWriteLimit(-1);
        send("next", {"ok"});
        ASSERT_TRUE(outcomesDelivered());
        EXPECT_EQ(outcomes().last(), "sent:next:2");
        EXPECT_TRUE(port.Connected()) << "a failed send leaves the port open";
        port.Close();
    }
}

TEST_F(SendTest, AStalledSendLeavesTheOwnerThreadReceivingAndItsOutcomeComesWhenItEnds) {
    readAllOnRx();
    openQuietly();
    line->setWriteStall(true);
    send("slow", {"abc"});
    ASSERT_TRUE(waitUntil([&] { return line->stalledWrites() == 1; }));
    // While the writer is held up in the device, data and a CTS change must still reach their
    // handlers. This would hang if sending blocked the owner's thread or kept the watcher from
    // reading.
    line->receive("while sending");
    ASSERT_TRUE(waitUntil([&] { return received == "while sending"; }));
    line->setCts(true);
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 1; }));
    EXPECT_TRUE(outcomes().isEmpty());
    EXPECT_EQ(port.PendingWrites(), 1);
    line->setWriteStall(false);
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(outcomes(), QStringList{"sent:slow:3"});
    EXPECT_EQ(line->written(), "abc");
}

TEST_F(SendTest, EachPartsTimeOutRunsFromWhenItStartsOnTheLine) {
    openQuietly();
    line->setWriteStall(true);
    send("first", {"x"});
    send("second", {"yyy", "zz"});
    ASSERT_TRUE(waitUntil([&] { return line->stalledWrites() == 1; }));
    // The time is taken just before the stall ends, so "yyy" and "zz" start after it. For "zz" the
    // budget is 100 * 2 + 1000 = 1200 ms. Counted from when it was queued, the deadline would lie
    // before the checked limit.
    const auto released = std::chrono::steady_clock::now();
    line->setWriteStall(false);
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(line->writeCalls(), (std::vector<std::string>{"x", "yyy", "zz"}));
    // The last part started after the release: its whole budget lies beyond it.
    EXPECT_GE(line->lastWriteDeadline(), released + std::chrono::milliseconds(100 * 2 + 1000));
    EXPECT_EQ(outcomes(), (QStringList{"sent:first:1", "sent:second:5"}));
}

TEST_F(SendTest, AStalledSendTimesOutWithTheFailureAWriteRaises) {
    openQuietly();
    line->setWriteStall(true);
    send("stuck", {"ab"});
    send("behind", {"c"});
    // Two bytes have 1200 ms, so the wait of 10 s leaves plenty of room. The stall is lifted right
    // afterwards, while "behind", which has a budget of 1100 ms for its one byte, is still within
    // its time.
    ASSERT_TRUE(waitUntil([&] { return log.count("failed") == 1; }, 10000));
    EXPECT_EQ(outcomes().first(), "failed:stuck:0:WriteFile function failed (Error: 110)");
    line->setWriteStall(false);
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(outcomes().last(), "sent:behind:1");
    EXPECT_EQ(line->written(), "c");
}

TEST_F(SendTest, CloseAbortsTheSendOnTheLineAndSettlesEveryOutcomeBeforeAfterClose) {
    openQuietly();
    send("done", {"ok"});
    ASSERT_TRUE(spinUntil([&] { return line->written() == "ok"; })); // ended, outcome not delivered
    line->setWriteStall(true);
    const std::string long_(200, 'L'); // a time-out of 21 s
    send("onLine", {QByteArray::fromStdString(long_), "tail"});
    send("queued", {"q"});
    // spinUntil does not run the event loop, so the outcome of "done" is still undelivered when
    // Close begins. That gives the three states at once: ended, on the line, and not yet started.
    ASSERT_TRUE(spinUntil([&] { return line->stalledWrites() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    // The send on the line would have up to 21 s left. Returning within 2 s shows that Close
    // breaks it off instead of waiting for its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Close reports the lines off, then hands out the outcomes in the order of sending, then
    // "close". A handler of OnAfterClose can therefore rely on no outcome being open. "done"
    // counts as sent, since its bytes were out before the close.
    EXPECT_EQ(log.events, (QStringList{"cts:0", "dsr:0", "sent:done:2", "cancelled:onLine:0",
                                       "cancelled:queued:0", "close"}));
    EXPECT_EQ(line->writeCalls().size(), 2u) << "the tail and the queued send never started";
    EXPECT_EQ(port.PendingWrites(), 0);
    drainEvents();
    EXPECT_EQ(log.events.last(), "close");
    // The next connection writes again.
    line->setWriteStall(false);
    port.Open();
    send("again", {"a"});
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(outcomes().last(), "sent:again:1");
}

TEST_F(SendTest, ACloseInsideAnOutcomeAndAReopenKeepTheNewConnectionsOutcomesComing) {
    openQuietly();
    // The outcome handler itself replaces the connection and sends on the new one. The delivery
    // that called it belongs to the old connection and must not hold up the outcomes of the new.
    onOutcome = [&](const QString& name) {
        if (name == "first") {
            port.Close();
            port.Open();
            send("new", {"n"});
        }
    };
    send("first", {"f"});
    send("second", {"s"});
    ASSERT_TRUE(waitUntil([&] { return log.count("sent:new") == 1; }));
    drainEvents();
    EXPECT_EQ(outcomes().first(), "sent:first:1");
    EXPECT_EQ(outcomes().last(), "sent:new:1");
    EXPECT_EQ(outcomes().size(), 3);
    // Both results are right: the writer may or may not have finished "second" by the time the
    // handler closes the port. What counts is that its outcome comes exactly once and before that
    // of "new".
    EXPECT_TRUE(outcomes()[1] == "sent:second:1" || outcomes()[1] == "cancelled:second:0") << outcomes()[1].toStdString();
}

TEST_F(SendTest, LaterOutcomesWaitWhileAnEarlierOneRunsANestedEventLoop) {
    openQuietly();
    onOutcome = [&](const QString& name) {
        if (name != "first")
            return;
        // As an error box would: the event loop runs inside the outcome.
        ASSERT_TRUE(waitUntil([&] { return line->written() == "fs"; }));
        // Both bytes are on the line, so the second send has ended and its outcome could come now.
        // Draining gives it the chance to slip into the running handler, which the place of "end"
        // in the log would reveal.
        drainEvents();
        log.events << "end";
    };
    send("first", {"f"});
    send("second", {"s"});
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(log.events, (QStringList{"sent:first:1", "end", "sent:second:1"}));
}

TEST_F(SendTest, OutcomesThatComeWhileOthersAreHandedOutWaitForTheEventsQueuedMeanwhile) {
    // As a file send does: each outcome queues the next send, which here has
    // ended on the line before the outcome returns.
    openQuietly();
    onOutcome = [&](const QString& name) {
        if (name == "1")
            QMetaObject::invokeMethod(
                &port, [&] { log.events << "other"; }, Qt::QueuedConnection);
        if (name == "3")
            return;
        // Outcome "1" queues send "2" and outcome "2" queues send "3", after which the chain
        // stops. The dot written after each goes out behind it, which gives "12.3." on the line.
        const QString next = QString::number(name.toInt() + 1);
        send(next, {next.toLatin1()});
        EXPECT_EQ(port.WriteStr("."), 1); // behind the send just queued: that one has ended
    };
    send("1", {"1"});
    ASSERT_TRUE(outcomesDelivered());
    drainEvents();
    // The outcome of "2" was ready before the handler of "1" returned, yet "other", queued
    // meanwhile, comes first. Handing out new outcomes in the same go would let a long chain of
    // sends keep all other events waiting.
    EXPECT_EQ(log.events.filter(QRegularExpression("^(sent|other)")).join(' ').toStdString(),
              "sent:1:1 other sent:2:1 sent:3:1");
    EXPECT_EQ(line->written(), "12.3.");
}

TEST_F(SendTest, ABlockingWriteGoesBehindTheQueuedSends) {
    openQuietly();
    line->stallNextWrite(); // until its time-out: 1 byte, 1100 ms
    send("queued", {"f"});
    ASSERT_TRUE(waitUntil([&] { return line->stalledWrites() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.WriteStr("second"), 6);
    // The limit is 1000 ms and not the full 1100 because the clock was started after the stall had
    // begun. Written at once beside the stalled send, "second" would return almost immediately.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
        << "written beside the stalled send instead of behind it";
    EXPECT_EQ(line->writeCalls(), (std::vector<std::string>{"f", "second"}));
    EXPECT_EQ(line->written(), "second");
    ASSERT_TRUE(outcomesDelivered());
    EXPECT_EQ(outcomes(), QStringList{"failed:queued:0:WriteFile function failed (Error: 110)"});
}

TEST_F(SendTest, QueuingOnAClosedPortFailsWithPortNotOpenAndQueuesNothing) {
    bool called = false;
    EXPECT_EQ(failureOf([&] { port.WriteAsync({"x"}, [&](const WriteOutcome&) { called = true; }); }),
              "Port Not Open");
    EXPECT_EQ(port.PendingWrites(), 0);
    // The port is opened afterwards to show that the refused send was not kept somewhere: neither
    // its bytes nor its outcome may turn up on the next connection.
    port.Open();
    drainEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(line->written().empty());
}

TEST_F(SendTest, DestroyingThePortDuringAStalledSendReturnsAndCallsNothing) {
    auto other = std::make_unique<TComPort>(line->factory());
    bool called = false;
    other->Open();
    line->setWriteStall(true);
    // A hundred bytes have a time-out of 11 s, so the limit of 2 s below shows that the destructor
    // breaks the send off. Unlike Close, it gives the send no outcome, not even a cancelled one.
    other->WriteAsync({QByteArray(100, 'x')}, [&](const WriteOutcome&) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return line->stalledWrites() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    drainEvents();
    EXPECT_FALSE(called);
    EXPECT_FALSE(line->isOpen());
}

// --- a full input queue ------------------------------------------------------------------------

std::string patternOf(std::size_t size) {
    // The pattern repeats every 251 bytes, which fits neither the round limits nor the small
    // buffers used here, so bytes lost, doubled or out of order make the comparison fail.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i * 13 % 251);
    return s;
}

TEST_F(ScriptedPortTest, AFullQueueHoldsBytesBackInTheDeviceInsteadOfDroppingThem) {
    const std::size_t limit = 1000;
    port.SetInputLimit(limit);
    EXPECT_EQ(port.InputLimit(), limit);
    std::size_t mostWaiting = 0;
    std::size_t heldInDevice = 0;
    // Notes the largest count ever announced and the most bytes seen waiting in the device. The
    // first must stay within the limit of 1000; the second must be above 0, or the queue was never
    // really full.
    log.onRx = [&](int count) {
        mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(count));
        heldInDevice = std::max(heldInDevice, line->unread());
        char buffer[7]; // a few at a time, as a slow display would take them
        received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    openQuietly();
    const std::string bytes = patternOf(100 * 1000 + 3);
    line->receive(bytes);
    // At seven bytes per call the handler has to run at least 14287 times for the 100003 bytes,
    // hence the longer limit of 20 s.
    ASSERT_TRUE(waitUntil([&] { return received.size() >= bytes.size(); }, 20000)) << received.size();
    EXPECT_TRUE(received == bytes);
    EXPECT_EQ(log.count("error"), 0) << "no overrun of our own";
    EXPECT_LE(mostWaiting, limit);
    EXPECT_GT(heldInDevice, 0u) << "the device held bytes back while the queue was full";
}

TEST_F(ScriptedPortTest, WhileTheQueueIsFullLinesErrorsAndAVanishStillComeWithoutSpinning) {
    port.SetInputLimit(10);
    openQuietly();
    const std::string bytes = patternOf(100);
    line->receive(bytes); // the handler takes nothing: the queue fills and stays full
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    EXPECT_EQ(log.events.last(), "rx:10");
    // Ten of the hundred bytes fill the queue, and the other ninety stay in the device. They are
    // neither read and dropped nor reported as an overrun.
    EXPECT_EQ(line->unread(), 90u);

    line->setCts(true);
    ASSERT_TRUE(waitUntil([&] { return log.count("cts") == 1; }));
    line->raiseLineErrors(ceBreak);
    ASSERT_TRUE(waitUntil([&] { return log.count("error") == 1; }));
    EXPECT_TRUE(log.events.contains("error:8")) << log.events.join(' ').toStdString();

    // The watcher looks at the line now and then, not in a loop.
    const long long waits = line->waitCount();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return line->waitCount() >= waits + 4; }));
    // Unread bytes make a device ready at once, so a watcher that simply waited for data would
    // turn without pause. Four more waits must take at least 50 ms together.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // Gone with 90 bytes still in it: every one of them comes before the report.
    const long long waitsBeforeVanish = line->waitCount();
    line->vanish(EIO);
    ASSERT_TRUE(waitUntil([&] { return line->waitCount() >= waitsBeforeVanish + 2; }));
    drainEvents();
    EXPECT_EQ(log.count("failure"), 0) << "reported before the bytes were read";
    readAllOnRx();
    char first[10];
    // The handler is not called again by itself, since it took nothing before and the queue is
    // still full. This read from outside makes room, and then the remaining ninety bytes flow
    // through the new handler.
    ASSERT_EQ(port.Read(first, sizeof first), 10); // the window takes what waits
    received.assign(first, sizeof first);
    ASSERT_TRUE(waitUntil([&] { return log.count("failure") == 1; }));
    EXPECT_TRUE(received == bytes) << received.size();
    EXPECT_EQ(log.events.last(), "failure:ReadFile function failed (Error: 5)");
}

TEST_F(ScriptedPortTest, AHandlerThatTookNothingFromAFullQueueHearsOfNewBytesAtTheDevice) {
    port.SetInputLimit(10);
    bool taking = false;
    log.onRx = [&](int) {
        if (!taking)
            return; // as the receive display with no mode in force
        char buffer[64];
        while (port.InputCount() > 0)
            received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
    };
    openQuietly();
    const std::string bytes = patternOf(100);
    line->receive(bytes);
    ASSERT_TRUE(waitUntil([&] { return log.count("rx") == 1; }));
    // The new byte cannot enter the full queue, so it is the device that has to be noticed. The
    // handler must be called again all the same; it then empties the queue, and in the end all 101
    // bytes have come in order.
    taking = true; // a mode is chosen: the next byte that arrives shows the rest too
    line->receive("!");
    ASSERT_TRUE(waitUntil([&] { return received.size() == bytes.size() + 1; })) << received.size();
    EXPECT_TRUE(received == bytes + "!");
}

// --- closing during a flood ----------------------------------------------------------------

TEST_F(ScriptedPortTest, CloseDuringAFloodReturnsPromptly) {
    struct Case {
        const char* name;
        bool reading;        // the handler takes what comes
        std::size_t limit;   // of the input queue
        bool gone;           // a vanished device is read to its end, which never comes
    };
    const Case cases[] = {
        {"the handler keeps taking", true, std::size_t{256} * 1024 * 1024, false},
        {"the queue is full", false, 4096, false},
        {"a gone device that keeps giving", false, std::size_t{256} * 1024 * 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.SetInputLimit(c.limit);
        // The handler refers to the case of this round and is therefore set anew in each one.
        // Where reading is false it leaves the bytes waiting, so that the queue fills up to its
        // limit or, with the large limit, keeps growing.
        log.onRx = [&](int) {
            if (!c.reading)
                return;
            std::vector<char> buffer(64 * 1024);
            while (port.InputCount() > 0)
                port.Read(buffer.data(), static_cast<int>(buffer.size()));
        };
        line->reappear();
        port.Open();
        // The script counts given bytes across all rounds, so the wait below measures from this
        // value.
        const long long given = line->floodGiven();
        // A byte per read: filling the queue would take many seconds.
        line->setFlood(true, c.gone ? 1 : 64 * 1024);
        if (c.gone)
            line->vanish(EIO);
        // Gone: past the first hand-over (256 KiB) the watcher has seen the vanish
        // and reads for the device's end.
        const long long enough = c.gone ? 300 * 1024 : 4096;
        // Close must meet the flood in full swing. For the gone device 300 KiB are waited for,
        // which is 307200 bytes and more than the 262144 of the first hand-over.
        ASSERT_TRUE(waitUntil([&] { return line->floodGiven() >= given + enough; }));
        const auto start = std::chrono::steady_clock::now();
        port.Close();
        const auto took = std::chrono::steady_clock::now() - start;
        line->setFlood(false);
        EXPECT_FALSE(port.Connected());
        // A watcher that finished its reading first, or a close that waited for the queue to
        // empty, would take far longer, since the flood does not end by itself.
        EXPECT_LT(took, std::chrono::seconds(1))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        drainEvents();
        EXPECT_EQ(log.events.last(), "close");
    }
}

TEST_F(ScriptedPortTest, DestroyingAnOpenPortEmitsNothing) {
    // A second port on the same script, so that it can be destroyed within the test. The fixture's
    // own port stays closed.
    auto other = std::make_unique<TComPort>(line->factory());
    QStringList events;
    QObject::connect(other.get(), &TComPort::OnAfterClose, [&] { events << "close"; });
    QObject::connect(other.get(), &TComPort::OnRxChar, [&](int) { events << "rx"; });
    other->Open();
    line->receive("abc");
    // Without running the event loop: the delivery stays queued.
    ASSERT_TRUE(spinUntil([&] { return other->InputCount() == 3; }));
    other.reset();
    drainEvents();
    // Close would report "close" here, but the destructor must stay silent, because listeners may
    // already be half taken down. The queued delivery of "abc" goes with the port as well, while
    // the device is still closed properly.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(line->isOpen());
}

} // namespace
} // namespace quorvel
