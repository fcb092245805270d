// The RTS and DTR boxes flip their lines' modes (at once while open, held for
// the next open while closed) and the CTS/DSR indicators follow the lines.

#include "UiTestSupport.h"

#include "ScriptedDevice.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

namespace quorvel::test {
namespace {

// Green stands for a line that is off or has not reported, red for one that is on.
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

const TComFlowControl& flow() {
    return Form1->ComPort.Settings().FlowControl;
}

// Takes everything from the last "FlowControl: " to the end of the panel. If the label is absent,
// lastIndexOf gives -1 and mid returns the whole text, so a failed comparison shows the full bar.
QString summaryFlowPiece() {
    const QString text = Form1->StatusBar1->panelText();
    return text.mid(text.lastIndexOf(QStringLiteral("FlowControl: ")));
}

using ScriptedModem = ScriptedFormsFixture;

// Each row starts from a preset (or hand-set modes), clicks one box and
// checks the modes, the preset and what the status bar shows at the next open.
TEST_F(ScriptedModem, AFlipFromEachStartingModeAndPreset) {
    // A click turns a disabled line to enable and any other mode, be it enable, handshake or
    // toggle, to disable. The summary follows more than these two modes: rtsDisable with dtrEnable
    // reads Custom when reached from fcHardware but None when reached from fcNone.
    struct Case {
        const char* what;
        TFlowControl preset;
        std::optional<TRTSFlowControl> rtsBefore; // set by hand after the preset
        std::optional<TDTRFlowControl> dtrBefore;
        bool clickRts; // else DTR
        TRTSFlowControl rtsAfter;
        TDTRFlowControl dtrAfter;
        const char* summary;
    } cases[] = {
        {"none, RTS", fcNone, {}, {}, true, rtsEnable, dtrEnable, "FlowControl: Custom"},
        {"none, DTR", fcNone, {}, {}, false, rtsDisable, dtrDisable, "FlowControl: None"},
        {"software, RTS", fcSoftware, {}, {}, true, rtsEnable, dtrEnable, "FlowControl: Custom"},
        {"hardware, RTS", fcHardware, {}, {}, true, rtsDisable, dtrEnable, "FlowControl: Custom"},
        {"hardware, DTR", fcHardware, {}, {}, false, rtsHandshake, dtrDisable, "FlowControl: Hardware"},
        {"toggle, RTS", fcNone, rtsToggle, {}, true, rtsDisable, dtrEnable, "FlowControl: None"},
        {"enable, RTS", fcNone, rtsEnable, {}, true, rtsDisable, dtrEnable, "FlowControl: None"},
        {"dtr handshake", fcNone, {}, dtrHandshake, false, rtsDisable, dtrDisable, "FlowControl: None"},
        {"dtr off", fcNone, {}, dtrDisable, false, rtsDisable, dtrEnable, "FlowControl: None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one form, so each starts by undoing the one before. The second row leaves
        // DTR disabled, for example, while the third expects it enabled.
        Form1->ComPort.SetFlowControl(c.preset);
        Form1->ComPort.SetControlDTR(dtrEnable);
        // Set after the preset, because a preset chooses an RTS mode of its own: fcHardware gives
        // rtsHandshake, as the hardware, DTR row shows.
        if (c.rtsBefore)
            Form1->ComPort.SetControlRTS(*c.rtsBefore);
        if (c.dtrBefore)
            Form1->ComPort.SetControlDTR(*c.dtrBefore);
        (c.clickRts ? Form1->CheckBoxRTS : Form1->CheckBoxDTR)->click();
        EXPECT_EQ(flow().ControlRTS, c.rtsAfter);
        EXPECT_EQ(flow().ControlDTR, c.dtrAfter);

        Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected());
        EXPECT_EQ(summaryFlowPiece(), QLatin1String(c.summary));
        EXPECT_EQ(script_->configurations().back().flow, flow()) << "the modes reach the line at open";
        // Judged from the modes after the flip, not from the row's preset. Only the hardware, DTR
        // row still counts as hardware here, so only there are the boxes locked while the port is
        // open.
        const bool hardware = flow().FlowControl() == fcHardware;
        EXPECT_EQ(Form1->CheckBoxRTS->isEnabled(), !hardware);
        EXPECT_EQ(Form1->CheckBoxDTR->isEnabled(), !hardware);
        // Closes the port, so that the next row flips while closed. The boxes have to be usable
        // again by then, since click() does nothing on a disabled button.
        Form1->Button_Connect->click();
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(ScriptedModem, AFlipWhileOpenReachesTheLineAtOnce) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    // Opening applies configurations of its own, so the flips are counted from here: each one must
    // add exactly one.
    const std::size_t applied = script_->configurations().size();
    Form1->CheckBoxDTR->click();
    ASSERT_EQ(script_->configurations().size(), applied + 1);
    EXPECT_EQ(script_->configurations().back().flow.ControlDTR, dtrDisable);
    Form1->CheckBoxRTS->click();
    ASSERT_EQ(script_->configurations().size(), applied + 2);
    EXPECT_EQ(script_->configurations().back().flow.ControlRTS, rtsEnable);
}

TEST_F(ScriptedModem, ARefusedConfigurationWhileOpenIsReportedAndTheModeStays) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    // Set only after the open has succeeded, so that just the flip is refused. EIO is 5 on Linux,
    // which is the number in the message.
    script_->setFailure(DeviceScript::Op::Configure, EIO);
    Form1->CheckBoxRTS->click();
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("SetCommState function failed (Error: 5)")});
    EXPECT_TRUE(Form1->CheckBoxRTS->isChecked());
    EXPECT_EQ(flow().ControlRTS, rtsEnable) << "the new mode stays set";
    EXPECT_TRUE(Form1->ComPort.Connected());

    script_->setFailure(DeviceScript::Op::Configure, 0);
    // The first click closes the port and the second opens it again, now with the failure lifted.
    Form1->Button_Connect->click();
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    EXPECT_EQ(script_->configurations().back().flow.ControlRTS, rtsEnable)
        << "applied again at the next open";
}

TEST_F(ScriptedModem, ANetworkPortsRefusalComesInTheSameBoxWithoutHoldingTheWindow) {
    // A port whose configure waits for a server: the flip returns at once and
    // the refusal, when it comes, is shown as a refused flip on a device is.
    script_->setConfigureWaits(true);
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->setFailure(DeviceScript::Op::Configure, EIO);
    Form1->CheckBoxRTS->click();
    // Checked before any waiting: the mode is already set when the click returns, whatever the
    // answer turns out to be.
    EXPECT_EQ(flow().ControlRTS, rtsEnable) << "the new mode stays set";
    // The refusal comes after the click has returned, so the message has to be waited for and not
    // read at once.
    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("SetCommState function failed (Error: 5)")});
    // The refused configuration is recorded too, which shows that the new mode was really sent.
    EXPECT_EQ(script_->configurations().back().flow.ControlRTS, rtsEnable);
    EXPECT_TRUE(Form1->CheckBoxRTS->isChecked());
    EXPECT_TRUE(Form1->ComPort.Connected());
}

TEST_F(ScriptedModem, IndicatorsShowBothLinesChangingTogetherAndGoGreenAtClose) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), kGreen);
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), kGreen);

    QStringList order;
    // Both handlers leave out the new state and note only which line reported, so the list checks
    // the order and the number of reports while the colours check the values.
    QObject::connect(&Form1->ComPort, &TComPort::OnCTSChange, Form1, [&](bool) { order << "CTS"; });
    QObject::connect(&Form1->ComPort, &TComPort::OnDSRChange, Form1, [&](bool) { order << "DSR"; });
    script_->inject({{}, true, true, 0, {}});
    // DSR is reported after CTS, so once its indicator is red the CTS one must have changed
    // already and can be checked without a wait.
    ASSERT_TRUE(waitUntil([] { return Form1->ShapeDSR->brushColor() == kRed; }));
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), kRed);
    EXPECT_EQ(order, (QStringList{"CTS", "DSR"}));

    // Closing while both lines are on has to report each of them once more, which adds the second
    // CTS and DSR to the list.
    Form1->Button_Connect->click();
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), kGreen);
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), kGreen);
    EXPECT_EQ(order, (QStringList{"CTS", "DSR", "CTS", "DSR"})) << "both reported off at close";
}

// A pseudo-terminal has no modem lines: connecting still works, the
// indicators stay green and the boxes still flip the modes.
TEST_F(FormsFixture, PtyWithoutModemLinesConnectsAndTheBoxesStillFlip) {
    // Uses a real terminal pair in place of the scripted device, so the forms are created here and
    // the port is pointed at the slave end before connecting.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    createForms();
    showMain();
    Form1->ComPort.SetPort(pty.slavePath());
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), kGreen);
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), kGreen);

    Form1->CheckBoxRTS->click();
    Form1->CheckBoxDTR->click();
    // RTS starts disabled and DTR enabled, so one click on each box swaps the two.
    EXPECT_EQ(flow().ControlRTS, rtsEnable);
    EXPECT_EQ(flow().ControlDTR, dtrDisable);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();

    // Closes and reopens, because the summary is read as it stands after an open. The enabled RTS
    // carried over from the flip makes it Custom.
    Form1->Button_Connect->click();
    Form1->Button_Connect->click();
    EXPECT_EQ(summaryFlowPiece(), QStringLiteral("FlowControl: Custom"));
}

} // namespace
} // namespace quorvel::test
