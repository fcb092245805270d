// The port setup dialog: selection on opening, OK as one update, Cancel,
// typed ports and rates, the port list from a made-up system.

#include "UiTestSupport.h"

#include <QTest>

#include "ScriptedDevice.h"
#include "ui/ComSetup.h"
#include "ui/Main21.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <unistd.h>

namespace quorvel::test {
namespace {

// The order matters: the tests below use the positions 0, 1 and 2 in this list as expected
// indexes, and an unlisted port is expected to sort ahead of "ttyS0".
const QStringList kPorts{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")};

// The port is matched without regard to case and shown in the list's spelling, so "TTYusb1"
// selects entry 2 and reads "ttyUSB1". An empty port selects nothing, index -1, and adds no entry.
TEST(SetupDialog, OpensWithTheCurrentValuesSelectedWithoutRegardToCase) {
    struct Case {
        const char* port;
        int portIndex;
        const char* shown;
    } cases[] = {{"ttyUSB0", 1, "ttyUSB0"},
                 {"TTYusb1", 2, "ttyUSB1"},
                 {"COM3", 0, "COM3"}, // not listed by the system: joins the list, sorted in
                 {"/dev/pts/3", 0, "/dev/pts/3"},
                 {"", -1, ""}};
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
        EXPECT_EQ(dialog.Combo1->currentText(), QString::fromUtf8(c.shown));
        // Index 0 doubles as the mark of a port that joined the list: "COM3" lands at 0 and makes
        // 3 + 1 = 4 entries, while 1, 2 and -1 leave 3. A row for the listed "ttyS0" would also
        // have index 0 and break this sum.
        EXPECT_EQ(dialog.Combo1->count(), kPorts.size() + (c.portIndex == 0 ? 1 : 0));
        EXPECT_EQ(dialog.Combo2->currentText(), QStringLiteral("115200"));
        EXPECT_EQ(dialog.Combo3->currentText(), QStringLiteral("7"));
        EXPECT_EQ(dialog.Combo4->currentText(), QStringLiteral("1.5"));
        EXPECT_EQ(dialog.Combo5->currentText(), QStringLiteral("Mark"));
        EXPECT_EQ(dialog.Combo6->currentText(), QStringLiteral("Software"));
    }
}

// Builds the dialog from s and reads it straight back with chosen(s), without showing it. The row
// with brCustom and 9600 must not turn into br9600 just because the box shows "9600", and a custom
// speed of 0 has to survive too.
TEST(SetupDialog, OkWithoutChangesKeepsEverythingEvenAnUnlistedPort) {
    struct Case {
        const char* port;
        const char* after;
        TBaudRate rate;
        int32_t custom;
    } cases[] = {
        {"ttyUSB1", "ttyUSB1", brCustom, 31250},
        {"ttyusb1", "ttyUSB1", br115200, 9600}, // the list's spelling, as ever
        {"COM3", "COM3", brCustom, 921600},
        {"/dev/pts/3", "/dev/pts/3", brCustom, 9600}, // shown as "9600", still Custom
        {"~/boards/uno", "~/boards/uno", br9600, 9600},
        {"socket://127.0.0.1:7000", "socket://127.0.0.1:7000", brCustom, 0},
        {"", "", br256000, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        PortSettings s;
        s.Port = QString::fromUtf8(c.port);
        s.BaudRate = c.rate;
        s.CustomBaudRate = c.custom;
        s.Parity = prOdd;
        // This RTS and DTR pair has to come back unchanged, so an untouched flow control box must
        // keep the flags it was opened with.
        s.FlowControl.ControlRTS = rtsToggle;
        s.FlowControl.ControlDTR = dtrDisable;
        TComSetupFrm dialog(s, kPorts);
        PortSettings expected = s;
        expected.Port = QString::fromUtf8(c.after);
        // Compares the whole settings value, so a field that chosen drops or rewrites fails here
        // even if no box shows it. The port's spelling is the one permitted difference.
        EXPECT_EQ(dialog.chosen(s), expected);
    }
}

// Custom hands back the flags the dialog was opened with, while the other three choices replace
// them as a set: None turns rtsEnable into rtsDisable, Hardware into rtsHandshake. DTR is
// dtrDisable before and after in each row, so the differences show in RTS and the three booleans.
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
        // A new dialog for each row, so that each choice starts from the same Custom state and not
        // from the row before.
        TComSetupFrm dialog(s, kPorts);
        ASSERT_EQ(dialog.Combo6->currentText(), QStringLiteral("Custom"));
        dialog.Combo6->setCurrentText(QString::fromUtf8(c.choice));
        EXPECT_EQ(dialog.chosen(s).FlowControl, c.flags);
    }
}

TEST(SetupDialog, EachListWritesTheValueBesideItsText) {
    PortSettings s;
    TComSetupFrm dialog(s, kPorts);
    // Combo1 and Combo2 are editable, and there setCurrentText fills the line edit without moving
    // the current index. The result therefore has to follow the text, not the index.
    dialog.Combo1->setCurrentText(QStringLiteral("ttyUSB0"));
    dialog.Combo2->setCurrentText(QStringLiteral("Custom"));
    dialog.Combo3->setCurrentText(QStringLiteral("5"));
    dialog.Combo4->setCurrentText(QStringLiteral("2"));
    dialog.Combo5->setCurrentText(QStringLiteral("Space"));
    const PortSettings chosen = dialog.chosen(s);
    EXPECT_EQ(chosen.Port, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(chosen.BaudRate, brCustom);
    // The 9600 comes from the default-constructed s. Picking the word "Custom" gives no number, so
    // the speed already stored stays.
    EXPECT_EQ(chosen.CustomBaudRate, 9600) << "Custom keeps the custom speed";
    EXPECT_EQ(chosen.DataBits, dbFive);
    EXPECT_EQ(chosen.StopBits, sbTwoStopBits);
    EXPECT_EQ(chosen.Parity, prSpace);
}

// The text must come through unchanged: the leading space of " ttyUSB0" is kept, "~" is not
// expanded, and an empty box gives an empty port rather than falling back to the "ttyUSB0" it
// opened with.
TEST(SetupDialog, TypedPortIsTakenAsItIs) {
    const char* typed[] = {"/dev/pts/7", "~/boards/uno", "ttyAMA0", "loop://", "socket://192.168.1.20:4001",
                           "rfc2217://localhost:2217", " ttyUSB0", ""};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        PortSettings s;
        s.Port = QStringLiteral("ttyUSB0");
        TComSetupFrm dialog(s, kPorts);
        ASSERT_TRUE(dialog.Combo1->isEditable());
        // Selecting all and pressing Backspace empties the box as a user would. The text then
        // arrives key by key, so any completion the box offers while typing gets its chance to
        // interfere.
        dialog.Combo1->lineEdit()->selectAll();
        QTest::keyClick(dialog.Combo1->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(dialog.Combo1->lineEdit(), QString::fromUtf8(text));
        PortSettings expected = s;
        expected.Port = QString::fromUtf8(text);
        EXPECT_EQ(dialog.chosen(s), expected);
    }
}

// A rate with its own TBaudRate value sets that value and leaves the custom speed alone: "57600"
// gives br57600 and still 31250. Any other number becomes brCustom with that number, as "250000"
// does. Whether the text was typed or picked makes no difference.
TEST(SetupDialog, HighRatesAndTypedRatesBecomeCustomWithTheRate) {
    struct Case {
        const char* what;
        std::function<void(QComboBox*)> edit;
        TBaudRate rate;
        int32_t custom;
    } cases[] = {
        {"a high rate from the list", [](QComboBox* b) { b->setCurrentText(QStringLiteral("921600")); },
         brCustom, 921600},
        {"the highest", [](QComboBox* b) { b->setCurrentIndex(b->count() - 1); }, brCustom, 4000000},
        {"a rate with a text of its own", [](QComboBox* b) { b->setCurrentText(QStringLiteral("57600")); },
         br57600, 31250},
        {"typed, not in the list", [](QComboBox* b) { b->setEditText(QStringLiteral("250000")); }, brCustom,
         250000},
        {"typed, with a text of its own", [](QComboBox* b) { b->setEditText(QStringLiteral("19200")); },
         br19200, 31250},
        {"Custom keeps the custom rate", [](QComboBox* b) { b->setCurrentText(QStringLiteral("Custom")); },
         brCustom, 31250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortSettings s;
        // Differs from each rate the rows enter, so a custom speed that was overwritten by mistake
        // can be told from one that was kept.
        s.CustomBaudRate = 31250;
        TComSetupFrm dialog(s, kPorts);
        ASSERT_TRUE(dialog.Combo2->isEditable());
        c.edit(dialog.Combo2);
        // An empty text from rateProblem means that the rate can be read.
        EXPECT_TRUE(dialog.rateProblem().isEmpty());
        const PortSettings chosen = dialog.chosen(s);
        EXPECT_EQ(chosen.BaudRate, c.rate);
        EXPECT_EQ(chosen.CustomBaudRate, c.custom);
    }
}

// An unlisted rate is shown as text with no entry selected, so 31250 gives index -1; unlike an
// unlisted port, it does not join the list. A custom speed of 0 is no usable rate and shows the
// word "Custom" instead.
TEST(SetupDialog, OpeningOnACustomRateShowsTheRate) {
    struct Case {
        int32_t custom;
        const char* shown;
        bool listed;
    } cases[] = {{921600, "921600", true}, {31250, "31250", false}, {0, "Custom", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PortSettings s;
        s.BaudRate = brCustom;
        s.CustomBaudRate = c.custom;
        TComSetupFrm dialog(s, kPorts);
        EXPECT_EQ(dialog.Combo2->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(dialog.Combo2->currentIndex() >= 0, c.listed);
    }
}

// A made-up /sys and /dev with one USB adapter, its by-id link and a
// built-in UART.
class SetupWithFakeSystem : public ::testing::Test {
protected:
    // Builds the tree in order: directories first, because the files and links need their parents
    // to exist. A port is then reached from sys/class/tty/ttyUSB0 through its device link to the
    // port's directory.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir root(dir_.path());
        roots_.sys = root.filePath("sys");
        roots_.dev = root.filePath("dev");
        // The product and manufacturer files go in this directory, two levels above the port's own
        // (1-1:1.0/ttyUSB0), so a description is found only by climbing from the port. The UART
        // gets no such files, which is why its description is expected to be empty.
        const QString usb = "sys/devices/pci0000:00/usb1/1-1";
        const QString port = usb + "/1-1:1.0/ttyUSB0";
        const QString uart = "sys/devices/platform/serial8250";
        for (const QString& d : {port + "/tty/ttyUSB0", uart + "/tty/ttyS0", QString("sys/class/tty"),
                                 QString("sys/bus/drv"), QString("dev/serial/by-id")})
            ASSERT_TRUE(root.mkpath(d));
        write(usb + "/product", "FT232R USB UART");
        write(usb + "/manufacturer", "FTDI");
        write(uart + "/tty/ttyS0/type", "4");
        for (const QString& parent : {port, uart}) {
            link(root.filePath("sys/bus/drv"), parent + "/driver");
            link(root.filePath(parent), parent + "/tty/" + (parent == port ? "ttyUSB0" : "ttyS0") + "/device");
        }
        link(root.filePath(port + "/tty/ttyUSB0"), "sys/class/tty/ttyUSB0");
        link(root.filePath(uart + "/tty/ttyS0"), "sys/class/tty/ttyS0");
        // The target is relative to the link's own directory and leads to dev/ttyUSB0. No such
        // file is created, so the link dangles and the port list must get the device name from the
        // link itself.
        link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    }
    // The path is relative to the temporary directory. A failed assertion leaves just this helper,
    // but gtest skips the test body after a fatal failure during SetUp. The text reaches the disk
    // when f is destroyed.
    void write(const QString& path, const char* text) {
        QFile f(QDir(dir_.path()).filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Arguments come in the order of symlink. Only name is placed under the temporary directory;
    // target is stored as given, so callers pass an absolute path or one relative to the link.
    void link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), QDir(dir_.path()).filePath(name).toUtf8().constData()),
                  0);
    }
    // Owns the tree and deletes it when the fixture is destroyed; roots_ holds plain paths into
    // it.
    QTemporaryDir dir_;
    SystemRoots roots_;
};

TEST_F(SetupWithFakeSystem, ListShowsSystemPortsStableNamesLoopbackAndWhatEachIs) {
    // The stable name is expected with the real "/dev" prefix although the link was found under
    // the temporary root.
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    PortSettings s;
    s.Port = byId;
    TComSetupFrm dialog(s, availablePorts(roots_));
    QStringList names, descriptions, tips;
    for (int i = 0; i < dialog.Combo1->count(); ++i) {
        names << dialog.Combo1->itemText(i);
        // The description sits in the model's second column and again in the entry's tooltip, so
        // the text in the first column stays the bare name that becomes the port.
        descriptions << dialog.Combo1->model()->index(i, 1).data().toString();
        tips << dialog.Combo1->itemData(i, Qt::ToolTipRole).toString();
    }
    // Four entries in sorted order: "/" comes before "l", and "l" before "t". The port the dialog
    // opens with is already among them and must not be added twice.
    EXPECT_EQ(names, (QStringList{byId, QStringLiteral("loop://"), QStringLiteral("ttyS0"),
                                  QStringLiteral("ttyUSB0")}));
    const QString ftdi = QStringLiteral("FT232R USB UART (FTDI)");
    EXPECT_EQ(descriptions[0], ftdi);
    EXPECT_EQ(descriptions[2], QString()) << "a built-in UART says nothing";
    EXPECT_EQ(descriptions[3], ftdi);
    EXPECT_EQ(tips[0], ftdi);
    EXPECT_EQ(tips[3], ftdi);
    EXPECT_EQ(dialog.Combo1->currentText(), byId) << "the Port stays the plain name";
    EXPECT_EQ(dialog.Combo1->toolTip(), ftdi) << "the box says what the chosen device is";
    dialog.Combo1->setCurrentText(QStringLiteral("ttyS0"));
    // Changing the text has to refresh the box's tooltip; the UART has no description, so the
    // adapter's text must be cleared and not left behind.
    EXPECT_EQ(dialog.Combo1->toolTip(), QString());
    EXPECT_GE(dialog.Combo1->view()->minimumWidth(), dialog.Combo1->width()) << "long names fit the popup";
    EXPECT_EQ(dialog.chosen(s).Port, QStringLiteral("ttyS0"));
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
        // Must exist before ShowSetupDialog, which does not return until the dialog closes. The
        // callback captures by reference, which holds because edit and ok outlive that call. It
        // returns false for any modal widget that is not the setup dialog.
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TComSetupFrm*>(modal);
            if (dialog == nullptr)
                return false;
            edit(dialog);
            (ok ? dialog->Button1 : dialog->Button2)->click();
            return true;
        });
        QList<PortEntry> entries;
        for (const QString& n : kPorts)
            entries.append({n, QString()});
        ShowSetupDialog(Form1->ComPort, entries);
        // Without this check, a dialog that never appeared would let a test such as the Cancel one
        // pass.
        ASSERT_TRUE(driver.done());
    }
};

TEST_F(SetupFromWindow, CancelChangesNothing) {
    Form1->ComPort.SetPort(QStringLiteral("ttyUSB0"));
    // A copy, not a reference, so that it still holds the old values after the dialog has run.
    const PortSettings before = Form1->ComPort.Settings();
    runDialog(
        [](TComSetupFrm* d) {
            // Clears the port selection, so applying any of these three edits would make the
            // comparison below fail.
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
    // Counted after connecting, so that the configuring done on opening the port is left out. Five
    // boxes change below, and together they may add just one.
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
    // An untouched dialog opens on Custom because RTS is enabled, so OK leaves the flag as it is.
    runDialog([](TComSetupFrm*) {}, true);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsEnable) << "Custom keeps the flags";
    runDialog([](TComSetupFrm* d) { d->Combo6->setCurrentText(QStringLiteral("None")); }, true);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsDisable);
    // None changes the flag but not the check box, so the two now disagree. The next step starts
    // from rtsDisable with the box still ticked.
    EXPECT_TRUE(Form1->CheckBoxRTS->isChecked());
    Form1->CheckBoxRTS->setChecked(false);
    EXPECT_EQ(Form1->ComPort.Settings().FlowControl.ControlRTS, rtsEnable) << "RTS on with the box unchecked";
}

TEST_F(SetupFromWindow, PortButtonOpensTheDialogAndOkWithoutChangesKeepsAnUnlistedPort) {
    Form1->ComPort.SetPort(QStringLiteral("/dev/pts/77"));
    // A custom rate equal to a standard one: the box shows "9600", and OK must still give back
    // brCustom.
    Form1->ComPort.SetBaudRate(brCustom);
    Form1->ComPort.SetCustomBaudRate(9600);
    const PortSettings before = Form1->ComPort.Settings();
    // Set up before the click, since the Port button runs the dialog modally and returns after it
    // closes.
    ModalDriver driver([](QWidget* modal) {
        auto* dialog = qobject_cast<TComSetupFrm*>(modal);
        if (dialog == nullptr)
            return false;
        dialog->Button1->click();
        return true;
    });
    Form1->ButtonPort->click();
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(Form1->ComPort.Settings(), before);
}

TEST_F(SetupFromWindow, UnreadableRateIsRefusedAndTheDialogStaysOpen) {
    const PortSettings before = Form1->ComPort.Settings();
    // Gathers what is seen inside the callback, because the dialog's state has to be read while it
    // is open and the checks come after runDialog returns.
    struct Seen {
        QStringList reports;
        bool openAfterBadRate = false;
        bool rateSelected = false;
    } seen;
    runDialog(
        [&](TComSetupFrm* d) {
            // No digits, zero, a negative number and an exponent. "1e6" is refused although its
            // value is 1000000; the same rate written in digits is accepted further down.
            for (const char* bad : {"fast", "0", "-300", "1e6"}) {
                d->Combo2->setEditText(QString::fromUtf8(bad));
                d->Button1->click();
                seen.openAfterBadRate = d->isVisible() && d->result() != QDialog::Accepted;
                // If a bad rate closed the dialog, the remaining edits would mean nothing; the
                // flag stays false and fails the check after runDialog.
                if (!seen.openAfterBadRate)
                    return;
            }
            seen.rateSelected = d->Combo2->lineEdit()->selectedText() == QStringLiteral("1e6");
            // Copied before the final OK, so the list holds one report for each of the four bad
            // texts.
            seen.reports = errors_->texts;
            EXPECT_EQ(Form1->ComPort.Settings(), before) << "nothing applied while open";
            // runDialog presses OK once more after this callback, and that press is the one that
            // applies the rate.
            d->Combo2->setEditText(QStringLiteral("1000000"));
        },
        true);
    EXPECT_TRUE(seen.openAfterBadRate);
    EXPECT_TRUE(seen.rateSelected) << "the bad text is selected for typing over";
    ASSERT_EQ(seen.reports.size(), 4);
    EXPECT_EQ(seen.reports.front(), QStringLiteral("The baud rate \"fast\" is not a whole number greater than 0."));
    EXPECT_EQ(Form1->ComPort.Settings().BaudRate, brCustom);
    EXPECT_EQ(Form1->ComPort.Settings().CustomBaudRate, 1000000);
}

} // namespace
} // namespace quorvel::test
