// Connecting and disconnecting: status bar, captions, the enabling of the
// main window's controls, the Send-button rule, failures and line errors.

#include "UiTestSupport.h"

#include "ScriptedDevice.h"
#include "ui/Main21.h"
#include "ui/ComSetup.h"
#include "ui/Optionen21.h"
#include "ui/PortReconnect.h"
#include "ui/ReceiveView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace quorvel::test {
namespace {

const QString kClosedText = QStringLiteral("  No serial interface open!");

// What the user sees of the connection state.
struct WindowState {
    // The defaulted comparison covers the caption and all nine flags, so one EXPECT_EQ checks the
    // whole window. A field added here needs its place in the printer, in windowState and in the
    // four expected rows.
    QString connectCaption;
    bool portButton, rts, dtr, number, ascii, sendNumber, sendAscii, marking, error;
    bool operator==(const WindowState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints both states field by field when a
// comparison fails; without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const WindowState& s) {
    return os << s.connectCaption.toStdString() << " port=" << s.portButton << " rts=" << s.rts
              << " dtr=" << s.dtr << " number=" << s.number << " ascii=" << s.ascii
              << " sendNumber=" << s.sendNumber << " sendAscii=" << s.sendAscii << " marking=" << s.marking
              << " error=" << s.error;
}

// Reads the live widgets. The values are matched to the fields by position, and two swapped flags
// would still compile, so the order must be that of WindowState and of the table rows below.
WindowState windowState() {
    return {Form1->Button_Connect->text(),          Form1->ButtonPort->isEnabled(),
            Form1->CheckBoxRTS->isEnabled(),        Form1->CheckBoxDTR->isEnabled(),
            Form1->LE_Number->isEnabled(),          Form1->LE_ASCII->isEnabled(),
            Form1->ButtonNumberSenden->isEnabled(), Form1->ButtonASCIISenden->isEnabled(),
            Form1->P_Markieren->isEnabled(),        Form1->LE_Error->isEnabled()};
}

//                                connect caption  port  rts   dtr   num    ascii  sendN  sendA  mark   error
const WindowState kAtStart{
    QStringLiteral("Connect"), true, true, true, false, false, false, false, false, false};
const WindowState kOpenMode1{
    QStringLiteral("Disconnect"), false, true, true, true, true, true, true, false, false};
const WindowState kOpenMode2{
    QStringLiteral("Disconnect"), false, true, true, true, true, false, false, false, false};
// Equals kAtStart but for P_Markieren, which is enabled once a connection has ended. A test can
// thus tell a window that was closed from one that never opened.
const WindowState kClosedAgain{
    QStringLiteral("Connect"), true, true, true, false, false, false, false, true, false};

// Runs the window against a real pseudo-terminal: ComPort is given the slave's path, so opening,
// reading and closing go through the system as with a serial device.
class PtyConnection : public FormsFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        createForms();
        showMain();
        Form1->ComPort.SetPort(pty_.slavePath());
    }
    PtyPair pty_;
};

TEST_F(PtyConnection, ConnectThenDisconnectFollowsTheStateTable) {
    FormOpt->RG_TX_Mode->setItemIndex(0);
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_EQ(windowState(), kAtStart);

    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Form1->StatusBar1->panelText(),
              QStringLiteral(" Connected to:  ") + pty_.slavePath() +
                  QStringLiteral(" - 9600Bd  |  Data: 8  -  Parity: None  -  Stop: 1  |  FlowControl: None"));
    EXPECT_EQ(windowState(), kOpenMode1);

    Form1->Button_Connect->click();
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_EQ(windowState(), kClosedAgain);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(PtyConnection, SendButtonsFollowModeAndConnection) {
    // The steps build on each other: each starts from the state the one before left, so they can't
    // be reordered or run singly. Index 0 turns the buttons on while the port is open and index 1
    // turns them off. Index -1 changes nothing: after mode 1 they stay on, but a port opened with
    // no mode keeps them off as they were while closed.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool sendEnabled;
    } steps[] = {
        {"closed, mode 1", [] { FormOpt->RG_TX_Mode->setItemIndex(0); }, false},
        {"closed, mode 2", [] { FormOpt->RG_TX_Mode->setItemIndex(1); }, false},
        {"open in mode 2", [] { Form1->Button_Connect->click(); }, false},
        {"open, mode 1", [] { FormOpt->RG_TX_Mode->setItemIndex(0); }, true},
        {"open, mode 2", [] { FormOpt->RG_TX_Mode->setItemIndex(1); }, false},
        {"open, mode 1 again", [] { FormOpt->RG_TX_Mode->setItemIndex(0); }, true},
        {"open, no mode", [] { FormOpt->RG_TX_Mode->setItemIndex(-1); }, true},
        {"closed", [] { Form1->Button_Connect->click(); }, false},
        {"closed, mode 1", [] { FormOpt->RG_TX_Mode->setItemIndex(0); }, false},
        {"closed, no mode", [] { FormOpt->RG_TX_Mode->setItemIndex(-1); }, false},
        {"open with no mode", [] { Form1->Button_Connect->click(); }, false},
        {"open, mode 1 once more", [] { FormOpt->RG_TX_Mode->setItemIndex(0); }, true},
        {"reopened in mode 1", [] { Form1->Button_Connect->click(), Form1->Button_Connect->click(); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(Form1->ButtonNumberSenden->isEnabled(), s.sendEnabled);
        EXPECT_EQ(Form1->ButtonASCIISenden->isEnabled(), s.sendEnabled);
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
}

// After Connect the focus is where the user goes on: the ASCII field to type
// into when a transmit mode is set, else the display to read.
TEST_F(PtyConnection, ConnectPutsTheFocusWhereTheUserGoesOn) {
    struct Case {
        int txMode;
        bool toAsciiField;
    } cases[] = {{0, true}, {1, true}, {-1, false}};
    // QApplication::focusWidget() is null unless the application has the active window, so the
    // window must be active before the focus can be checked.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.txMode);
        FormOpt->RG_TX_Mode->setItemIndex(c.txMode);
        // Focus starts on the button in each round, so a target focused in an earlier round can't
        // pass for the move Connect has to make.
        Form1->Button_Connect->setFocus();
        Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join(QLatin1Char('|')).toStdString();
        QWidget* expected = c.toAsciiField ? static_cast<QWidget*>(Form1->LE_ASCII)
                                            : static_cast<QWidget*>(Form1->RE_ASCII_Dec_Hex);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        Form1->Button_Connect->click();
        // Fatal, because the button toggles: with the port still open the next round's click would
        // close it instead of connecting.
        ASSERT_FALSE(Form1->ComPort.Connected());
    }
}

TEST_F(PtyConnection, ClosingTheWindowClosesThePortFirst) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    // One signal is expected: closing the window and closing the port together must not report the
    // end of the connection twice.
    QSignalSpy closes(&Form1->ComPort, &TComPort::OnAfterClose);
    EXPECT_TRUE(Form1->close());
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_EQ(Form1->Button_Connect->text(), QStringLiteral("Connect"));
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), QColor(0, 128, 0));
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), QColor(0, 128, 0));
}

class FailedOpen : public FormsFixture {
protected:
    void SetUp() override {
        createForms();
        showMain();
    }
};

TEST_F(FailedOpen, MissingDeviceReportsAndLeavesTheWindowClosedEachTime) {
    // The message checked below names this default port, so a changed default stops the test here
    // rather than in the middle of the text checks.
    ASSERT_EQ(Form1->ComPort.Settings().Port, QStringLiteral("COM3"));
    const WindowState before = windowState();
    // Pressing twice shows that a failed open leaves nothing behind: the second press must try
    // again, add one more message and find the window as before. The texts are not cleared in
    // between, so their number equals press.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        Form1->Button_Connect->click();
        EXPECT_FALSE(Form1->ComPort.Connected());
        ASSERT_EQ(errors_->texts.size(), press);
        EXPECT_EQ(errors_->texts.back(), QStringLiteral("Unable to open com port (Error: 2)"));
        EXPECT_TRUE(errors_->informative.back().startsWith(
            QStringLiteral("/dev/COM3: No such file or directory.\nThe port does not exist")))
            << errors_->informative.back().toStdString();
        EXPECT_EQ(windowState(), before);
        EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    }
}

// A network port typed without its port number: the box says how to write it.
TEST_F(FailedOpen, NetworkPortWithoutItsNumberIsToldTheForm) {
    struct Case {
        const char* port;
        const char* hint;
    } cases[] = {
        {"rfc2217://host", "rfc2217:// needs a port: rfc2217://HOST:PORT"},
        {"socket://host", "socket:// needs a port: socket://HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        errors_->texts.clear();
        errors_->informative.clear();
        Form1->ComPort.SetPort(QString::fromLatin1(c.port));
        Form1->Button_Connect->click();
        EXPECT_FALSE(Form1->ComPort.Connected());
        ASSERT_EQ(errors_->informative.size(), 1);
        // section with start 1 drops the first line and keeps all that follows, so the hint is
        // compared exactly while the wording before it is left open.
        EXPECT_EQ(errors_->informative[0].section(QLatin1Char('\n'), 1), QString::fromLatin1(c.hint))
            << errors_->informative[0].toStdString();
    }
}

// A device behind a link of the user's own, as a by-id name is: unplugging
// closes the pty's master and removes the link; plugging in again makes a new
// pty and points the link at it.
class PtyReconnect : public FormsFixture {
protected:
    // The link must exist before a test connects, and ComPort gets the link's path, not the pty's.
    // That lets a second pty with another slave path stand in for the same device.
    void SetUp() override {
        ASSERT_TRUE(first_.ok());
        createForms();
        showMain();
        link_ = dir_.filePath(QStringLiteral("board"));
        plugIn(first_);
        Form1->ComPort.SetPort(link_);
        Form1->RG_ASCII_Dec_Hex->setItemIndex(0); // ASCII: the display shows the bytes as sent
        FormOpt->RG_TX_Mode->setItemIndex(0);
    }
    // Builds the link under a temporary name and renames it over link_. The rename replaces an old
    // link in one step, whereas QFile::link does not overwrite an existing name; a window polling
    // the path sees either no device or a complete link.
    void plugIn(PtyPair& pty) {
        const QString tmp = link_ + QStringLiteral(".new");
        QFile::remove(tmp);
        ASSERT_TRUE(QFile::link(pty.slavePath(), tmp));
        ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(link_).constData()), 0);
    }
    // Closing the master makes reads on the open slave fail, which the window reports as error 5.
    // Taking the link away makes later tries fail with "No such file or directory" until plugIn
    // puts it back.
    void unplug(PtyPair& pty) {
        pty.closeMaster();
        QFile::remove(link_);
    }
    // Waiting for the bytes to show proves that reading works before a test pulls the device. It
    // writes to first_ and compares the whole display, so it suits a first connection with an
    // empty display.
    void connectAndReceive(const char* bytes) {
        Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(first_.writeAll(bytes));
        ASSERT_TRUE(waitUntil([&] { return Form1->RE_ASCII_Dec_Hex->text() == QString::fromUtf8(bytes); }));
    }
    QString lostText() const {
        return QStringLiteral("  Lost %1 (Input/output error): waiting for it to return...").arg(link_);
    }

    PtyPair first_;
    QString link_;
};

TEST_F(PtyReconnect, VanishedDeviceIsAwaitedAndReopenedWhenItsLinkReturns) {
    ASSERT_TRUE(FormOpt->CB_Reconnect->isChecked());
    connectAndReceive("before|");
    unplug(first_);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(windowState(), kClosedAgain) << "the close events ran";
    EXPECT_EQ(Form1->StatusBar1->panelText(), lostText());
    EXPECT_EQ(Form1->LE_Error->text(), QStringLiteral("ReadFile function failed (Error: 5)"));
    EXPECT_TRUE(errors_->texts.isEmpty()) << "no box: " << errors_->texts.join(QLatin1Char('|')).toStdString();

    // A different pty behind the same link: the reopening must follow the link again rather than
    // hold on to the old slave.
    PtyPair second;
    ASSERT_TRUE(second.ok());
    plugIn(second);
    ASSERT_TRUE(waitUntil([] { return Form1->ComPort.Connected(); }));
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_EQ(windowState(), kOpenMode1) << "as after a user's Connect";
    EXPECT_EQ(Form1->StatusBar1->panelText(), connectionSummary(Form1->ComPort.Settings()));
    ASSERT_TRUE(second.writeAll("after"));
    ASSERT_TRUE(waitUntil([] { return Form1->RE_ASCII_Dec_Hex->text() == QStringLiteral("before|after"); }))
        << Form1->RE_ASCII_Dec_Hex->text().toStdString();
    // Seven bytes of "before|" and five of "after": the count goes on across the reconnect instead
    // of starting over.
    EXPECT_EQ(Form1->RxCount, 12);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(PtyReconnect, ADeviceThatVanishesInTheMiddleOfAFloodIsAlwaysReported) {
    // Dec mode takes a flood in time-boxed slices, so the device goes while a
    // slice is being shown and bytes still wait: the loss must come through
    // all the same, after every byte that came before it, with the option on
    // (the window waits for the device) and off (the box).
    // QUORVEL_VANISH_MIB and QUORVEL_VANISH_CYCLES set a longer run by hand.
    const int mib = qEnvironmentVariableIntValue("QUORVEL_VANISH_MIB");
    // Unset, zero, negative or unreadable values fall back to 16, giving 16 << 20 = 16777216
    // bytes. The cast to size_t comes before the shift, so 2048 and more don't overflow an int.
    const std::size_t kFlood = std::size_t(mib > 0 ? mib : 16) << 20;
    const std::string flood(kFlood, '\x5A');
    Form1->RG_ASCII_Dec_Hex->setItemIndex(1);
    // Held by pointer because each cycle uses its pty up by closing the master and then needs a
    // new one.
    auto pty = std::make_unique<PtyPair>();
    for (const bool reconnect : {true, false}) {
        FormOpt->CB_Reconnect->setChecked(reconnect);
        const int cycles = qEnvironmentVariableIntValue("QUORVEL_VANISH_CYCLES");
        for (int cycle = 0; cycle < (cycles > 0 ? cycles : 4); ++cycle) {
            SCOPED_TRACE(testing::Message() << "reconnect " << reconnect << ", cycle " << cycle);
            ASSERT_TRUE(pty->ok());
            plugIn(*pty);
            // With the option off the wait below ends on the first message, so one left from an
            // earlier cycle would end it at once.
            errors_->texts.clear();
            // RxCount is measured against a single flood, so the count of an earlier cycle must be
            // gone.
            Form1->ButtonLoeschen->click();
            Form1->Button_Connect->click();
            ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join(QLatin1Char('|')).toStdString();
            // The board floods, then is unplugged at once.
            std::atomic<bool> written{false};
            // Writing needs a thread of its own: a pty holds only a little, so writeAll can't
            // finish unless this thread keeps running the event loop that reads. The master closes
            // right after the write returns, while bytes may still wait to be shown.
            std::thread board([&] {
                written = pty->writeAll(flood, 60000);
                pty->closeMaster();
            });
            const bool reported = waitUntil(
                [&] { return reconnect ? Form1->WaitingForPort() : !errors_->texts.isEmpty(); }, 60000);
            // Joined before the next ASSERT: a failed one returns from the test, and destroying a
            // thread that is still joinable ends the program.
            board.join();
            ASSERT_TRUE(written);
            ASSERT_TRUE(reported) << "still connected: " << Form1->ComPort.Connected();
            EXPECT_FALSE(Form1->ComPort.Connected());
            // A pty's hangup drops what its buffers still held (a few KiB at most).
            EXPECT_LE(Form1->RxCount, static_cast<decltype(Form1->RxCount)>(kFlood));
            // For 16 MiB the count must lie between 16711680 and 16777216. The allowance of 65536
            // covers the bytes lost at the hangup; the upper bound catches bytes counted twice.
            EXPECT_GE(Form1->RxCount, static_cast<decltype(Form1->RxCount)>(kFlood - 65536));
            if (!reconnect)
                EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("ReadFile function failed (Error: 5)")});
            // Ends this cycle's wait, so the next cycle starts from a plainly closed window and no
            // retry mixes with its Connect.
            Form1->StopWaitingForPort();
            pty = std::make_unique<PtyPair>();
        }
    }
}

TEST_F(PtyReconnect, OptionOffKeepsTheBox) {
    FormOpt->CB_Reconnect->setChecked(false);
    connectAndReceive("x");
    unplug(first_);
    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("ReadFile function failed (Error: 5)")});
    EXPECT_TRUE(errors_->informative.front().startsWith(link_ + QStringLiteral(": Input/output error.")))
        << errors_->informative.front().toStdString();
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_EQ(windowState(), kClosedAgain);
}

TEST_F(PtyReconnect, ConnectWhileWaitingStopsWaitingAndTriesAtOnce) {
    connectAndReceive("x");
    unplug(first_);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));

    // Still away: the press fails as any Connect does, and waiting is over.
    Form1->Button_Connect->click();
    // Checked with no wait in between: the click itself ends the waiting, even though its open
    // fails.
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("Unable to open com port (Error: 2)")});
    EXPECT_TRUE(errors_->informative.front().startsWith(link_ + QStringLiteral(": No such file or directory.")));
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);

    // Back, and a press before the next try connects at once.
    PtyPair second;
    ASSERT_TRUE(second.ok());
    plugIn(second);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    second.closeMaster();
    QFile::remove(link_);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    PtyPair third;
    ASSERT_TRUE(third.ok());
    // From here to the click nothing may run the event loop, or a timer try could open the port
    // first and the click would close it.
    plugIn(third);
    Form1->Button_Connect->click(); // no event loop ran: the timer has not tried yet
    EXPECT_TRUE(Form1->ComPort.Connected());
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_EQ(errors_->texts.size(), 1);
}

TEST_F(PtyReconnect, SwitchingTheOptionOffWhileWaitingGivesThePortUp) {
    connectAndReceive("x");
    unplug(first_);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    FormOpt->CB_Reconnect->setChecked(false);
    // The option acts at once, without a turn of the event loop, and the status bar falls back to
    // the closed text.
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_EQ(Form1->LE_Error->text(), QStringLiteral("ReadFile function failed (Error: 5)")) << "kept";
}

using ScriptedConnection = ScriptedFormsFixture;

// Settings carry over from case to case in the one ComPort, so each setUp puts its flow control in
// place first; speed and framing stay at the defaults until the last case. The modem boxes are off
// only under hardware flow control, and closing the port turns them on again there too.
TEST_F(ScriptedConnection, SummaryAndModemBoxesPerFlowControl) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        const char* summaryTail; // after the port name
        bool modemBoxes;
    } cases[] = {
        {"hardware", [] { Form1->ComPort.SetFlowControl(fcHardware); },
         " - 9600Bd  |  Data: 8  -  Parity: None  -  Stop: 1  |  FlowControl: Hardware", false},
        {"software", [] { Form1->ComPort.SetFlowControl(fcSoftware); },
         " - 9600Bd  |  Data: 8  -  Parity: None  -  Stop: 1  |  FlowControl: Software", true},
        {"RTS box ticked with none",
         [] {
             Form1->ComPort.SetFlowControl(fcNone);
             // Flipped rather than set: a tick equal to the present state would change nothing,
             // and it is the change that turns None into Custom.
             Form1->CheckBoxRTS->setChecked(!Form1->CheckBoxRTS->isChecked());
         },
         " - 9600Bd  |  Data: 8  -  Parity: None  -  Stop: 1  |  FlowControl: Custom", true},
        {"custom speed and other line settings",
         [] {
             // Takes back the Custom left by the case before, so the summary ends in None.
             Form1->ComPort.SetFlowControl(fcNone);
             Form1->ComPort.SetBaudRate(brCustom);
             Form1->ComPort.SetCustomBaudRate(12345);
             Form1->ComPort.SetDataBits(dbSeven);
             Form1->ComPort.SetParity(prEven);
             Form1->ComPort.SetStopBits(sbTwoStopBits);
         },
         " - 12345Bd  |  Data: 7  -  Parity: Even  -  Stop: 2  |  FlowControl: None", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Form1->StatusBar1->panelText(),
                  QStringLiteral(" Connected to:  ttyUSB0") + QString::fromUtf8(c.summaryTail));
        EXPECT_EQ(Form1->CheckBoxRTS->isEnabled(), c.modemBoxes);
        EXPECT_EQ(Form1->CheckBoxDTR->isEnabled(), c.modemBoxes);
        Form1->Button_Connect->click();
        ASSERT_FALSE(Form1->ComPort.Connected());
        EXPECT_TRUE(Form1->CheckBoxRTS->isEnabled());
        EXPECT_TRUE(Form1->CheckBoxDTR->isEnabled());
    }
}

TEST_F(ScriptedConnection, SummaryPiecesForTheTextsExample) {
    PortSettings s;
    s.FlowControl.SetFlowControl(fcHardware);
    EXPECT_EQ(connectionSummary(s),
              QStringLiteral(" Connected to:  COM3 - 9600Bd  |  Data: 8  -  Parity: None  -  "
                             "Stop: 1  |  FlowControl: Hardware"));
}

// A set of flags yields one text, the last that applies in the order frame, overrun, parity:
// ceFrame | ceOverrun gives "buffer overrun", and adding ceRxParity gives "parity error". Flags
// without a text leave the field as it was, which the last two rows show by starting from a filled
// one.
TEST_F(ScriptedConnection, LineErrorTextsLastOfTheOrderWinsAndQueuesAreCleared) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    struct Case {
        TComErrors errors;
        const char* before;
        const char* after;
    } cases[] = {
        {ceFrame, "", "framing error"},
        {ceOverrun, "", "buffer overrun"},
        {ceRxParity, "", "parity error"},
        {ceFrame | ceOverrun, "", "buffer overrun"},
        {ceFrame | ceRxParity, "", "parity error"},
        {ceFrame | ceOverrun | ceRxParity, "", "parity error"},
        {ceBreak, "framing error", "framing error"},
        {ceIO | ceMode | ceRxOver | ceTxFull, "parity error", "parity error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        Form1->LE_Error->setText(QString::fromUtf8(c.before));
        // The script's list grows over the whole test, so mid() cuts out what this call added. It
        // must be the single entry "io", also for flags that set no text.
        const int purgesBefore = static_cast<int>(script_->purges().size());
        Form1->ComPortError(c.errors);
        EXPECT_EQ(Form1->LE_Error->text(), QString::fromUtf8(c.after));
        EXPECT_EQ(script_->purges().mid(purgesBefore), QStringList{QStringLiteral("io")});
    }
}

TEST_F(ScriptedConnection, LineErrorFromTheLineReachesTheFieldAndSurvivesReconnect) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->inject({"", {}, {}, ceFrame | ceOverrun, {}});
    ASSERT_TRUE(waitUntil([] { return Form1->LE_Error->text() == QStringLiteral("buffer overrun"); }));
    // Two clicks close and reopen the port. Neither may clear the field, which keeps its text
    // although it is disabled.
    Form1->Button_Connect->click();
    Form1->Button_Connect->click();
    EXPECT_EQ(Form1->LE_Error->text(), QStringLiteral("buffer overrun"));
    EXPECT_FALSE(Form1->LE_Error->isEnabled());
}

TEST_F(ScriptedConnection, ModemIndicatorsFollowTheLinesAndTurnGreenAtClose) {
    const QColor green(0, 128, 0), red(255, 0, 0);
    // Set before opening, so the colours checked right after Connect come from reading the lines
    // at open and not from a later change.
    script_->presetLines(true, false);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), red) << "present state at open";
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), green);
    script_->setDsr(true);
    ASSERT_TRUE(waitUntil([&] { return Form1->ShapeDSR->brushColor() == red; }));
    script_->setCts(false);
    ASSERT_TRUE(waitUntil([&] { return Form1->ShapeCTS->brushColor() == green; }));
    // CTS is already green by now; DSR is still red, so it is the one that shows closing resets
    // the colours.
    Form1->Button_Connect->click();
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), green);
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), green);
}

TEST_F(ScriptedConnection, ModemBoxesFlipTheirModes) {
    struct Step {
        kit::CheckBox* box;
        TRTSFlowControl rts;
        TDTRFlowControl dtr;
    };
    // Hardware flow control puts RTS on handshake, which is neither enable nor disable, so the
    // first click has a case of its own: it goes to disable, the next one to enable.
    Form1->ComPort.SetFlowControl(fcHardware);
    ASSERT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsHandshake);
    // Each row gives both modes after one more click on the same settings, so the order matters; a
    // click may move only its own line.
    const Step steps[] = {
        {Form1->CheckBoxRTS, rtsDisable, dtrEnable}, // handshake flips to off
        {Form1->CheckBoxRTS, rtsEnable, dtrEnable},  {Form1->CheckBoxDTR, rtsEnable, dtrDisable},
        {Form1->CheckBoxDTR, rtsEnable, dtrEnable},  {Form1->CheckBoxRTS, rtsDisable, dtrEnable},
    };
    for (const Step& s : steps) {
        s.box->click();
        EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, s.rts);
        EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlDTR, s.dtr);
    }
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.FlowControl(), fcCustom) << "never back to hardware";
}

TEST_F(ScriptedConnection, VanishedDeviceIsReportedOnceAndTheWindowIsClosed) {
    FormOpt->CB_Reconnect->setChecked(false);
    FormOpt->RG_TX_Mode->setItemIndex(0);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->vanish(5);
    // Two waits, as the port can be closed before the message is out; checking the texts after the
    // first alone could find them empty.
    ASSERT_TRUE(waitUntil([] { return !Form1->ComPort.Connected(); }));
    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("ReadFile function failed (Error: 5)")});
    EXPECT_EQ(errors_->informative.front(),
              QStringLiteral("/dev/ttyUSB0: Input/output error.\n"
                             "The device stopped answering: it was unplugged, or its driver failed."));
    EXPECT_EQ(windowState(), kClosedAgain);
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_FALSE(Form1->WaitingForPort());
}

TEST_F(ScriptedConnection, ReconnectedPortNeverGetsTheOldConnectionsFailureReport) {
    ASSERT_TRUE(FormOpt->CB_Reconnect->isChecked()) << "on by default";
    FormOpt->RG_TX_Mode->setItemIndex(0);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    QStringList events;
    // Declared after events, so it is destroyed first and no lambda can be called with the list
    // gone.
    QObject listening; // the connections end with the test
    QObject::connect(&Form1->ComPort, &TComPort::OnAfterClose, &listening, [&] { events << "close"; });
    QObject::connect(&Form1->ComPort, &TComPort::OnAfterOpen, &listening, [&] { events << "open"; });
    QObject::connect(&Form1->ComPort, &TComPort::OnPortFailure, &listening, [&](const QString&) {
        // Records whether the port was already open again when the report came, the mix-up this
        // test is there to exclude.
        events << (Form1->ComPort.Connected() ? "failure-while-open" : "failure");
    });
    script_->vanish(5);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    script_->reappear();
    ASSERT_TRUE(waitUntil([] { return Form1->ComPort.Connected() && !Form1->WaitingForPort(); }))
        << Form1->StatusBar1->panelText().toStdString();
    // The failure belongs to the connection that ended: it comes before the
    // next open, and no box reaches the new connection.
    EXPECT_EQ(events, (QStringList{"close", "failure", "open"}));
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(windowState(), kOpenMode1);
    EXPECT_EQ(Form1->LE_Error->text(), QStringLiteral("ReadFile function failed (Error: 5)"));
    EXPECT_TRUE(Form1->StatusBar1->panelText().startsWith(QStringLiteral(" Connected to:  ttyUSB0")));
}

TEST_F(ScriptedConnection, WhileWaitingFailedTriesAreSilentAndSettingsStayAsTheyWere) {
    Form1->ComPort.SetBaudRate(brCustom);
    Form1->ComPort.SetCustomBaudRate(921600);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    const auto configsBefore = script_->configurations().size();
    script_->vanish(5);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    // Counted from the start of the waiting, so the opening by Connect isn't taken for a retry.
    const auto triesBefore = script_->openedPaths().size();
    // A few silent tries while the device is away: no box, still waiting.
    ASSERT_TRUE(waitUntil([&] { return script_->openedPaths().size() >= triesBefore + 2; }));
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Form1->WaitingForPort());
    EXPECT_EQ(Form1->StatusBar1->panelText(),
              QStringLiteral("  Lost ttyUSB0 (Input/output error): waiting for it to return..."));
    script_->reappear();
    ASSERT_TRUE(waitUntil([] { return Form1->ComPort.Connected(); }));
    // Makes sure that back() below is the entry of the reopening; the first open used 921600 too
    // and would pass for it.
    ASSERT_GT(script_->configurations().size(), configsBefore);
    EXPECT_EQ(script_->configurations().back().speed, 921600) << "opened with the same settings";
}

TEST_F(ScriptedConnection, SetupDialogWhileWaitingNeverOpensBehindItAndAnotherPortEndsTheWait) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->vanish(5);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    // The device is back before the dialog opens and no event loop runs in between, so a retry
    // made during the dialog would succeed and show.
    script_->reappear();
    // The steps share one wait: Cancel and the unchanged port keep it going, and the other port
    // ends it, so that one must come last.
    struct Step {
        const char* port; // typed into the dialog; nullptr: Cancel
        bool waitingAfter;
    } steps[] = {{nullptr, true}, {"ttyUSB0", true}, {"ttyUSB1", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.port ? step.port : "Cancel");
        const auto triesBefore = script_->openedPaths().size();
        bool openWhileShown = false;
        // Runs while the click on ButtonPort below is held up by the modal dialog, so all that
        // concerns the open dialog has to happen in here, its closing by one of the two buttons
        // included.
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TComSetupFrm*>(modal);
            if (dialog == nullptr)
                return false;
            // Two tries come due while the dialog is up: the device is back, yet nothing opens.
            QSignalSpy ticks(Form1->Reconnect->findChild<QTimer*>(QStringLiteral("ReconnectTimer")),
                             &QTimer::timeout);
            if (!waitUntil([&] { return ticks.count() >= 2; }))
                return false;
            // Taken before the dialog is answered, as a retry may go ahead once it is closed.
            // openedPaths also grows on failed tries, so a mere attempt is noticed too.
            openWhileShown = Form1->ComPort.Connected() || script_->openedPaths().size() != triesBefore;
            if (step.port != nullptr)
                dialog->Combo1->setEditText(QString::fromUtf8(step.port));
            (step.port ? dialog->Button1 : dialog->Button2)->click();
            return true;
        });
        Form1->ButtonPort->click();
        // Without this a dialog that never appeared would leave openWhileShown false and pass that
        // check.
        ASSERT_TRUE(driver.done());
        EXPECT_FALSE(openWhileShown);
        EXPECT_EQ(Form1->WaitingForPort(), step.waitingAfter);
    }
    EXPECT_EQ(Form1->StatusBar1->panelText(), kClosedText);
    EXPECT_FALSE(Form1->ComPort.Connected());
}

TEST_F(ScriptedConnection, RefusedSettingsAtOpenLeaveTheWindowClosed) {
    // The device can be opened, but setting it up fails with 22 until the failure is set back to
    // 0.
    script_->setFailure(DeviceScript::Op::Configure, 22);
    // Compared with the state before the press and not with kClosedAgain: a refused open must not
    // count as a connection that ended.
    const WindowState before = windowState();
    Form1->Button_Connect->click();
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("SetCommState function failed (Error: 22)")});
    EXPECT_EQ(windowState(), before);
    script_->setFailure(DeviceScript::Op::Configure, 0);
    Form1->Button_Connect->click();
    EXPECT_TRUE(Form1->ComPort.Connected()) << "the next press tries again";
}

} // namespace
} // namespace quorvel::test
