// The settings file as the windows use it: what a start makes of a file, what
// closing writes, and what happens when the file cannot be written.

#include "UiTestSupport.h"
#include "WriteProtection.h"
#include <optional>

#include "ScriptedDevice.h"
#include "settings/IniFile.h"
#include "settings/SettingsPath.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Main21Settings.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/kit/Hints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

// Gives a marker text for a file that cannot be opened, so a comparison with the expected bytes
// tells a missing file from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns void because the ASSERT macros need that. A failed ASSERT in here leaves just this
// helper: the test is marked as failed but runs on, with whatever file is there. The bytes reach
// the disk when f is destroyed at the end, so a start that follows a call reads the complete file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden and system entries are listed too, so that a temporary file left behind by a save shows
// up even if its name starts with a dot. Sorting by name makes the result comparable with a fixed
// list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Everything the load sets, as one comparable value.
struct LoadedState {
    QString port;
    TBaudRate baud;
    // Compared even when a listed rate is set, and then still expected at 9600: the case with
    // BaudRate=19200 and CustomBaudRate=1234 leaves the 1234 in the file but not in this field.
    int32_t customBaud;
    // What the flow control reports for its flags taken together. It becomes fcCustom when a box
    // flips the RTS or DTR mode away from the preset that was loaded, so it can differ from the
    // word in the file.
    TFlowControl preset;
    TRTSFlowControl rtsMode;
    TDTRFlowControl dtrMode;
    QString number, ascii;
    // Index in the display group: 0 ASCII, 1 Dec, 2 Hex, -1 no mode.
    int displayMode;
    bool rtsBox, dtrBox;
    // Index in the transmit group, one below the mode's number in the test names: index 1 is mode
    // 2. -1 means that no mode is selected.
    int txMode;
    bool txCR, txLF, rxCR, rxLF, clearLines;
    // Kept as the field's text, not as a number, so that blanks count: "  7 " and "7" are
    // different states.
    QString maxLines;
    // Whether the field can be edited. It follows clearLines: the limit is open for input once
    // clearing by lines is on.
    bool maxLinesEnabled;
    // The option's box and its effect on the main window, held apart so that a box which is
    // checked without switching the hints on is noticed.
    bool help, hintsOn;
    // Compares member by member, so a new field takes part without a change here. The output
    // operator, loadedState() and firstStart() need it added by hand.
    bool operator==(const LoadedState&) const = default;
};

// Lets a failed EXPECT_EQ print both states as readable text instead of raw bytes. The ASCII text
// is cut to 40 characters with its full length behind it, because one case loads 2047 characters.
std::ostream& operator<<(std::ostream& os, const LoadedState& s) {
    return os << "port=" << s.port.toStdString() << " baud=" << s.baud << " custom=" << s.customBaud
              << " preset=" << s.preset << " rtsMode=" << s.rtsMode << " dtrMode=" << s.dtrMode << " number='"
              << s.number.toStdString() << "' ascii='" << s.ascii.left(40).toStdString() << "' ("
              << s.ascii.size() << " chars) display=" << s.displayMode << " rtsBox=" << s.rtsBox
              << " dtrBox=" << s.dtrBox << " txMode=" << s.txMode << " txCR=" << s.txCR << " txLF=" << s.txLF
              << " rxCR=" << s.rxCR << " rxLF=" << s.rxLF << " clear=" << s.clearLines << " maxLines='"
              << s.maxLines.toStdString() << "' enabled=" << s.maxLinesEnabled << " help=" << s.help
              << " hints=" << s.hintsOn;
}

// Reads the state from the port and the widgets themselves, so the forms must exist. The values
// are matched to the fields by position: two neighbouring bools in the wrong order would still
// compile and compare the wrong things.
LoadedState loadedState() {
    const PortSettings& p = Form1->ComPort.Settings();
    return {p.Port,
            p.BaudRate,
            p.CustomBaudRate,
            p.FlowControl.FlowControl(),
            p.FlowControl.ControlRTS,
            p.FlowControl.ControlDTR,
            Form1->LE_Number->text(),
            Form1->LE_ASCII->text(),
            Form1->RG_ASCII_Dec_Hex->itemIndex(),
            Form1->CheckBoxRTS->isChecked(),
            Form1->CheckBoxDTR->isChecked(),
            FormOpt->RG_TX_Mode->itemIndex(),
            FormOpt->CB_Transmit_CR->isChecked(),
            FormOpt->CB_Transmit_LF->isChecked(),
            FormOpt->CB_Strings_CR->isChecked(),
            FormOpt->CB_Strings_LF->isChecked(),
            FormOpt->CB_Clear_RX_Lines->isChecked(),
            FormOpt->E_max_RX_Lines->text(),
            FormOpt->E_max_RX_Lines->isEnabled(),
            FormOpt->CB_Hilfe->isChecked(),
            kit::showHint(Form1)};
}

// The state of a first start without a file.
LoadedState firstStart() {
    // By position again, in the order of LoadedState. The DTR mode is dtrEnable although the DTR
    // box is off: the boxes flip the mode that is already set rather than mirror it, which the RTS
    // and DTR cases below build on.
    return {"COM3", br9600, 9600,  fcNone, rtsDisable, dtrEnable, "100", "r",   1,     false, false,
            0,      false,  false, false,  false,      false,     "20",  false, false, false};
}

// Takes the state by value, so a case changes its own copy and the shared base stays as it was.
// The change runs at once, which is why a lambda may refer to locals of the caller.
LoadedState with(LoadedState s, const std::function<void(LoadedState&)>& change) {
    change(s);
    return s;
}

// The complete file of a first save in its exact order, compared line by line. CustomBaudRate is
// absent because the rate is a listed one. A new setting needs its line here, and also in the key
// lists of the file cases and in the expected text of the foreign content test.
const QStringList firstRunLines = {
    "[ComPort]",
    "Port=COM3",
    "BaudRate=9600",
    "StopBits=1",
    "DataBits=8",
    "Parity=None",
    "FlowControl=None",
    "[Zahleneingabe]",
    "Ziffer=100",
    "[Texteingabe]",
    "Char=r",
    "[Empfangsanzeige]",
    "Auswahl=1",
    "[RTSOnOff]",
    "RTS=0",
    "[DTROnOff]",
    "DTR=0",
    "[Optionen]",
    "TX-Mode=0",
    "TX_Transmit_CR=0",
    "TX_Transmit_LF=0",
    "RX_CR=0",
    "RX_LF=0",
    "RX_Clear_RX_Lines=0",
    "RX_max_Lines=20",
    "Allgemein_CB_Hilfe=0",
    "Reconnect=1",
    "TextEncoding=0",
    "ANSI_Sequences=1",
    "Keyboard_To_Port=0",
    "Resizable_Main_Window=0",
    "Show_Sent_Data=0",
};

class SettingsWindow : public FormsFixture {
protected:
    // The file that the forms load and save unless a test gives Form1->IniPath another one. A test
    // that wants a certain start therefore writes it before making the forms.
    QString iniPath() const { return dir_.filePath(QStringLiteral("quorvel.INI")); }

    // Closes the main window as the user does; returns whether it closed.
    bool closeMain() {
        // close() returns false when the window refuses to close, which is how a failed save shows
        // itself. The check below ties that answer to what is seen: a window that reports closed
        // must be gone, and one that refused must still be visible.
        const bool closed = Form1->close();
        EXPECT_EQ(closed, !Form1->isVisible());
        return closed;
    }

    // Builds new forms, so the state comes from the file again and not from widgets of the
    // previous run. The option tests use it for their first start as well, when no forms exist
    // yet.
    void restart() {
        DestroyForms();
        createForms(script_);
        showMain();
    }
};

TEST_F(SettingsWindow, FirstRunWithoutAFileShowsTheDefaultsAndWritesTheFullFile) {
    createForms();
    showMain();
    EXPECT_EQ(loadedState(), firstStart());
    // The defaults live in the widgets until the window closes; looking at them must not leave a
    // file behind.
    EXPECT_FALSE(QFile::exists(iniPath())) << "the start must not write";

    ASSERT_TRUE(closeMain());
    const QStringList lines = QString::fromUtf8(readFile(iniPath())).split(u'\n');
    // Splitting after the final line break yields one extra empty string, so 32 lines give 33
    // parts. This has to be an ASSERT, as the loop below indexes lines by the expected count.
    ASSERT_EQ(lines.size(), firstRunLines.size() + 1) << readFile(iniPath()).toStdString();
    for (qsizetype i = 0; i < firstRunLines.size(); ++i)
        EXPECT_EQ(lines[i], firstRunLines[i]) << "line " << i + 1;
    EXPECT_EQ(lines.back(), QString()) << "the last line ends in a line break";
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

// One settings file followed through a start, a save and a second start. The expected state covers
// what the windows show, and the saved keys cover what goes back to disk, including settings that
// LoadedState does not hold.
struct FileCase {
    const char* name;
    // Raw bytes, compared again after the start to show that loading leaves the file alone.
    QByteArray file;
    LoadedState afterStart;
    // Keys of the file after the next save (nothing: the key is absent).
    std::vector<std::tuple<const char*, const char*, std::optional<QString>>> saved;
    // The state of the start after that save, when it differs from afterStart.
    std::optional<LoadedState> afterRestart;
};

std::vector<FileCase> fileCases() {
    // Cases name just their differences from a start without a file, so a changed default needs a
    // change in firstStart() and not in each case.
    const LoadedState d = firstStart();
    // 2047 characters is the longest text expected back from the file; the case built on it writes
    // 3000 and expects the first 2047 in the field and, after the save, in the file.
    const QString a2047(2047, u'a');
    // Numbers outside a group's range are pulled to its ends: Auswahl=7 becomes 2, TX-Mode=5
    // becomes 1, and -4 becomes -1, which selects nothing. The corrected index is what the next
    // save writes. A text that is no number gives the default instead, and a leading $ is
    // accepted, so $0 reads as 0 and $1 as yes.
    return {
        {"Auswahl 7 selects Hex",
         "[Empfangsanzeige]\nAuswahl=7\n",
         with(d, [](LoadedState& s) { s.displayMode = 2; }),
         {{"Empfangsanzeige", "Auswahl", "2"}},
         {}},
        {"Auswahl -4 selects no mode",
         "[Empfangsanzeige]\nAuswahl=-4\n",
         with(d, [](LoadedState& s) { s.displayMode = -1; }),
         {{"Empfangsanzeige", "Auswahl", "-1"}},
         {}},
        {"Auswahl that is no number keeps Dec",
         "[Empfangsanzeige]\nAuswahl=Hex\n",
         d,
         {{"Empfangsanzeige", "Auswahl", "1"}},
         {}},
        {"Auswahl 0 selects ASCII",
         "[Empfangsanzeige]\nAuswahl=$0\n",
         with(d, [](LoadedState& s) { s.displayMode = 0; }),
         {{"Empfangsanzeige", "Auswahl", "0"}},
         {}},
        {"TX-Mode 5 selects mode 2",
         "[Optionen]\nTX-Mode=5\n",
         with(d, [](LoadedState& s) { s.txMode = 1; }),
         {{"Optionen", "TX-Mode", "1"}},
         {}},
        {"TX-Mode -1 selects no mode",
         "[Optionen]\nTX-Mode=-1\n",
         with(d, [](LoadedState& s) { s.txMode = -1; }),
         {{"Optionen", "TX-Mode", "-1"}},
         {}},
        {"RTS 2 counts as yes and flips the RTS mode",
         "[RTSOnOff]\nRTS=2\n",
         with(d,
              [](LoadedState& s) {
                  // 2 is not zero, so it counts as yes and is saved back as 1. Checking the box
                  // flips the mode of the None preset from rtsDisable to rtsEnable.
                  s.rtsBox = true;
                  s.rtsMode = rtsEnable;
                  // RTS on with the remaining flags of None matches no named preset, so the flow
                  // control is reported and stored as Custom.
                  s.preset = fcCustom;
              }),
         {{"RTSOnOff", "RTS", "1"}, {"ComPort", "FlowControl", "Custom"}},
         {}},
        {"RTS true counts as missing", "[RTSOnOff]\nRTS=true\n", d, {{"RTSOnOff", "RTS", "0"}}, {}},
        {"quoted and blank-padded texts lose their quotes and blanks",
         "[Zahleneingabe]\nZiffer=   42   \n[Texteingabe]\nChar='hello'\n[Optionen]\nRX_max_Lines=\"  7 \"\n",
         with(d,
              [](LoadedState& s) {
                  // Blanks around an unquoted value are dropped: "   42   " gives "42".
                  s.number = "42";
                  s.ascii = "hello";
                  // Blanks inside the quotes belong to the value. The same state is expected after
                  // save and restart, so the save has to write this value in a form that keeps
                  // them.
                  s.maxLines = "  7 ";
              }),
         {{"Zahleneingabe", "Ziffer", "42"},
          {"Texteingabe", "Char", "hello"},
          {"Optionen", "RX_max_Lines", "  7 "}},
         {}},
        {"a 3000-character text comes back cut to 2047",
         "[Texteingabe]\nChar=" + QByteArray(3000, 'a') + "\n",
         with(d, [&](LoadedState& s) { s.ascii = a2047; }),
         {{"Texteingabe", "Char", a2047}},
         {}},
        {"empty values: empty texts, numbers and yes/no take their defaults",
         "[Zahleneingabe]\nZiffer=\n[Empfangsanzeige]\nAuswahl=\n[RTSOnOff]\nRTS=\n[Optionen]\nTX-Mode=\n",
         with(d, [](LoadedState& s) { s.number = ""; }),
         {{"Zahleneingabe", "Ziffer", ""}, {"Empfangsanzeige", "Auswahl", "1"}, {"Optionen", "TX-Mode", "0"}},
         {}},
        {"lower-case names are found",
         "[comport]\nbaudrate=115200\nparity=even\n[texteingabe]\nchar=low\n[empfangsanzeige]\nauswahl=2\n"
         "[optionen]\ntx-mode=1\nrx_cr=1\nrx_clear_rx_lines=1\nrx_max_lines=50\nallgemein_cb_hilfe=1\n",
         with(d,
              [](LoadedState& s) {
                  // Section and key names are matched without regard to case. The parity of this
                  // file is not part of LoadedState; its load is proved by the saved key, which
                  // must read Even and not the default None.
                  s.baud = br115200;
                  s.ascii = "low";
                  s.displayMode = 2;
                  s.txMode = 1;
                  s.rxCR = true;
                  s.clearLines = true;
                  s.maxLines = "50";
                  // Not a key of its own: the field is enabled because rx_clear_rx_lines=1 checked
                  // the box.
                  s.maxLinesEnabled = true;
                  s.help = true;
                  // The help option takes effect in the main window during the load, not after a
                  // click.
                  s.hintsOn = true;
              }),
         {{"ComPort", "BaudRate", "115200"},
          {"ComPort", "Parity", "Even"},
          {"Texteingabe", "Char", "low"},
          {"Optionen", "RX_CR", "1"},
          {"Optionen", "Allgemein_CB_Hilfe", "1"}},
         {}},
        {"Custom baud with CustomBaudRate",
         "[ComPort]\nBaudRate=Custom\nCustomBaudRate=250000\n",
         with(d,
              [](LoadedState& s) {
                  // The word Custom makes the load look at CustomBaudRate. Without that key the
                  // rate stays at 9600, as the next case shows, and the save then writes both
                  // keys.
                  s.baud = brCustom;
                  s.customBaud = 250000;
              }),
         {{"ComPort", "BaudRate", "Custom"}, {"ComPort", "CustomBaudRate", "250000"}},
         {}},
        {"Custom baud without CustomBaudRate runs at 9600",
         "[ComPort]\nBaudRate=Custom\n",
         with(d, [](LoadedState& s) { s.baud = brCustom; }),
         {{"ComPort", "BaudRate", "Custom"}, {"ComPort", "CustomBaudRate", "9600"}},
         {}},
        {"CustomBaudRate beside a listed rate is ignored and left in the file",
         "[ComPort]\nBaudRate=19200\nCustomBaudRate=1234\n",
         with(d, [](LoadedState& s) { s.baud = br19200; }),
         {{"ComPort", "BaudRate", "19200"}, {"ComPort", "CustomBaudRate", "1234"}},
         {}},
        {"unknown port texts fall back",
         "[ComPort]\nBaudRate=fast\nParity=maybe\nFlowControl=whatever\n",
         d,
         {{"ComPort", "BaudRate", "9600"}, {"ComPort", "Parity", "None"}, {"ComPort", "FlowControl", "None"}},
         {}},
        {"FlowControl Hardware with RTS yes ends as Custom",
         "[ComPort]\nFlowControl=Hardware\n[RTSOnOff]\nRTS=1\n",
         with(d,
              [](LoadedState& s) {
                  // The Hardware preset sets the RTS mode to handshake, and the checked box then
                  // flips that mode to rtsDisable instead of switching RTS on.
                  s.rtsBox = true;
                  s.rtsMode = rtsDisable; // handshake flipped once
                  s.preset = fcCustom;    // CTS flow is still on
              }),
         {{"ComPort", "FlowControl", "Custom"}, {"RTSOnOff", "RTS", "1"}},
         // Custom keeps the flags of a fresh start; RTS yes flips rtsDisable.
         with(d,
              [](LoadedState& s) {
                  // The state does not survive the round trip here. The file now says Custom, a
                  // word that does not tell which flags were set, so the second start begins with
                  // rtsDisable where the first began with handshake. The same RTS=1 flips that to
                  // rtsEnable.
                  s.rtsBox = true;
                  s.rtsMode = rtsEnable;
                  s.preset = fcCustom;
              })},
        {"RTS and DTR yes with None: RTS on, DTR off, stored as Custom, same again",
         "[ComPort]\nFlowControl=None\n[RTSOnOff]\nRTS=1\n[DTROnOff]\nDTR=1\n",
         with(d,
              [](LoadedState& s) {
                  // Both boxes flip their mode, and the modes start out opposite: RTS goes from
                  // rtsDisable to rtsEnable, DTR from dtrEnable to dtrDisable. After the save the
                  // file says Custom, which starts from the same two modes, so the second start
                  // ends in the same state.
                  s.rtsBox = s.dtrBox = true;
                  s.rtsMode = rtsEnable;
                  s.dtrMode = dtrDisable;
                  s.preset = fcCustom;
              }),
         {{"ComPort", "FlowControl", "Custom"}, {"RTSOnOff", "RTS", "1"}, {"DTROnOff", "DTR", "1"}},
         {}},
        {"FlowControl Software",
         "[ComPort]\nFlowControl=software\n",
         with(d, [](LoadedState& s) { s.preset = fcSoftware; }),
         {{"ComPort", "FlowControl", "Software"}},
         {}},
        {"transmit line endings: yes checks, no leaves",
         "[Optionen]\nTX_Transmit_CR=1\nTX_Transmit_LF=0\nRX_LF=$1\n",
         with(d,
              [](LoadedState& s) {
                  // TX_Transmit_LF=0 leaves its box unchecked, so txLF keeps the value of the
                  // first start and needs no entry.
                  s.txCR = true;
                  s.rxLF = true;
              }),
         {{"Optionen", "TX_Transmit_CR", "1"},
          {"Optionen", "TX_Transmit_LF", "0"},
          {"Optionen", "RX_LF", "1"}},
         {}},
    };
}

// Runs each case through write, start, save and restart within one fixture. Forms, file and
// collected errors are cleared at the end of a round so that a case does not see what the one
// before it left.
TEST_F(SettingsWindow, FilesAndTheirEffectAfterStartSaveAndRestart) {
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        writeFile(iniPath(), c.file);
        createForms();
        showMain();
        EXPECT_EQ(loadedState(), c.afterStart);
        // A clamped or defaulted value may reach the file with the save on closing, not with the
        // load.
        EXPECT_EQ(readFile(iniPath()), c.file) << "the start must not write";

        ASSERT_TRUE(closeMain());
        // Read from disk after the close, so the checks see what was really stored and not the
        // state of the widgets.
        const IniFile saved(iniPath());
        // An empty optional in value stands for a key that must be absent, as IniFile::value
        // returns an empty one for a missing key.
        for (const auto& [section, key, value] : c.saved)
            EXPECT_EQ(saved.value(section, key), value) << section << "/" << key;
        // Every key of the program is there after a save.
        for (const char* key : {"Port", "BaudRate", "StopBits", "DataBits", "Parity", "FlowControl"})
            EXPECT_TRUE(saved.value("ComPort", key).has_value()) << key;
        // The expected values above name just a few keys per case. This makes sure that a file
        // with one key is completed by the save, whatever it held before.
        for (const char* key : {"TX-Mode", "TX_Transmit_CR", "TX_Transmit_LF", "RX_CR", "RX_LF",
                                "RX_Clear_RX_Lines", "RX_max_Lines", "Allgemein_CB_Hilfe", "Reconnect", "TextEncoding",
                                "ANSI_Sequences", "Keyboard_To_Port", "Resizable_Main_Window", "Show_Sent_Data"})
            EXPECT_TRUE(saved.value("Optionen", key).has_value()) << key;

        restart();
        // Falls back to the state of the first start when the case gives none of its own, which
        // asserts that saving and loading again change nothing.
        EXPECT_EQ(loadedState(), c.afterRestart.value_or(c.afterStart)) << "after the restart";
        DestroyForms();
        // The save would otherwise be the starting file if the next write failed, and the next
        // case would test the wrong content.
        ASSERT_TRUE(QFile::remove(iniPath()));
        EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
        // Without this an error reported in one case would be counted again in those after it.
        errors_->texts.clear();
    }
}

// A file a person has edited: foreign sections, comments, blank lines, other
// line endings and odd spacing survive the save byte for byte; the program's
// keys are replaced where they stand and the missing ones are added.
TEST_F(SettingsWindow, ForeignContentSurvivesTheSave) {
    // Built from things a save could damage: Char and TX-Mode also stand in foreign sections, two
    // kinds of line ending are mixed, a comment is indented, and \xE4 on its own is not valid
    // UTF-8, so it survives only if the line is handled as bytes and not decoded and encoded
    // again.
    const QByteArray before = "; my terminal\n"
                              "[Fremd]\n"
                              "Char=not ours\n"
                              "\n"
                              "[ComPort]\r\n"
                              "Port=/dev/ttyUSB0\r\n"
                              "  # a note about the speed\r\n"
                              "BaudRate = 115200\r\n"
                              "\r\n"
                              "[Texteingabe]\n"
                              "Char=hi\n"
                              "Unrelated=\xE4\n"
                              "\n"
                              "[Other]\n"
                              "TX-Mode=9\n";
    writeFile(iniPath(), before);
    createForms();
    showMain();
    EXPECT_EQ(Form1->LE_ASCII->text(), "hi");
    EXPECT_EQ(FormOpt->RG_TX_Mode->itemIndex(), 0) << "a key of another section is not ours";
    // The one value changed by hand, so the expected text can show a replaced value beside values
    // that are merely written again.
    Form1->LE_ASCII->setText("bye");
    ASSERT_TRUE(closeMain());
    // The text up to the equals sign is kept, and what follows is replaced: "BaudRate = 115200"
    // turns into "BaudRate =115200". Missing keys go behind the section's last filled line, before
    // the blank one, and end in \n even where the section uses \r\n. Missing sections are appended
    // at the end of the file in the order of a first save.
    EXPECT_EQ(readFile(iniPath()), "; my terminal\n"
                                   "[Fremd]\n"
                                   "Char=not ours\n"
                                   "\n"
                                   "[ComPort]\r\n"
                                   "Port=/dev/ttyUSB0\r\n"
                                   "  # a note about the speed\r\n"
                                   "BaudRate =115200\r\n"
                                   "StopBits=1\n"
                                   "DataBits=8\n"
                                   "Parity=None\n"
                                   "FlowControl=None\n"
                                   "\r\n"
                                   "[Texteingabe]\n"
                                   "Char=bye\n"
                                   "Unrelated=\xE4\n"
                                   "\n"
                                   "[Other]\n"
                                   "TX-Mode=9\n"
                                   "[Zahleneingabe]\n"
                                   "Ziffer=100\n"
                                   "[Empfangsanzeige]\n"
                                   "Auswahl=1\n"
                                   "[RTSOnOff]\n"
                                   "RTS=0\n"
                                   "[DTROnOff]\n"
                                   "DTR=0\n"
                                   "[Optionen]\n"
                                   "TX-Mode=0\n"
                                   "TX_Transmit_CR=0\n"
                                   "TX_Transmit_LF=0\n"
                                   "RX_CR=0\n"
                                   "RX_LF=0\n"
                                   "RX_Clear_RX_Lines=0\n"
                                   "RX_max_Lines=20\n"
                                   "Allgemein_CB_Hilfe=0\n"
                                   "Reconnect=1\n"
                                   "TextEncoding=0\n"
                                   "ANSI_Sequences=1\n"
                                   "Keyboard_To_Port=0\n"
                                   "Resizable_Main_Window=0\n"
                                   "Show_Sent_Data=0\n");
}

// The two fields are set before the transmit mode and the port is closed, so
// restoring them in mode 2 sends nothing (a send on the closed port would show
// "Port Not Open").
TEST_F(SettingsWindow, TheReconnectOptionIsKeptAndIsOnWithoutAKey) {
    struct Case {
        const char* name;
        QByteArray file;
        bool checked;
    };
    // A missing key and a value that is no number both give the default, which is on for this
    // option. Files from before the key existed thus start with it on.
    const Case cases[] = {
        {"no key", "[Optionen]\nRX_CR=0\n", true},
        {"off", "[Optionen]\nReconnect=0\n", false},
        {"on", "[Optionen]\nReconnect=1\n", true},
        {"not a number", "[Optionen]\nReconnect=ja\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(iniPath(), c.file);
        restart();
        EXPECT_EQ(FormOpt->CB_Reconnect->isChecked(), c.checked);
        // Flipped before the save, so that the stored value must come from the box. With
        // Reconnect=0 the box starts unchecked, is checked here and must be saved as 1; a save
        // that merely kept the old line would fail.
        FormOpt->CB_Reconnect->setChecked(!c.checked);
        ASSERT_TRUE(closeMain());
        EXPECT_EQ(IniFile(iniPath()).value("Optionen", "Reconnect"), c.checked ? "0" : "1");
    }
}

TEST_F(SettingsWindow, TheResizableMainWindowOptionIsKeptAndIsOffWithoutAKey) {
    struct Case {
        const char* name;
        QByteArray file;
        bool resizable;
    };
    // Same pattern as for reconnecting, but the default is off, so the missing key and the text
    // "ja" must leave the window fixed.
    const Case cases[] = {
        {"no key", "[Optionen]\nRX_CR=0\n", false},
        {"on", "[Optionen]\nResizable_Main_Window=1\n", true},
        {"off", "[Optionen]\nResizable_Main_Window=0\n", false},
        {"not a number", "[Optionen]\nResizable_Main_Window=ja\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(iniPath(), c.file);
        restart();
        EXPECT_EQ(FormOpt->CB_Resizable_Main->isChecked(), c.resizable);
        EXPECT_EQ(Form1->Resizable(), c.resizable) << "the window follows the option";
        // Holds in both states: being resizable does not change the size the window starts with.
        EXPECT_EQ(Form1->size(), TForm1::DesignedSize) << "opens at its designed size";
        FormOpt->CB_Resizable_Main->setChecked(!c.resizable);
        ASSERT_TRUE(closeMain());
        EXPECT_EQ(IniFile(iniPath()).value("Optionen", "Resizable_Main_Window"), c.resizable ? "0" : "1");
    }
}

TEST_F(SettingsWindow, TheConsoleOptionsAreKeptWithTheirDefaultsWithoutKeys) {
    struct Case {
        const char* name;
        QByteArray file;
        int encoding;
        bool ansi, keys;
    };
    // The last case mixes two rules: TextEncoding=7 is a number and is pulled to the highest index
    // 1, while "ja" and "x" are not numbers and give the defaults, on for the escape sequences and
    // off for the keyboard.
    const Case cases[] = {
        {"no keys", "[Optionen]\nRX_CR=0\n", 0, true, false},
        {"all changed", "[Optionen]\nTextEncoding=1\nANSI_Sequences=0\nKeyboard_To_Port=1\n", 1, false, true},
        {"out of range and not numbers", "[Optionen]\nTextEncoding=7\nANSI_Sequences=ja\nKeyboard_To_Port=x\n",
         1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(iniPath(), c.file);
        restart();
        EXPECT_EQ(FormOpt->RG_Text_Encoding->itemIndex(), c.encoding);
        EXPECT_EQ(FormOpt->CB_ANSI_Sequences->isChecked(), c.ansi);
        EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->interpretEscapes(), c.ansi) << "the display follows the option";
        EXPECT_EQ(FormOpt->CB_Keyboard_To_Port->isChecked(), c.keys);
        // Switches between the two indexes, 0 to 1 and 1 to 0, as the flips below do for the
        // boxes, so that each saved value differs from the loaded one.
        FormOpt->RG_Text_Encoding->setItemIndex(1 - c.encoding);
        FormOpt->CB_ANSI_Sequences->setChecked(!c.ansi);
        FormOpt->CB_Keyboard_To_Port->setChecked(!c.keys);
        ASSERT_TRUE(closeMain());
        const IniFile saved(iniPath());
        EXPECT_EQ(saved.value("Optionen", "TextEncoding"), c.encoding ? "0" : "1");
        EXPECT_EQ(saved.value("Optionen", "ANSI_Sequences"), c.ansi ? "0" : "1");
        EXPECT_EQ(saved.value("Optionen", "Keyboard_To_Port"), c.keys ? "0" : "1");
    }
}

TEST_F(SettingsWindow, RestoringFieldsInTransmitMode2SendsNothing) {
    writeFile(iniPath(), "[Zahleneingabe]\nZiffer=65\n[Texteingabe]\nChar=hello\n[Optionen]\nTX-Mode=1\n");
    // A script of the test's own, kept here so that the bytes written to the device can be read at
    // the end.
    auto line = std::make_shared<DeviceScript>();
    createForms(line);
    showMain();
    EXPECT_EQ(Form1->LE_Number->text(), "65");
    EXPECT_EQ(Form1->LE_ASCII->text(), "hello");
    // Index 1 is transmit mode 2, the mode in which setting a field could count as input to send.
    EXPECT_EQ(FormOpt->RG_TX_Mode->itemIndex(), 1);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
    EXPECT_EQ(Form1->TxCount, 0);

    Form1->ComPort.SetPort("/dev/scripted");
    // Connecting is part of the proof: a send held back while the port was closed would go out
    // now.
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
    // Lets queued events run first; a send that was merely posted would otherwise be missed by the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(line->written(), std::string());
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), "0");
}

// A failure inside the port's own load ends the load: nothing after it is set.
TEST_F(SettingsWindow, PortLoadFailureEndsTheLoad) {
    auto line = std::make_shared<DeviceScript>();
    createForms(line);
    showMain();
    Form1->ComPort.SetPort("/dev/scripted");
    Form1->ComPort.Open();
    ASSERT_TRUE(Form1->ComPort.Connected());
    // Set after the port is open, so that opening succeeds and the failure hits when the load
    // applies the new settings to the running device.
    line->setFailure(DeviceScript::Op::Configure, EIO); // the device refuses the new settings
    writeFile(iniPath(), "[ComPort]\nBaudRate=300\n[Zahleneingabe]\nZiffer=7\n");
    try {
        // Called directly and not through the window, so that the exception reaches this test.
        Form1->LoadSettings();
        ADD_FAILURE() << "the load did not fail";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(), "Failed to load settings");
    }
    // The file says Ziffer=7, but the number is loaded after the port. 100 is the value from the
    // first start and shows that the load stopped at the port.
    EXPECT_EQ(Form1->LE_Number->text(), "100");
    Form1->ComPort.Close();
}

// The folder of the settings file cannot be written to.
class ReadOnlySettingsFolder : public SettingsWindow {
protected:
    // The order matters. The file is written while the folder still accepts it, then the folder is
    // protected. IniPath is set after createForms and before showMain, because the window must
    // load from this file and not from the usual one.
    void SetUp() override {
        folder_ = dir_.filePath("ro");
        ASSERT_TRUE(QDir().mkpath(folder_));
        path_ = folder_ + "/quorvel.INI";
        writeFile(path_, before_);
        protection_.emplace(folder_);
        // Skipping here keeps the test body from running, where a save that succeeds would look
        // like an error of the program. TearDown still runs after a skip.
        if (!protection_->ok())
            GTEST_SKIP() << protection_->why().toStdString();

        line_ = std::make_shared<DeviceScript>();
        createForms(line_);
        Form1->IniPath = path_;
        showMain();
        Form1->ComPort.SetPort("/dev/scripted");
    }
    // The forms go first, while the folder is still protected, so that nothing can be written to
    // it on the way out. The prompt outlives the forms and has to be taken back here: the one set
    // in a test refers to that test's locals.
    void TearDown() override {
        SettingsWindow::TearDown();
        setSaveFailurePrompt({});
        protection_.reset();
    }

    // What the system says about writing into the folder.
    QString reason() const {
        // The message depends on how the folder was protected: a read-only mount and missing write
        // permission are refused with different system errors.
        return protection_->mounted() ? "Read-only file system" : "Permission denied";
    }

    // Has a foreign section as well, so that an unchanged file can be told from one rewritten with
    // the same known keys.
    const QByteArray before_ = "; mine\n[Texteingabe]\nChar=kept\n[Fremd]\nA=1\n";
    QString folder_, path_;
    // Optional so that SetUp can begin the protection after writing the file and TearDown can end
    // it at a chosen point.
    std::optional<WriteProtection> protection_;
    std::shared_ptr<DeviceScript> line_;
};

TEST_F(ReadOnlySettingsFolder, CloseReportsTheFailureAndTheWindowStaysOpenWithThePortClosed) {
    EXPECT_EQ(Form1->LE_ASCII->text(), "kept"); // reading works
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    Form1->LE_ASCII->setText("changed");

    EXPECT_FALSE(closeMain());
    EXPECT_TRUE(Form1->isVisible());
    // The port is closed by the attempt to close, whether or not the save works. The button text
    // below must follow, or the window would stay open offering to disconnect a closed port.
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->Button_Connect->text(), "Connect");
    // With no prompt set, the failure arrives as a plain error report, which the fixture collects
    // in errors_.
    EXPECT_EQ(errors_->texts, QStringList{"Failed to store settings."});
    EXPECT_EQ(readFile(path_), before_);
    // A failed save must not leave a temporary file beside the settings.
    EXPECT_EQ(entries(folder_), QStringList{"quorvel.INI"});

    // Closing again repeats the save.
    EXPECT_FALSE(closeMain());
    EXPECT_EQ(errors_->texts, (QStringList{"Failed to store settings.", "Failed to store settings."}));
    EXPECT_EQ(readFile(path_), before_);
}

TEST_F(ReadOnlySettingsFolder, TheReportOffersToCloseWithoutSaving) {
    QStringList shown, details;
    // One answer for each attempt to close, taken from the front. The prompt must not be called
    // more often than there are answers, as front() on an empty vector is undefined.
    std::vector<SaveFailureChoice> answers = {SaveFailureChoice::StayOpen,
                                              SaveFailureChoice::CloseWithoutSaving};
    setSaveFailurePrompt([&](const QString& text, const QString& detail) {
        shown.append(text);
        details.append(detail);
        const SaveFailureChoice answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    EXPECT_FALSE(closeMain());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(closeMain());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(shown, (QStringList{"Failed to store settings.", "Failed to store settings."}));
    // A list of two equal entries: both attempts must give the same detail, the path followed by
    // the system's reason.
    EXPECT_EQ(details, QStringList(2, path_ + ": " + reason()));
    EXPECT_TRUE(errors_->texts.isEmpty()) << "the prompt replaces the plain report";
    EXPECT_EQ(readFile(path_), before_);
    EXPECT_EQ(entries(folder_), QStringList{"quorvel.INI"});
}

// The real box: title and icon of the error report, the message, "OK" to stay
// and "Close without saving" to go.
TEST_F(ReadOnlySettingsFolder, TheBoxHasOkAndCloseWithoutSaving) {
    errors_.reset(); // no sink: the box itself shows
    struct Seen {
        QString title, text, details;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
    };
    // Builds the handler for a modal box. It notes what the box shows, then clicks the button with
    // the given text. seen is held by reference and must outlive the driver; the button text is
    // copied. The handler returns false if the widget is no message box or has no such button.
    auto inspectAndClick = [](Seen& seen, const QString& click) {
        return [&seen, click](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr)
                return false;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.details = box->informativeText();
            seen.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                seen.buttons.append(b->text().remove(u'&'));
            // The order of the buttons depends on the platform's style, so they are compared
            // sorted. The ampersands that mark shortcut keys are removed for the same reason: what
            // counts is the visible text.
            seen.buttons.sort();
            seen.defaultButton = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(u'&') == click) {
                    // Comes last, after the fields are noted, because the click ends the box.
                    // Returning at once also avoids going on through the buttons of a box that is
                    // closing.
                    b->click();
                    return true;
                }
            return false;
        };
    };

    Seen first;
    {
        // Must exist before the close: the box is modal and closeMain() does not return until a
        // button is clicked. The block ends this driver before the next one begins.
        ModalDriver driver(inspectAndClick(first, "OK"));
        EXPECT_FALSE(closeMain());
        ASSERT_TRUE(driver.done());
    }
    EXPECT_EQ(first.title, "Quorvel V2.1");
    EXPECT_EQ(first.text, "Failed to store settings.");
    EXPECT_EQ(first.details, path_ + ": " + reason());
    EXPECT_EQ(first.icon, QMessageBox::Critical);
    EXPECT_EQ(first.buttons, (QStringList{"Close without saving", "OK"}));
    // Pressing Enter must keep the window open, so the choice that loses the settings has to be
    // made on purpose.
    EXPECT_EQ(first.defaultButton, "OK");
    EXPECT_TRUE(Form1->isVisible());

    Seen second;
    {
        ModalDriver driver(inspectAndClick(second, "Close without saving"));
        EXPECT_TRUE(closeMain());
        ASSERT_TRUE(driver.done());
    }
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(readFile(path_), before_);
}

// A save that fails part-way leaves the whole old file: there is no state
// with the port's section new and the program's keys old. The system's file
// size limit makes the write fail after the first 200 bytes, where the port's
// section would already be complete.
TEST_F(SettingsWindow, SaveFailingPartWayLeavesTheWholeOldFile) {
    const QByteArray before = "[Texteingabe]\nChar=kept\n";
    writeFile(iniPath(), before);
    createForms();
    showMain();
    // The 400 characters alone exceed the limit of 200 bytes set below, so the save cannot fit
    // whatever else it writes.
    Form1->LE_ASCII->setText(QString(400, u'x'));
    Form1->ComPort.SetBaudRate(br19200);
    QStringList details;
    setSaveFailurePrompt([&](const QString&, const QString& detail) {
        details.append(detail);
        return SaveFailureChoice::StayOpen;
    });

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Lowers just the soft limit. A process may raise that again up to the hard limit without
    // privileges, so the old value can be restored below.
    limited.rlim_cur = 200;
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the program can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit is lifted. The limit holds for the whole
    // process, so a failure message written to a file by the test framework in between could be
    // hit by it too.
    const bool closed = Form1->close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The prompt refers to the local details, and the second close below is meant to succeed
    // without it.
    setSaveFailurePrompt({});

    EXPECT_FALSE(closed);
    EXPECT_TRUE(Form1->isVisible());
    // The system's text for the error that a write over the size limit returns.
    EXPECT_EQ(details, QStringList{iniPath() + ": File too large"});
    EXPECT_EQ(readFile(iniPath()), before);
    EXPECT_EQ(entries(dir_.path()), QStringList{"quorvel.INI"});

    // With room again, closing again saves everything and closes.
    EXPECT_TRUE(closeMain());
    const IniFile file(iniPath());
    EXPECT_EQ(file.value("Texteingabe", "Char"), QString(400, u'x'));
    EXPECT_EQ(file.value("ComPort", "BaudRate"), "19200");
}

// Closing renames exactly one new file into place, and nothing else.
TEST_F(SettingsWindow, ClosingReplacesTheFileOnce) {
    writeFile(iniPath(), "[Texteingabe]\nChar=kept\n");
    createForms();
    showMain();
    Form1->LE_ASCII->setText("changed");
    // Non-blocking, so that the reading loop below ends when no events are left instead of waiting
    // for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watching starts after the window is shown, so what is recorded belongs to the close. A
    // rename into the folder reports IN_MOVED_TO and a newly made file IN_CREATE, which keeps the
    // two steps of the save apart.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir_.path()).constData(), IN_MOVED_TO | IN_CREATE),
              0);
    ASSERT_TRUE(closeMain());

    QStringList renamedInto, created;
    // The buffer is read as inotify_event structures, so it needs their alignment.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            (event->mask & IN_MOVED_TO ? renamedInto : created).append(QString::fromUtf8(event->name));
            // Events have no fixed size: the name follows the structure and fills len bytes,
            // padding included. Stepping by the structure alone would land inside the name.
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    // A single entry means that the port's settings and the program's own go into the file
    // together and not in two saves.
    EXPECT_EQ(renamedInto, QStringList{"quorvel.INI"});
    EXPECT_EQ(created.size(), 1) << created.join(' ').toStdString(); // the one temporary file
    EXPECT_EQ(IniFile(iniPath()).value("Texteingabe", "Char"), "changed");
}

// A file beside the program that could not be written: the window starts
// from it and saves to the user's own file, made with its folder.
TEST_F(SettingsWindow, StartsFromTheStartingPointAndSavesToTheFile) {
    const QString beside = dir_.filePath("beside.INI");
    writeFile(beside, "[Texteingabe]\nChar=shared\n[Zahleneingabe]\nZiffer=5\n[Fremd]\nA=1\n");
    createForms();
    // Neither this file nor its folders exist yet; the save has to make them.
    SettingsLocation location(dir_.filePath("config/quorvel/quorvel.INI"));
    location.startingPoint = beside;
    // Set before the window is shown, so that the load already looks for the file and, not finding
    // it, reads the starting point.
    Form1->IniPath = location;
    showMain();
    EXPECT_EQ(Form1->LE_ASCII->text(), "shared");
    EXPECT_EQ(Form1->LE_Number->text(), "5");
    Form1->LE_ASCII->setText("mine");
    ASSERT_TRUE(closeMain());

    const IniFile saved(location.file);
    EXPECT_EQ(saved.value("Texteingabe", "Char"), "mine");
    EXPECT_EQ(saved.value("Zahleneingabe", "Ziffer"), "5");
    // The program does not know this section, so its presence shows that the new file is built on
    // the starting point's whole content and not just on the keys that were loaded.
    EXPECT_EQ(saved.value("Fremd", "A"), "1");
    // The shared file is read but not written, even though the folder here would allow it.
    EXPECT_EQ(readFile(beside), "[Texteingabe]\nChar=shared\n[Zahleneingabe]\nZiffer=5\n[Fremd]\nA=1\n");
}

} // namespace
} // namespace quorvel::test
