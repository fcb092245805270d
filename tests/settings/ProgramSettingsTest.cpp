// The program's own keys: what a file gives each field, and a round trip.

#include "settings/ProgramSettings.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::TempFiles;

namespace {

// Checks how program settings are read from an INI file and written back to one. fromFile writes
// the given bytes into a temporary folder and reads them through IniFile, finishing before the
// folder object is destroyed. The table test compares that result with the defaults as changed by
// the row's function. The round trip goes the other way: it writes a filled ProgramSettings,
// saves, reads the file again and then counts the keys.
ProgramSettings fromFile(const QByteArray& contents) {
    TempFiles dir;
    return readProgramSettings(IniFile(dir.write("q.INI", contents)));
}

TEST(ProgramSettings, WhatAFileGivesEachField) {
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(ProgramSettings&)> expected; // applied to the defaults
    };
    // Out-of-range numbers are expected at the nearest end of the range: Auswahl=7 gives 2,
    // Auswahl=-4 gives -1 and TX-Mode=5 gives 1. Text that is no number leaves the default.
    const Case cases[] = {
        {"empty file: the defaults", "", [](ProgramSettings&) {}},
        {"display mode above the range", "[Empfangsanzeige]\nAuswahl=7\n",
         [](ProgramSettings& s) { s.displayMode = 2; }},
        {"display mode below the range", "[Empfangsanzeige]\nAuswahl=-4\n",
         [](ProgramSettings& s) { s.displayMode = -1; }},
        {"display mode not a number", "[Empfangsanzeige]\nAuswahl=Hex\n", [](ProgramSettings&) {}},
        {"display mode in hex", "[Empfangsanzeige]\nAuswahl=$0\n", [](ProgramSettings& s) { s.displayMode = 0; }},
        {"transmit mode above the range", "[Optionen]\nTX-Mode=5\n",
         [](ProgramSettings& s) { s.transmitMode = 1; }},
        {"transmit mode -1", "[Optionen]\nTX-Mode=-1\n", [](ProgramSettings& s) { s.transmitMode = -1; }},
        {"yes/no: 2 is yes, true is missing", "[RTSOnOff]\nRTS=2\n[DTROnOff]\nDTR=true\n",
         [](ProgramSettings& s) { s.rts = true; }},
        {"empty text stays empty, empty number is missing", "[Texteingabe]\nChar=\n[Optionen]\nTX-Mode=\n",
         [](ProgramSettings& s) { s.text = ""; }},
        {"resizable main window", "[Optionen]\nResizable_Main_Window=1\n",
         [](ProgramSettings& s) { s.resizableMain = true; }},
        {"names in small letters", "[optionen]\nrx_max_lines=99\nallgemein_cb_hilfe=1\n",
         [](ProgramSettings& s) {
             s.maxRxLines = "99";
             s.shortHelp = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each row, so a key that disturbs some other field fails as well.
        ProgramSettings expected;
        c.expected(expected);
        EXPECT_EQ(fromFile(c.file), expected);
    }
}

TEST(ProgramSettings, EveryFieldComesBackFromTheFile) {
    ProgramSettings s;
    s.number = "65";
    // Blanks at both ends must survive the file, as must the leading one in maxRxLines below.
    s.text = "  hello  ";
    s.displayMode = 0;
    s.rts = s.dtr = true;
    s.transmitMode = 1;
    s.transmitCR = s.transmitLF = s.stringsCR = s.stringsLF = s.clearRxLines = s.shortHelp = true;
    s.maxRxLines = " 200";
    s.resizableMain = true;
    TempFiles dir;
    IniFile ini(dir.path("q.INI"));
    writeProgramSettings(ini, s);
    ini.save();
    const ProgramSettings back = readProgramSettings(IniFile(dir.path("q.INI")));
    EXPECT_EQ(back, s);
    // Every field differs from its default, so a field the table missed shows.
    int keys = 0;
    forEachKey(s, [&](const QString&, const QString&, const auto&, auto...) { ++keys; });
    // Each key line holds one equals sign and no value set above contains one, so the signs count
    // the keys written. A test value with an equals sign would break this.
    EXPECT_EQ(ini.contents().count('='), keys);
}

} // namespace
