// The plot window's section of the settings file.

#include "settings/PlotSettings.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::TempFiles;

// Checks that plot settings stored in an INI file come back equal and that unusable keys fall back
// to the defaults. The first test stores into a file that already has content, saves it and loads
// it again from disk through a fresh IniFile. The second feeds small sections from a table to
// loadPlotSettings. Both compare whole PlotSettings values, so a field that changes by mistake
// fails too.
TEST(PlotSettings, StoredValuesReadBackAndTheRestOfTheFileStays) {
    TempFiles files;
    const QByteArray other = "[ComPort]\r\nPort=COM7\r\n; kept\r\n[Mitschnitt]\r\nForm=0\r\n";
    const QString path = files.write(QStringLiteral("q.INI"), other);
    PlotSettings stored;
    stored.position = QPoint(-20, 130);
    stored.size = QSize(900, 500);
    stored.points = 20000;
    stored.form = {PlotSource::Bytes, PlotByteForm::S16BE};
    stored.x = PlotX::Time;
    stored.spanSamples = 300;
    stored.spanSeconds = 60;
    {
        IniFile ini(path);
        storePlotSettings(ini, stored);
        ini.save();
    }
    const QByteArray bytes = TempFiles::read(path);
    // The comparison is on raw bytes, so line ends, the comment and both foreign sections must
    // survive unchanged, with the new section after them.
    EXPECT_TRUE(bytes.startsWith(other));
    EXPECT_TRUE(bytes.contains("[Plot]"));
    EXPECT_EQ(loadPlotSettings(IniFile(path)), stored);
}

struct LoadCase {
    const char* name;
    const char* section;
    PlotSettings expected;
};

PlotSettings with(auto change) {
    PlotSettings s;
    change(s);
    return s;
}

TEST(PlotSettings, MissingOrOutOfRangeKeysGiveTheDefaults) {
    const LoadCase cases[] = {
        {"no section", "", PlotSettings{}},
        {"left without top", "Left=5\n", PlotSettings{}},
        {"too few points", "Points=10\n", PlotSettings{}},
        {"unknown source", "Source=6\n", PlotSettings{}},
        {"unknown axis", "XAxis=2\n", PlotSettings{}},
        {"tiny window", "Width=10\nHeight=10\n", PlotSettings{}},
        {"bytes", "Source=1\n", with([](PlotSettings& s) {
             // One number carries both source and byte form: 1 gives Bytes with U8, 3 gives Bytes
             // with S16LE.
             s.form = {PlotSource::Bytes, PlotByteForm::U8};
         })},
        {"16-bit LE signed", "Source=3\n", with([](PlotSettings& s) {
             s.form = {PlotSource::Bytes, PlotByteForm::S16LE};
         })},
        {"place", "Left=5\nTop=-7\n", with([](PlotSettings& s) { s.position = QPoint(5, -7); })},
    };
    TempFiles files;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.write(QStringLiteral("p.INI"), QByteArray("[Plot]\n") + c.section);
        EXPECT_EQ(loadPlotSettings(IniFile(path)), c.expected);
    }
}

} // namespace
} // namespace quorvel
