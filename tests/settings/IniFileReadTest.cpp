/*
 * Checks what an IniFile hands back for a given file: single lookups, long values, number
 * conversion, and paths with nothing readable behind them. The tests prepare a path in a temporary
 * folder, construct an IniFile on it and then query it. Loading happens in the constructor, so
 * whatever belongs at the path has to be there first. Nothing is saved here; the checks compare
 * load states, returned values and the defaults that come back when a value is absent.
 */
#include "settings/IniFile.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using quorvel::IniFile;
using quorvel::test::TempFiles;

namespace {

// Puts quotes round a present value and none round an absent one. Empty text therefore prints as
// two quotes and cannot be mistaken for a missing key, and a failed comparison shows which of the
// two came back.
std::string show(const std::optional<QString>& v) {
    return v ? '"' + v->toStdString() + '"' : std::string("<absent>");
}

struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    std::optional<QString> expected; // nothing: the key counts as absent
};

// Blanks are trimmed before quotes are looked at, and then one matching pair comes off: ""v""
// gives "v" with its inner quotes, and blanks inside a pair survive. Where a section or key name
// repeats, the first matching key in file order wins, and a later section of the same name is
// still searched if the earlier one lacks the key. The UTF-8 literal is split after \x9F because
// the following e is a hex digit and would be read as part of the escape.
const ReadCase readCases[] = {
    {"plain", "[S]\nK=v\n", "S", "K", "v"},
    {"section name in other case", "[comport]\nK=v\n", "ComPort", "K", "v"},
    {"key name in other case", "[S]\nbaudrate=300\n", "S", "BaudRate", "300"},
    {"asked in upper case", "[Optionen]\nTX-Mode=1\n", "OPTIONEN", "tx-mode", "1"},
    {"blanks around the value", "[S]\nK=   v w   \n", "S", "K", "v w"},
    {"tabs around the value", "[S]\nK=\tv\t\n", "S", "K", "v"},
    {"blanks around key and equals", "[S]\n  K  =  v\n", "S", "K", "v"},
    {"blanks around the section name", "  [ S ]  \nK=v\n", "S", "K", "v"},
    {"double quotes removed, inner blanks kept", "[S]\nK=\"  v \"\n", "S", "K", "  v "},
    {"single quotes removed", "[S]\nK=' v'\n", "S", "K", " v"},
    {"blanks outside the quotes", "[S]\nK=  \"v\"  \n", "S", "K", "v"},
    {"only one pair removed", "[S]\nK=\"\"v\"\"\n", "S", "K", "\"v\""},
    {"mismatched quotes kept", "[S]\nK=\"v'\n", "S", "K", "\"v'"},
    {"lone opening quote kept", "[S]\nK=\"v\n", "S", "K", "\"v"},
    {"a single quote character", "[S]\nK=\"\n", "S", "K", "\""},
    {"quotes inside kept", "[S]\nK=a\"b\"\n", "S", "K", "a\"b\""},
    {"empty quotes give empty text", "[S]\nK=\"\"\n", "S", "K", ""},
    {"equals sign inside the value", "[S]\nK=a=b==c\n", "S", "K", "a=b==c"},
    {"empty value is present and empty", "[S]\nK=\n", "S", "K", ""},
    {"blank value is present and empty", "[S]\nK=    \n", "S", "K", ""},
    {"line without equals is no key", "[S]\nK\n", "S", "K", std::nullopt},
    {"semicolon comment", "[S]\n;K=v\n", "S", "K", std::nullopt},
    {"hash comment", "[S]\n  # K=v\n", "S", "K", std::nullopt},
    {"empty key name", "[S]\n=v\n", "S", "", std::nullopt},
    {"key before any section", "K=v\n[S]\n", "S", "K", std::nullopt},
    {"key of another section", "[A]\nK=1\n[S]\nK=2\n", "S", "K", "2"},
    {"section name is whole, not a prefix", "[Sx]\nK=1\n", "S", "K", std::nullopt},
    {"missing section", "[A]\nK=1\n", "S", "K", std::nullopt},
    {"first of two equal keys", "[S]\nK=1\nk=2\n", "S", "K", "1"},
    {"key found in a repeated section", "[S]\nA=1\n[T]\n[s]\nK=2\n", "S", "K", "2"},
    {"first occurrence across repeated sections", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "1"},
    {"CRLF line endings", "[S]\r\nK= v \r\nL=w\r\n", "S", "K", "v"},
    {"last line without line ending", "[S]\nK=v", "S", "K", "v"},
    {"byte-order mark before the first section", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
    {"UTF-8 text",
     "[S]\nK=Gr\xC3\xBC\xC3\x9F"
     "e\n",
     "S", "K", u"Grüße"_qs},
    {"header without closing bracket", "[S\nK=v\n", "S", "K", "v"},
    {"empty file", "", "S", "K", std::nullopt},
};

TEST(IniFileRead, ValuesFollowTheReadingRules) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        const IniFile ini(dir.write("q.INI", c.file));
        // The empty file is Loaded as well; Missing is for a path with no file behind it.
        EXPECT_EQ(ini.loadState(), IniFile::LoadState::Loaded);
        const std::optional<QString> got = ini.value(c.section, c.key);
        EXPECT_EQ(show(got), show(c.expected));
        // A text key reads the value when present, the default otherwise.
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.expected.value_or("<default>"));
    }
}

TEST(IniFileRead, LongValuesAreCutTo2047Characters) {
    struct Case {
        const char* name;
        QByteArray value; // as it stands in the file
        QString expected;
    };
    const QByteArray x3000(3000, 'x');
    const QByteArray x2047(2047, 'x');
    const QByteArray x2048(2048, 'x');
    // 2046 ASCII characters, then a character outside the basic plane: its
    // two halves would straddle the limit.
    const QByteArray straddling = QByteArray(2046, 'y') + "\xF0\x9F\x98\x80" + "zz";
    // The limit applies to the text left after trimming and unquoting: the quoted 3000 gives 2047
    // x with no quote in front. The emoji takes two UTF-16 units, so 2046 y plus its first half
    // would be exactly 2047; the whole character is dropped instead, together with the zz behind
    // it, leaving 2046.
    const Case cases[] = {
        {"3000 characters", x3000, QString(2047, u'x')},
        {"exactly 2047", x2047, QString(2047, u'x')},
        {"2048", x2048, QString(2047, u'x')},
        {"quoted 3000", '"' + x3000 + '"', QString(2047, u'x')},
        {"blank-padded 3000", "   " + x3000 + "   ", QString(2047, u'x')},
        {"no half character kept", straddling, QString(2046, u'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        const IniFile ini(dir.write("q.INI", "[Texteingabe]\nChar=" + c.value + "\nNext=1\n"));
        EXPECT_EQ(ini.readString("Texteingabe", "Char", "r"), c.expected);
        EXPECT_EQ(ini.readInteger("Texteingabe", "Next", 0), 1); // the rest of the line is not taken as lines
    }
}

// Numbers and yes/no values, each read with two defaults so that a value that
// counts as missing shows by following its default.
TEST(IniFileRead, NumbersAndYesNoGoThroughTheWholeNumberConversion) {
    struct Case {
        const char* value;             // nullptr: no key at all
        std::optional<int32_t> number; // nothing: the default applies
    };
    // Both $10 and 0x10 are hexadecimal and give 16. Hexadecimal may fill all 32 bits, so
    // $FFFFFFFF becomes -1, whereas decimal 9999999999 does not fit and counts as no number.
    // Trimming and unquoting come before the conversion, which is why '5' in quotes is 5. The
    // words true and yes are not numbers and leave the default in force.
    const Case cases[] = {
        {"7", 7},           {"-4", -4},        {"$10", 16},
        {"0x10", 16},       {"+3", 3},         {"true", {}},
        {"2", 2},           {"", {}},          {" 1 ", 1},
        {"0", 0},           {"-0", 0},         {"'5'", 5},
        {"\"-1\"", -1},     {"1.5", {}},       {"1 2", {}},
        {"9999999999", {}}, {"$FFFFFFFF", -1}, {"-2147483648", INT32_MIN},
        {"yes", {}},        {nullptr, {}},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the case without a key needs its
        // own text.
        SCOPED_TRACE(c.value ? std::string("value '") + c.value + "'" : std::string("no key"));
        TempFiles dir;
        const QByteArray file = c.value ? QByteArray("[N]\nK=") + c.value + "\n" : QByteArray("[N]\n");
        const IniFile ini(dir.write("q.INI", file));
        EXPECT_EQ(ini.readInteger("N", "K", 99), c.number.value_or(99));
        EXPECT_EQ(ini.readInteger("N", "K", -99), c.number.value_or(-99));
        // Without a number the default comes back, whichever it is.
        EXPECT_EQ(ini.readBool("N", "K", false), c.number ? *c.number != 0 : false);
        // Every number except 0 means true, so 2 and -4 count just as 1 does.
        EXPECT_EQ(ini.readBool("N", "K", true), c.number ? *c.number != 0 : true);
    }
}

TEST(IniFileRead, MissingFileGivesDefaultsAndIsNoError) {
    TempFiles dir;
    const IniFile ini(dir.path("nothing.INI"));
    EXPECT_EQ(ini.loadState(), IniFile::LoadState::Missing);
    EXPECT_FALSE(ini.hasSection("ComPort"));
    EXPECT_EQ(ini.readString("Texteingabe", "Char", "r"), "r");
    EXPECT_EQ(ini.readInteger("Empfangsanzeige", "Auswahl", 1), 1);
    EXPECT_TRUE(ini.readBool("Optionen", "RX_CR", true));
    // Reading with defaults must not add them to the contents, or a later save would write keys
    // nobody had set.
    EXPECT_TRUE(ini.contents().isEmpty());
}

TEST(IniFileRead, MissingFolderCountsAsMissingFile) {
    TempFiles dir;
    const IniFile below(dir.path("no/such/folder/q.INI"));
    EXPECT_EQ(below.loadState(), IniFile::LoadState::Missing);
    const QString file = dir.write("plain", "x");
    // Here the system reports that a path component is no folder, not that something is absent.
    // For loading, both count as Missing.
    const IniFile underFile(file + "/q.INI"); // a file where a folder should be
    EXPECT_EQ(underFile.loadState(), IniFile::LoadState::Missing);
}

// Things at the file's place that cannot be read as a file give the defaults
// without hanging or failing.
TEST(IniFileRead, UnreadableFileGivesDefaults) {
    TempFiles dir;
    struct Case {
        const char* name;
        QString path;
        int error;
    };
    QDir(dir.path("")).mkdir("folder.INI");
    // Opening a pipe for reading normally blocks until some process opens it for writing. None
    // does here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.INI")).constData(), 0644), 0);
    {
        QFile big(dir.path("big.INI"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // The file starts with a valid Char=x, so getting the default r further down proves that
        // an oversized file is not read in part. It is one byte over the limit.
        big.write("[Texteingabe]\nChar=x\n");
        ASSERT_TRUE(big.resize(IniFile::sizeLimit + 1)); // sparse: no real disk use
    }
    const Case cases[] = {
        {"a folder", dir.path("folder.INI"), EISDIR},
        {"a pipe nobody writes to", dir.path("pipe.INI"), EINVAL},
        {"larger than any settings file", dir.path("big.INI"), EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini(c.path);
        EXPECT_EQ(ini.loadState(), IniFile::LoadState::Unreadable);
        EXPECT_EQ(ini.loadError(), c.error);
        EXPECT_EQ(ini.readString("Texteingabe", "Char", "r"), "r");
    }
}

} // namespace
