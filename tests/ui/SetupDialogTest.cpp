// The port setup dialog: selection on opening, OK as one update, Cancel.

#include "UiTestSupport.h"

#include "serial/ScriptedDevice.h"
#include "ui/ComSetup.h"
#include "ui/Main21.h"

#include <QComboBox>
#include <QPushButton>

namespace quorvel::test {
namespace {

const QStringList kPorts{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")};

TEST(SetupDialog, OpensWithTheCurrentValuesSelectedWithoutRegardToCase) {
    struct Case {
        const char* port;
        int portIndex;
    } cases[] = {{"ttyUSB0", 1}, {"TTYusb1", 2}, {"COM3", -1}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        PortSettings s;
        s.Port = QString::fromUtf8(c.port);
        s.BaudRate = br115200;
        s.DataBits = dbSeven;
        s.StopBits = sbOne5StopBits;
        s.Parity = prMark;
        s.FlowControl.SetFlowControl(fcSoftware);
        TComSetupFrm dialog(s, kPorts);
        EXPECT_EQ(dialog.Combo1->currentIndex(), c.portIndex);
        EXPECT_EQ(dialog.Combo2->currentText(), QStringLiteral("115200"));
        EXPECT_EQ(dialog.Combo3->currentText(), QStringLiteral("7"));
        EXPECT_EQ(dialog.Combo4->currentText(), QStringLiteral("1.5"));
        EXPECT_EQ(dialog.Combo5->currentText(), QStringLiteral("Mark"));
        EXPECT_EQ(dialog.Combo6->currentText(), QStringLiteral("Software"));
    }
}

TEST(SetupDialog, OkWithoutChangesKeepsEverythingButAnUnlistedPort) {
    struct Case {
        const char* port;
        const char* after;
    } cases[] = {{"ttyUSB1", "ttyUSB1"}, {"ttyusb1", "ttyUSB1"}, {"COM3", ""}, {"/dev/pts/3", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        PortSettings s;
        s.Port = QString::fromUtf8(c.port);
        s.BaudRate = brCustom;
        s.CustomBaudRate = 31250;
        s.Parity = prOdd;
        s.FlowControl.ControlRTS = rtsToggle;
        s.FlowControl.ControlDTR = dtrDisable;
        TComSetupFrm dialog(s, kPorts);
        PortSettings expected = s;
        expected.Port = QString::fromUtf8(c.after);
        EXPECT_EQ(dialog.chosen(s), expected);
    }
}

TEST(SetupDialog, FlowControlChoiceResetsOrKeepsTheFlags) {
    PortSettings s;
    s.FlowControl.ControlRTS = rtsEnable; // the RTS box was ticked: reads Custom
    s.FlowControl.ControlDTR = dtrDisable;
    struct Case {
        const char* choice;
        TComFlowControl flags;
    } cases[] = {
        {"Custom", s.FlowControl},
        {"None", {rtsDisable, dtrDisable, false, false, false}},
        {"Hardware", {rtsHandshake, dtrDisable, true, false, false}},
        {"Software", {rtsDisable, dtrDisable, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        TComSetupFrm dialog(s, kPorts);
        ASSERT_EQ(dialog.Combo6->currentText(), QStringLiteral("Custom"));
        dialog.Combo6->setCurrentText(QString::fromUtf8(c.choice));
        EXPECT_EQ(dialog.chosen(s).FlowControl, c.flags);
    }
}

TEST(SetupDialog, EachListWritesTheValueBesideItsText) {
    PortSettings s;
    TComSetupFrm dialog(s, kPorts);
    dialog.Combo1->setCurrentText(QStringLiteral("ttyUSB0"));
    dialog.Combo2->setCurrentText(QStringLiteral("Custom"));
    dialog.Combo3->setCurrentText(QStringLiteral("5"));
    dialog.Combo4->setCurrentText(QStringLiteral("2"));
    dialog.Combo5->setCurrentText(QStringLiteral("Space"));
    const PortSettings chosen = dialog.chosen(s);
    EXPECT_EQ(chosen.Port, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(chosen.BaudRate, brCustom);
    EXPECT_EQ(chosen.CustomBaudRate, 9600) << "Custom keeps the custom speed";
    EXPECT_EQ(chosen.DataBits, dbFive);
    EXPECT_EQ(chosen.StopBits, sbTwoStopBits);
    EXPECT_EQ(chosen.Parity, prSpace);
}

// The dialog as the Port button runs it: modal, applied only on OK.
class SetupFromWindow : public FormsFixture {
protected:
    void SetUp() override {
        createForms(std::make_shared<DeviceScript>());
        showMain();
    }

    // Runs the dialog, letting edit change it and pressing OK or Cancel.
    void runDialog(const std::function<void(TComSetupFrm*)>& edit, bool ok) {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TComSetupFrm*>(modal);
            if (dialog == nullptr)
                return false;
            edit(dialog);
            (ok ? dialog->Button1 : dialog->Button2)->click();
            return true;
        });
        ShowSetupDialog(Form1->ComPort, kPorts);
        ASSERT_TRUE(driver.done());
    }
};

TEST_F(SetupFromWindow, CancelChangesNothing) {
    Form1->ComPort.SetPort(QStringLiteral("ttyUSB0"));
    const PortSettings before = Form1->ComPort.Settings();
    runDialog(
        [](TComSetupFrm* d) {
            d->Combo1->setCurrentIndex(-1);
            d->Combo2->setCurrentText(QStringLiteral("300"));
            d->Combo6->setCurrentText(QStringLiteral("Hardware"));
        },
        false);
    EXPECT_EQ(Form1->ComPort.Settings(), before);
}

TEST_F(SetupFromWindow, OkAppliesAllSixAsOneUpdate) {
    Form1->ComPort.SetPort(QStringLiteral("ttyUSB0"));
    Form1->Button_Connect->click(); // open, so each separate change would reconfigure
    ASSERT_TRUE(Form1->ComPort.Connected());
    const auto configsBefore = script_->configurations().size();
    runDialog(
        [](TComSetupFrm* d) {
            d->Combo2->setCurrentText(QStringLiteral("19200"));
            d->Combo3->setCurrentText(QStringLiteral("7"));
            d->Combo4->setCurrentText(QStringLiteral("2"));
            d->Combo5->setCurrentText(QStringLiteral("Even"));
            d->Combo6->setCurrentText(QStringLiteral("Software"));
        },
        true);
    const PortSettings& s = Form1->ComPort.Settings();
    EXPECT_EQ(s.BaudRate, br19200);
    EXPECT_EQ(s.DataBits, dbSeven);
    EXPECT_EQ(s.StopBits, sbTwoStopBits);
    EXPECT_EQ(s.Parity, prEven);
    EXPECT_EQ(s.FlowControl.FlowControl(), fcSoftware);
    EXPECT_EQ(script_->configurations().size(), configsBefore + 1);
}

TEST_F(SetupFromWindow, NoneResetsRtsWhateverTheBoxShowsAndCustomKeepsIt) {
    Form1->CheckBoxRTS->setChecked(true);
    ASSERT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsEnable);
    runDialog([](TComSetupFrm*) {}, true);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsEnable) << "Custom keeps the flags";
    runDialog([](TComSetupFrm* d) { d->Combo6->setCurrentText(QStringLiteral("None")); }, true);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsDisable);
    EXPECT_TRUE(Form1->CheckBoxRTS->isChecked());
    Form1->CheckBoxRTS->setChecked(false);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsEnable) << "RTS on with the box unchecked";
}

TEST_F(SetupFromWindow, PortButtonOpensTheDialogAndOkWithoutChangesEmptiesAnUnlistedPort) {
    ASSERT_EQ(Form1->ComPort.Settings().Port, QStringLiteral("COM3"));
    const QStringList system = serialPortNames();
    ModalDriver driver([](QWidget* modal) {
        auto* dialog = qobject_cast<TComSetupFrm*>(modal);
        if (dialog == nullptr)
            return false;
        dialog->Button1->click();
        return true;
    });
    Form1->ButtonPort->click();
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(Form1->ComPort.Settings().Port, system.contains(QStringLiteral("COM3"), Qt::CaseInsensitive)
                                                  ? QStringLiteral("COM3")
                                                  : QString());
}

} // namespace
} // namespace quorvel::test
