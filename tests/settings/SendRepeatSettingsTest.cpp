// The sections of the send fields' history and of the macros.

#include "TempFiles.h"
#include "settings/MacroSettings.h"
#include "settings/SendHistorySettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::TempFiles;

// Checks how the send history and the macros are kept as numbered keys in the INI file. fromText
// builds an IniFile from text under a path that need not exist, so most tests store and load
// purely in memory. One history test goes through a real file to show that foreign content stays.
// Loading is also tried on gaps, overlong lists and unusable values.
IniFile fromText(const QByteArray& text) {
    return IniFile(QStringLiteral("/nonexistent/q.INI"), text);
}

TEST(SendHistorySettings, ListsReadBackAndTheRestOfTheFileStays) {
    TempFiles files;
    const QByteArray other = "[Texteingabe]\r\nChar=r\r\n";
    const QString path = files.write(QStringLiteral("q.INI"), other);
    const SendHistories stored{{"65", "100"}, {"AT+GMR", "  blanks kept  ", "\"quoted\""}};
    {
        IniFile ini(path);
        storeSendHistories(ini, stored);
        ini.save();
    }
    EXPECT_TRUE(TempFiles::read(path).startsWith(other));
    // Each list numbers its keys from 1, and the number list is written out before the text list.
    EXPECT_TRUE(TempFiles::read(path).contains("[Verlauf]\nZiffer1=65\nZiffer2=100\nChar1=AT+GMR\n"));
    EXPECT_EQ(loadSendHistories(IniFile(path)), stored);
}

TEST(SendHistorySettings, AShorterListEndsWhereItEnds) {
    IniFile ini = fromText("[Verlauf]\nChar1=a\nChar2=b\nChar3=c\n");
    // One text replaces three. Char2 and Char3 have to go as well, because loading runs on to the
    // first missing number and would pick them up again.
    storeSendHistories(ini, {{}, {"z"}});
    EXPECT_EQ(loadSendHistories(ini), (SendHistories{{}, {"z"}}));
}

TEST(SendHistorySettings, ReadingStopsAtAGapAndKeepsAtMostTheLimit) {
    // Ziffer2 is missing, so reading ends after Ziffer1 and the value 3 is never reached. Of the
    // 120 texts added below, 100 are kept.
    QByteArray many = "[Verlauf]\nZiffer1=1\nZiffer3=3\n";
    for (int i = 1; i <= 120; ++i)
        many += "Char" + QByteArray::number(i) + "=t" + QByteArray::number(i) + "\n";
    const SendHistories h = loadSendHistories(fromText(many));
    EXPECT_EQ(h.number, QStringList{"1"});
    EXPECT_EQ(h.text.size(), 100);
}

TEST(SendHistorySettings, NoHistoryAddsNoSection) {
    IniFile ini = fromText("[Optionen]\nRX_CR=0\n");
    storeSendHistories(ini, {});
    EXPECT_FALSE(ini.hasSection("Verlauf"));
}

TEST(MacroSettings, MacrosReadBackAndNoneAddNoSection) {
    MacroSet macros;
    // The doubled backslashes put a literal backslash-r and backslash-n in the content, not line
    // ends, and they must be stored that way.
    macros[0] = {"reset", MacroForm::Text, "AT+RST\\r\\n", 0};
    // Array index 11 is stored under the key suffix 12.
    macros[11] = {" poll ", MacroForm::Hex, "01 03 00 00", 500};
    IniFile ini = fromText("[Optionen]\nRX_CR=0\n");
    storeMacros(ini, macros);
    EXPECT_EQ(ini.value("Makros", "Inhalt1"), "AT+RST\\r\\n") << "kept as written";
    EXPECT_EQ(ini.value("Makros", "Art12"), "1");
    EXPECT_EQ(ini.value("Makros", "Intervall12"), "500");
    EXPECT_EQ(loadMacros(IniFile(ini.path(), ini.contents())), macros);

    IniFile none = fromText("[Optionen]\nRX_CR=0\n");
    storeMacros(none, MacroSet{});
    EXPECT_FALSE(none.hasSection("Makros"));
}

TEST(MacroSettings, UnusableValuesGiveTheDefaults) {
    struct Case {
        const char* name;
        const char* file;
        Macro expected; // F1
    };
    // A bad key costs only its own value: Art1=2 falls back to Text while Inhalt1=x is still read.
    // An interval above the limit becomes kMaxRepeatMs, but one below 0 becomes 0.
    const Case cases[] = {
        {"no section", "[Optionen]\nRX_CR=0\n", {}},
        {"form out of range", "[Makros]\nArt1=2\nInhalt1=x\n", {"", MacroForm::Text, "x", 0}},
        {"interval not a number", "[Makros]\nIntervall1=fast\n", {}},
        {"interval below 0", "[Makros]\nIntervall1=-5\n", {}},
        {"interval above the most",
         "[Makros]\nIntervall1=99999999\n",
         {"", MacroForm::Text, "", kMaxRepeatMs}},
        {"names in small letters", "[makros]\nname1=a\nart1=1\n", {"a", MacroForm::Hex, "", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadMacros(fromText(c.file))[0], c.expected);
    }
}

} // namespace
} // namespace quorvel
