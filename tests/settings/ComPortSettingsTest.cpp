/*
 * Runs LoadSettings and StoreSettings against small INI files in temporary folders and checks
 * which settings pass between PortSettings and the [ComPort] section. The load tests start from
 * known settings, read a file and compare the result field by field through describe(). The store
 * tests compare the bytes of the written file, and the round trip joins both directions. The last
 * tests drive the same two functions through a TComPort instead of bare settings. Each test, or
 * each case in a table, gets a folder of its own, so no file carries over from one to the next.
 */
#include "settings/ComPortSettings.h"

#include "serial/ComPort.h"
#include "settings/IniFile.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quorvel;
using quorvel::test::TempFiles;

namespace {

// Turns the settings into one line of text, so that a single EXPECT_EQ compares them and a failure
// prints both sides in full. A field left out here goes unnoticed by the comparisons built on it.
// The flow control appears as separate flags and not as a preset, because different flag sets can
// share the preset "Custom".
std::string describe(const PortSettings& s) {
    std::ostringstream out;
    out << "Port=" << s.Port.toStdString() << " BaudRate=" << toText(s.BaudRate).toStdString()
        << " Custom=" << s.CustomBaudRate << " DataBits=" << toText(s.DataBits).toStdString()
        << " StopBits=" << toText(s.StopBits).toStdString() << " Parity=" << toText(s.Parity).toStdString()
        << " RTS=" << s.FlowControl.ControlRTS << " DTR=" << s.FlowControl.ControlDTR
        << " CTSFlow=" << s.FlowControl.OutCTSFlow << " XonIn=" << s.FlowControl.XonXoffIn
        << " XonOut=" << s.FlowControl.XonXoffOut;
    return out.str();
}

// Settings that differ from the defaults in every field, so that a key that
// is wrongly read or wrongly left alone shows.
PortSettings unusual() {
    PortSettings s;
    s.Port = "/dev/ttyUSB7";
    s.BaudRate = br57600;
    // Set although the rate is a listed one. It differs from the 9600 that Custom falls back to,
    // so a test can tell a rate that was kept from one that was replaced.
    s.CustomBaudRate = 4800;
    s.DataBits = dbSeven;
    s.StopBits = sbTwoStopBits;
    s.Parity = prOdd;
    s.FlowControl.ControlRTS = rtsEnable; // reads as the "Custom" preset
    // The section has no key for the DTR mode, so this value must come through every load
    // unchanged.
    s.FlowControl.ControlDTR = dtrDisable;
    return s;
}

// Works on its own copy of s and returns it, so the settings passed in stay as they were. That
// lets a table row build its expected settings from its start settings in one expression.
PortSettings with(PortSettings s, const std::function<void(PortSettings&)>& change) {
    change(s);
    return s;
}

// One row of the load table: settings before the load, the bytes of the file, and the settings
// wanted afterwards.
struct LoadCase {
    const char* name;
    PortSettings start;
    QByteArray file;
    PortSettings expected;
};

// Rows start either from the defaults d or from unusual(). The expected settings are mostly the
// start settings plus the changes the file should make, so each row also asserts that the
// remaining fields stay put. Starting from unusual() tells "kept the present value" apart from
// "went back to the default".
std::vector<LoadCase> loadCases() {
    const PortSettings d;
    return {
        {"no ComPort section leaves everything", unusual(), "[Other]\nPort=COM9\nBaudRate=300\n", unusual()},
        {"no ComPort section leaves a custom rate",
         with(unusual(), [](PortSettings& s) { s.BaudRate = brCustom; }), "[Other]\nCustomBaudRate=300\n",
         with(unusual(), [](PortSettings& s) { s.BaudRate = brCustom; })},
        {"every key", d,
         "[ComPort]\nPort=/dev/"
         "ttyACM0\nBaudRate=115200\nStopBits=2\nDataBits=7\nParity=Even\nFlowControl=Hardware\n",
         with(d,
              [](PortSettings& s) {
                  s.Port = "/dev/ttyACM0";
                  s.BaudRate = br115200;
                  s.StopBits = sbTwoStopBits;
                  s.DataBits = dbSeven;
                  s.Parity = prEven;
                  // Hardware comes down to these two flags. They are spelled out instead of set
                  // through SetFlowControl, so the row checks what the preset means and not just
                  // that both sides call the same method.
                  s.FlowControl.ControlRTS = rtsHandshake;
                  s.FlowControl.OutCTSFlow = true;
              })},
        {"only some keys: the others keep their present values", unusual(), "[ComPort]\nParity=Space\n",
         with(unusual(), [](PortSettings& s) { s.Parity = prSpace; })},
        {"Custom with CustomBaudRate", d, "[ComPort]\nBaudRate=Custom\nCustomBaudRate=250000\n",
         with(d,
              [](PortSettings& s) {
                  s.BaudRate = brCustom;
                  s.CustomBaudRate = 250000;
              })},
        {"Custom without CustomBaudRate gives 9600", unusual(), "[ComPort]\nBaudRate=Custom\n",
         with(unusual(),
              [](PortSettings& s) {
                  // A missing key normally keeps the present value, but here the 4800 of unusual()
                  // must give way to 9600: once the file says Custom, the rate comes from the file
                  // or from the fallback.
                  s.BaudRate = brCustom;
                  s.CustomBaudRate = 9600;
              })},
        {"Custom with an unreadable CustomBaudRate gives 9600", unusual(),
         "[ComPort]\nBaudRate=Custom\nCustomBaudRate=fast\n",
         with(unusual(),
              [](PortSettings& s) {
                  // "fast" is no number and counts like a missing key: 9600, not the 4800 from
                  // before.
                  s.BaudRate = brCustom;
                  s.CustomBaudRate = 9600;
              })},
        {"CustomBaudRate in hexadecimal", d, "[ComPort]\nBaudRate=custom\nCustomBaudRate=$3E8\n",
         with(d,
              [](PortSettings& s) {
                  s.BaudRate = brCustom;
                  // The $ marks hexadecimal: 3 * 256 + 14 * 16 + 8 = 1000. The row also writes
                  // "custom" in small letters, which must still match.
                  s.CustomBaudRate = 1000;
              })},
        {"stale CustomBaudRate beside a listed rate is ignored", unusual(),
         "[ComPort]\nBaudRate=19200\nCustomBaudRate=1234\n",
         with(unusual(), [](PortSettings& s) { s.BaudRate = br19200; })},
        {"unknown texts give the fallbacks", unusual(),
         "[ComPort]\nBaudRate=12345\nStopBits=3\nDataBits=9\nParity=Weird\nFlowControl=Weird\n",
         with(unusual(),
              [](PortSettings& s) {
                  // 12345 is not in the list of rates, so it gives br9600; it is not taken as a
                  // custom rate, and CustomBaudRate keeps its 4800.
                  s.BaudRate = br9600;
                  s.StopBits = sbOneStopBit;
                  s.DataBits = dbEight;
                  // FlowControl has no fallback of this kind: "Weird" leaves the flags of
                  // unusual() alone, which is why no flag is changed here.
                  s.Parity = prNone;
              })},
        {"empty values: Port empty, the lists fall back", unusual(),
         "[ComPort]\nPort=\nBaudRate=\nStopBits=\nDataBits=\nParity=\nFlowControl=\n",
         with(unusual(),
              [](PortSettings& s) {
                  // A key that is present but empty counts as given, so the port name is cleared
                  // instead of keeping /dev/ttyUSB7. An empty FlowControl, like an unknown one,
                  // leaves the flags.
                  s.Port = "";
                  s.BaudRate = br9600;
                  s.StopBits = sbOneStopBit;
                  s.DataBits = dbEight;
                  s.Parity = prNone;
              })},
        {"Port taken unchanged, quotes keep its blanks", d, "[ComPort]\nPort=\" /dev/tty weird \"\n",
         with(d, [](PortSettings& s) { s.Port = " /dev/tty weird "; })},
        {"texts with blanks and other case", d,
         "[ComPort]\nBaudRate =  256000 \nStopBits= 1.5\nParity=mARK\n",
         with(d,
              [](PortSettings& s) {
                  // Blanks before and after the equals sign do not belong to the key or the value,
                  // and the letter case of a text does not matter.
                  s.BaudRate = br256000;
                  s.StopBits = sbOne5StopBits;
                  s.Parity = prMark;
              })},
        {"lower-case names", d,
         "[comport]\nport=/dev/"
         "ttyS4\nbaudrate=custom\ncustombaudrate=300\nstopbits=2\ndatabits=5\nparity=odd\n"
         "flowcontrol=software\n",
         with(d,
              [](PortSettings& s) {
                  // Section and key names match in any letter case, too.
                  s.Port = "/dev/ttyS4";
                  s.BaudRate = brCustom;
                  s.CustomBaudRate = 300;
                  s.StopBits = sbTwoStopBits;
                  s.DataBits = dbFive;
                  s.Parity = prOdd;
                  // Software switches XON/XOFF on in both directions; the RTS mode stays at its
                  // default.
                  s.FlowControl.XonXoffIn = s.FlowControl.XonXoffOut = true;
              })},
        {"FlowControl None resets Hardware flags, DTR untouched",
         with(d,
              [](PortSettings& s) {
                  // The start holds the two Hardware flags and a DTR mode that is not the default.
                  // None must take back the first two, while the DTR mode stays, so the expected
                  // settings differ from the defaults in DTR alone.
                  s.FlowControl.SetFlowControl(fcHardware);
                  s.FlowControl.ControlDTR = dtrHandshake;
              }),
         "[ComPort]\nFlowControl=None\n",
         with(d, [](PortSettings& s) { s.FlowControl.ControlDTR = dtrHandshake; })},
        {"FlowControl Hardware over flags of no preset", unusual(), "[ComPort]\nFlowControl=Hardware\n",
         with(unusual(),
              [](PortSettings& s) {
                  // The preset replaces the rtsEnable of unusual(), which belonged to no preset,
                  // but keeps dtrDisable.
                  s.FlowControl.ControlRTS = rtsHandshake;
                  s.FlowControl.OutCTSFlow = true;
              })},
        {"FlowControl Software", d, "[ComPort]\nFlowControl=Software\n",
         with(d, [](PortSettings& s) { s.FlowControl.XonXoffIn = s.FlowControl.XonXoffOut = true; })},
        {"FlowControl Custom leaves the flags", unusual(), "[ComPort]\nFlowControl=Custom\n", unusual()},
        {"FlowControl missing leaves the flags", unusual(), "[ComPort]\nPort=/dev/ttyUSB7\n", unusual()},
        {"DTR mode is never read", d, "[ComPort]\nControlDTR=0\nDTR=0\nFlowControl=None\n", d},
    };
}

TEST(ComPortSettings, LoadTakesWhatTheFileSays) {
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        const QString path = dir.write("q.INI", c.file);
        PortSettings s = c.start;
        // Unknown or unreadable values are no error: these files must load without an exception,
        // with the fallbacks in place.
        ASSERT_NO_THROW(LoadSettings(s, path));
        EXPECT_EQ(describe(s), describe(c.expected));
        EXPECT_EQ(TempFiles::read(path), c.file) << "loading must not write";
    }
}

TEST(ComPortSettings, LoadWithoutAReadableFileChangesNothing) {
    TempFiles dir;
    // A folder under the name of the file: the path exists, yet there is nothing to read from it.
    QDir(dir.path("")).mkdir("folder.INI");
    // A custom rate too: it must not fall back to 9600 when there is nothing to read.
    const PortSettings starts[] = {unusual(),
                                   with(unusual(), [](PortSettings& s) { s.BaudRate = brCustom; })};
    // Nothing at the path, a folder at the path, and no path at all must all act like a file
    // without the section.
    for (const QString& path : {dir.path("missing.INI"), dir.path("folder.INI"), QString()}) {
        for (const PortSettings& start : starts) {
            SCOPED_TRACE(path.toStdString() + " " + describe(start));
            PortSettings s = start;
            ASSERT_NO_THROW(LoadSettings(s, path));
            EXPECT_EQ(describe(s), describe(start));
        }
    }
}

// Also fixes what the defaults look like in a file. CustomBaudRate is absent because the default
// rate is a listed one.
TEST(ComPortSettings, StoreIntoMissingFileWritesTheKeysInOrder) {
    TempFiles dir;
    StoreSettings(PortSettings(), dir.path("q.INI"));
    EXPECT_EQ(TempFiles::read(dir.path("q.INI")), "[ComPort]\n"
                                                  "Port=COM3\n"
                                                  "BaudRate=9600\n"
                                                  "StopBits=1\n"
                                                  "DataBits=8\n"
                                                  "Parity=None\n"
                                                  "FlowControl=None\n");
}

TEST(ComPortSettings, StoreWritesCustomBaudRateOnlyWithCustom) {
    TempFiles dir;
    PortSettings s;
    s.BaudRate = brCustom;
    s.CustomBaudRate = 31250;
    StoreSettings(s, dir.path("q.INI"));
    EXPECT_EQ(TempFiles::read(dir.path("q.INI")), "[ComPort]\n"
                                                  "Port=COM3\n"
                                                  "BaudRate=Custom\n"
                                                  "CustomBaudRate=31250\n"
                                                  "StopBits=1\n"
                                                  "DataBits=8\n"
                                                  "Parity=None\n"
                                                  "FlowControl=None\n");
    // Back to a listed rate: the old CustomBaudRate stays in the file as it was.
    s.BaudRate = br38400;
    // 777 differs from the 31250 in the file and from the default 9600, so the checks below show
    // which of the three came through: the file must keep 31250, as a listed rate writes no
    // CustomBaudRate.
    s.CustomBaudRate = 777;
    StoreSettings(s, dir.path("q.INI"));
    const QByteArray stored = TempFiles::read(dir.path("q.INI"));
    EXPECT_TRUE(stored.contains("\nBaudRate=38400\nCustomBaudRate=31250\n")) << stored.toStdString();
    PortSettings back;
    LoadSettings(back, dir.path("q.INI"));
    EXPECT_EQ(back.BaudRate, br38400);
    // With a listed rate the 31250 left in the file is not read, so the fresh settings keep their
    // own 9600.
    EXPECT_EQ(back.CustomBaudRate, 9600);
}

// PortSettings holds flags, not a preset name, so a store has to find the preset that fits them
// and write "Custom" when none does.
TEST(ComPortSettings, StoredPresetIsWorkedOutFromTheFlags) {
    struct Case {
        const char* name;
        // Applied to the flow control of default settings, so a row names only what differs from
        // them.
        std::function<void(TComFlowControl&)> flags;
        const char* stored;
    };
    const Case cases[] = {
        {"defaults", [](TComFlowControl&) {}, "None"},
        {"Hardware preset", [](TComFlowControl& f) { f.SetFlowControl(fcHardware); }, "Hardware"},
        {"Software preset", [](TComFlowControl& f) { f.SetFlowControl(fcSoftware); }, "Software"},
        {"RTS box ticked over None", [](TComFlowControl& f) { f.ControlRTS = rtsEnable; }, "Custom"},
        {"RTS box ticked over Hardware",
         [](TComFlowControl& f) {
             // The order matters: SetFlowControl would overwrite an RTS mode set before it. What
             // remains is OutCTSFlow without the RTS handshake, which is no preset.
             f.SetFlowControl(fcHardware);
             f.ControlRTS = rtsDisable;
         },
         "Custom"},
        {"DTR plays no part", [](TComFlowControl& f) { f.ControlDTR = dtrDisable; }, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        PortSettings s;
        c.flags(s.FlowControl);
        StoreSettings(s, dir.path("q.INI"));
        // Looks at this one key only. Were it missing, value() would give no text, and the
        // comparison would fail as well.
        EXPECT_EQ(IniFile(dir.path("q.INI")).value("ComPort", "FlowControl"), c.stored);
    }
}

// Store, then load into fresh settings: what was stored comes back, except
// what the section does not hold (the DTR mode, flags of no preset, a custom
// rate beside a listed one).
TEST(ComPortSettings, RoundTrip) {
    std::vector<PortSettings> cases;
    // Counts through the enum, so its values must follow one another with brCustom first and
    // br256000 last. A rate added outside that range would not be tested.
    for (int b = brCustom; b <= br256000; ++b)
        cases.push_back(with(PortSettings(), [b](PortSettings& s) {
            s.BaudRate = TBaudRate(b);
            // Given to the listed rates as well: only brCustom may bring 12345 back, the others
            // must come back with the default.
            s.CustomBaudRate = 12345;
        }));
    // Every combination of the three within these ranges, again relying on the order of the enums.
    for (int db = dbFive; db <= dbEight; ++db)
        for (int sb = sbOneStopBit; sb <= sbTwoStopBits; ++sb)
            for (int p = prNone; p <= prSpace; ++p)
                cases.push_back(with(PortSettings(), [=](PortSettings& s) {
                    s.DataBits = TDataBits(db);
                    s.StopBits = TStopBits(sb);
                    s.Parity = TParityBits(p);
                }));
    for (int f = fcHardware; f <= fcNone; ++f)
        cases.push_back(
            with(PortSettings(), [f](PortSettings& s) { s.FlowControl.SetFlowControl(TFlowControl(f)); }));
    cases.push_back(unusual());
    // Blanks at both ends, quotes inside and a letter beyond ASCII: the name survives only if the
    // store quotes it in a way the load undoes and both use the same encoding.
    cases.push_back(
        with(PortSettings(), [](PortSettings& s) { s.Port = u"  /dev/serial/by-id/usb-Ä \"x\"  "_qs; }));

    for (const PortSettings& stored : cases) {
        SCOPED_TRACE(describe(stored));
        TempFiles dir;
        StoreSettings(stored, dir.path("q.INI"));
        PortSettings loaded;
        LoadSettings(loaded, dir.path("q.INI"));

        // What should come back is the stored settings less whatever the section cannot hold.
        PortSettings expected = stored;
        if (stored.BaudRate != brCustom)
            expected.CustomBaudRate = PortSettings().CustomBaudRate;
        // Starts from default flags and applies only the preset, the one thing the file records.
        // For unusual() that preset is Custom, which sets no flags on load, so its rtsEnable and
        // dtrDisable are both expected to be lost.
        expected.FlowControl = PortSettings().FlowControl;
        expected.FlowControl.SetFlowControl(stored.FlowControl.FlowControl());
        EXPECT_EQ(describe(loaded), describe(expected));
    }
}

TEST(ComPortSettings, StoreKeepsTheRestOfTheFile) {
    TempFiles dir;
    // The section and one key exist already, in another letter case and beside a foreign key. The
    // store must reuse them: PORT keeps its spelling and gets the new value, and the missing keys
    // go behind Extra=x, before the blank line that parts the sections.
    const QByteArray before =
        "; mine\n[Zahleneingabe]\nZiffer=7\n\n[comport]\nPORT=old\nExtra=x\n\n[Optionen]\nTX-Mode=1\n";
    const QString path = dir.write("q.INI", before);
    StoreSettings(PortSettings(), path);
    EXPECT_EQ(TempFiles::read(path), "; mine\n[Zahleneingabe]\nZiffer=7\n\n[comport]\nPORT=COM3\nExtra=x\n"
                                     "BaudRate=9600\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=None\n"
                                     "\n[Optionen]\nTX-Mode=1\n");
}

TEST(ComPortSettings, StoreFailureIsReportedAndLeavesTheFile) {
    TempFiles dir;
    // A plain file where the first path below needs a folder, so plain/q.INI cannot be created.
    dir.write("plain", "x");
    QDir(dir.path("")).mkdir("folder.INI");
    for (const QString& path : {dir.path("plain/q.INI"), dir.path("folder.INI"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            StoreSettings(PortSettings(), path);
            // Reached only if StoreSettings did not throw.
            ADD_FAILURE() << "no failure";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.message(), "Failed to store settings");
        }
    }
    EXPECT_EQ(TempFiles::read(dir.path("plain")), "x");
    // Besides the untouched content, the folder must hold no extra entry, such as a half-written
    // file left by a failed store.
    EXPECT_EQ(dir.entries(), (QStringList{"folder.INI", "plain"}));
}

} // namespace

namespace {

// The component itself: a closed port only records what the file says.
TEST(ComPortSettingsOnTheComponent, LoadAndStoreGoThroughTheComponentsSettings) {
    TempFiles dir;
    const QString path =
        dir.write("q.INI", "[ComPort]\nPort=/dev/ttyUSB3\nBaudRate=Custom\nCustomBaudRate=31250\n"
                           "StopBits=2\nDataBits=7\nParity=Mark\nFlowControl=Hardware\n");
    TComPort port;
    // Set before the load, because the file has no key for it; the check further down shows that
    // the load through the component leaves it alone.
    port.SetControlDTR(dtrHandshake);
    LoadSettings(port, path);
    EXPECT_FALSE(port.Connected());
    const PortSettings& s = port.Settings();
    EXPECT_EQ(s.Port, "/dev/ttyUSB3");
    EXPECT_EQ(s.BaudRate, brCustom);
    EXPECT_EQ(s.CustomBaudRate, 31250);
    EXPECT_EQ(s.StopBits, sbTwoStopBits);
    EXPECT_EQ(s.DataBits, dbSeven);
    EXPECT_EQ(s.Parity, prMark);
    EXPECT_EQ(s.FlowControl.FlowControl(), fcHardware);
    EXPECT_EQ(s.FlowControl.ControlDTR, dtrHandshake);

    port.SetControlRTS(rtsDisable); // the RTS box over Hardware: no preset any more
    port.SetParity(prSpace);
    // Stores over the file just loaded, so only the Parity and FlowControl lines may change.
    // CustomBaudRate stays, as the rate is still Custom.
    StoreSettings(port, path);
    EXPECT_EQ(TempFiles::read(path), "[ComPort]\nPort=/dev/ttyUSB3\nBaudRate=Custom\nCustomBaudRate=31250\n"
                                     "StopBits=2\nDataBits=7\nParity=Space\nFlowControl=Custom\n");
}

TEST(ComPortSettingsOnTheComponent, StoreFailureCarriesTheComponentsMessage) {
    TempFiles dir;
    QDir(dir.path("")).mkdir("folder.INI");
    // Const, since storing only reads the settings of the component.
    const TComPort port;
    try {
        StoreSettings(port, dir.path("folder.INI"));
        ADD_FAILURE() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.message(), "Failed to store settings");
    }
}

} // namespace
