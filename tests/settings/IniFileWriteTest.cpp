/*
 * Checks how changes made through an IniFile end up as bytes, first in contents() and then on
 * disk. A test starts from given bytes or from no file, applies writes in memory and compares the
 * result with the exact text expected. Disk contents change only with save(), and because the file
 * is read at construction, a second IniFile has to be made after the first has saved. Other tests
 * read written values back, or check that text outside the written keys stays as it was.
 */
#include "settings/IniFile.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using quorvel::IniFile;
using quorvel::test::TempFiles;

namespace {

struct Write {
    const char* section;
    const char* key;
    QString value;
};

// The writes are applied in order to one IniFile, so a later one can land in a section that an
// earlier one created.
struct WriteCase {
    const char* name;
    QByteArray before; // nullptr-like empty with missing=true: no file
    bool missing;
    std::vector<Write> writes;
    QByteArray after;
};

// A replaced line keeps everything up to its equals sign and its own line ending; only what stands
// between them changes, so "  k = old" becomes "  k =x". A new key goes into the first section of
// that name, after its last line that is not blank. A value that reading would trim or unquote
// gets a pair of double quotes: 'q' is stored as "'q'" and comes back whole. Each line break
// character becomes one blank, so \r\n gives two and the text after it cannot start a section.
const std::vector<WriteCase>& writeCases() {
    static const std::vector<WriteCase> cases = {
        {"in place", "[S]\nA=1\nK=old\nB=2\n", false, {{"S", "K", "new"}}, "[S]\nA=1\nK=new\nB=2\n"},
        {"in place keeps the line's spelling and blanks before the equals sign",
         "[s]\n  k = old\n",
         false,
         {{"S", "K", "x"}},
         "[s]\n  k =x\n"},
        {"in place, first of two equal keys", "[S]\nK=1\nK=2\n", false, {{"S", "K", "9"}}, "[S]\nK=9\nK=2\n"},
        {"at the end of its section, before the blank line",
         "[S]\nA=1\n\n[T]\nB=2\n",
         false,
         {{"S", "K", "v"}},
         "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
        {"after a comment that ends the section",
         "[S]\nA=1\n; note\n[T]\n",
         false,
         {{"S", "K", "v"}},
         "[S]\nA=1\n; note\nK=v\n[T]\n"},
        {"into a section holding only its header", "[S]\n[T]\n", false, {{"S", "K", "v"}}, "[S]\nK=v\n[T]\n"},
        {"new section at the end", "[A]\nx=1\n", false, {{"S", "K", "v"}}, "[A]\nx=1\n[S]\nK=v\n"},
        {"last line without line ending, new key", "[A]\nx=1", false, {{"A", "y", "2"}}, "[A]\nx=1\ny=2\n"},
        {"last line without line ending, new section",
         "[A]\nx=1",
         false,
         {{"S", "K", "v"}},
         "[A]\nx=1\n[S]\nK=v\n"},
        {"last line without line ending, replaced", "[A]\nx=1", false, {{"A", "X", "2"}}, "[A]\nx=2"},
        {"CRLF file: replaced lines keep CRLF, new lines get LF",
         "[S]\r\nK=old\r\nC=1\r\n",
         false,
         {{"S", "K", "new"}, {"S", "N", "v"}},
         "[S]\r\nK=new\r\nC=1\r\nN=v\n"},
        {"missing file is created",
         "",
         true,
         {{"S", "K", "v"}, {"S", "L", "w"}, {"T", "M", "x"}},
         "[S]\nK=v\nL=w\n[T]\nM=x\n"},
        {"empty file", "", false, {{"S", "K", "v"}}, "[S]\nK=v\n"},
        {"new key goes to the first of repeated sections",
         "[S]\nA=1\n[T]\n[S]\nB=2\n",
         false,
         {{"S", "K", "v"}},
         "[S]\nA=1\nK=v\n[T]\n[S]\nB=2\n"},
        {"key of a repeated section replaced where it stands",
         "[S]\nA=1\n[S]\nK=old\n",
         false,
         {{"S", "K", "v"}},
         "[S]\nA=1\n[S]\nK=v\n"},
        {"commented-out key is left alone", "[S]\n;K=old\n", false, {{"S", "K", "v"}}, "[S]\n;K=old\nK=v\n"},
        {"keys before the first section stay", "K=top\n[S]\n", false, {{"S", "K", "v"}}, "K=top\n[S]\nK=v\n"},
        {"blank-ended value is quoted", "", true, {{"S", "K", " a "}}, "[S]\nK=\" a \"\n"},
        {"quoted value is quoted again", "", true, {{"S", "K", "'q'"}}, "[S]\nK=\"'q'\"\n"},
        {"line break written as blank", "", true, {{"S", "K", "a\nb\r\n[X]"}}, "[S]\nK=a b  [X]\n"},
        {"empty value", "[S]\nK=old\n", false, {{"S", "K", ""}}, "[S]\nK=\n"},
        {"UTF-8",
         "",
         true,
         {{"S", "K", u"Grüße"_qs}},
         "[S]\nK=Gr\xC3\xBC\xC3\x9F"
         "e\n"},
    };
    return cases;
}

TEST(IniFileWrite, KeysLandInPlaceOrAtTheirSectionsEnd) {
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        // Both kinds of case start without the key they write or with an old value; the missing
        // ones must load without a file and still accept writes.
        const QString path = c.missing ? dir.path("q.INI") : dir.write("q.INI", c.before);
        IniFile ini(path);
        for (const Write& w : c.writes)
            ini.writeString(w.section, w.key, w.value);
        // Compared before saving, so a difference here lies in the editing and one after save()
        // lies in the writing.
        EXPECT_EQ(ini.contents(), c.after);
        // Nothing reaches the disk before save().
        if (c.missing)
            EXPECT_FALSE(QFile::exists(path));
        else
            EXPECT_EQ(TempFiles::read(path), c.before);
        ASSERT_NO_THROW(ini.save());
        EXPECT_EQ(TempFiles::read(path), c.after);
    }
}

TEST(IniFileWrite, WrittenValuesReadBackUnchanged) {
    const QString long3000(3000, u'z');
    struct Case {
        const char* name;
        QString written;
        QString readBack;
    };
    // Values beginning with a semicolon or a bracket need no special care, since on disk their
    // line begins with Char= and is neither a comment nor a header. The long value loses its end
    // when read, at 2047 characters.
    const Case cases[] = {
        {"plain", "COM3", "COM3"},
        {"blanks at both ends", "  r  ", "  r  "},
        {"tab at the end", "r\t", "r\t"},
        {"double-quoted", "\"r\"", "\"r\""},
        {"single-quoted", "'r'", "'r'"},
        {"one quote", "\"", "\""},
        {"equals signs", "a=b", "a=b"},
        {"semicolon first", ";x", ";x"},
        {"bracket first", "[x]", "[x]"},
        {"empty", "", ""},
        {"non-ASCII", u"Ä€😀"_qs, u"Ä€😀"_qs},
        {"line breaks become blanks", "a\r\nb", "a  b"},
        {"3000 characters come back cut", long3000, long3000.left(2047)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        IniFile ini(dir.path("q.INI"));
        ini.writeString("Texteingabe", "Char", c.written);
        // A second key follows directly, so a value that spilled over its line would disturb this
        // one and be noticed below.
        ini.writeString("Texteingabe", "After", "x");
        // Reading from memory must give the same result as reading the saved file, cut and blanks
        // included.
        EXPECT_EQ(ini.readString("Texteingabe", "Char", "-"), c.readBack) << "before saving";
        ASSERT_NO_THROW(ini.save());
        const IniFile again(dir.path("q.INI"));
        EXPECT_EQ(again.readString("Texteingabe", "Char", "-"), c.readBack);
        EXPECT_EQ(again.readString("Texteingabe", "After", "-"), "x");
    }
}

TEST(IniFileWrite, NumbersAndYesNoAreWrittenInDecimalAndAsOneOrZero) {
    TempFiles dir;
    IniFile ini(dir.path("q.INI"));
    // The two limits of the 32-bit range are included because INT32_MIN has no positive
    // counterpart that fits, so it cannot be written by negating it first. The expected text also
    // shows that new keys keep the order in which they were written.
    ini.writeInteger("N", "Auswahl", -1);
    ini.writeInteger("N", "Max", INT32_MAX);
    ini.writeInteger("N", "Min", INT32_MIN);
    ini.writeBool("N", "Yes", true);
    ini.writeBool("N", "No", false);
    EXPECT_EQ(ini.contents(), "[N]\nAuswahl=-1\nMax=2147483647\nMin=-2147483648\nYes=1\nNo=0\n");
}

// A file a person has edited: everything but the keys written must come out
// byte for byte as it went in.
TEST(IniFileWrite, ForeignContentSurvivesASaveByteForByte) {
    // Ziffer and Char also occur in sections that are not written to, so matching by key name
    // alone would change the wrong line. CRLF and LF endings are mixed, and the last line has no
    // ending at all.
    const QByteArray before = "; Quorvel settings, edited by hand\n"
                              "\n"
                              "[Fremd]\n"
                              "Ziffer=do not touch\n"
                              "Latin1=\xE4\xF6\xFC\n" // not UTF-8: must stay these bytes
                              "  spaced   =   out   \n"
                              "\n"
                              "[zahleneingabe]\r\n"
                              "# the number field\r\n"
                              "ziffer = 42\r\n"
                              "Extra=keep me\r\n"
                              "\r\n"
                              "[Other]\n"
                              "Char=not mine\n"
                              "no equals sign here\n"
                              "trailing blanks   \t\n"
                              "[Texteingabe]\n"
                              "Char=old";
    // Three things differ from the text above. The value 42 becomes 100 with its CRLF and the
    // key's spelling kept, Char=old becomes Char=r, and a new section is added. The line break
    // after Char=r is there only because another line now follows it.
    const QByteArray after = "; Quorvel settings, edited by hand\n"
                             "\n"
                             "[Fremd]\n"
                             "Ziffer=do not touch\n"
                             "Latin1=\xE4\xF6\xFC\n"
                             "  spaced   =   out   \n"
                             "\n"
                             "[zahleneingabe]\r\n"
                             "# the number field\r\n"
                             "ziffer =100\r\n"
                             "Extra=keep me\r\n"
                             "\r\n"
                             "[Other]\n"
                             "Char=not mine\n"
                             "no equals sign here\n"
                             "trailing blanks   \t\n"
                             "[Texteingabe]\n"
                             "Char=r\n"
                             "[Optionen]\n"
                             "TX-Mode=0\n";
    TempFiles dir;
    const QString path = dir.write("q.INI", before);
    IniFile ini(path);
    ini.writeString("Zahleneingabe", "Ziffer", "100");
    ini.writeString("Texteingabe", "Char", "r");
    ini.writeInteger("Optionen", "TX-Mode", 0);
    ASSERT_NO_THROW(ini.save());
    EXPECT_EQ(TempFiles::read(path), after);
    EXPECT_EQ(IniFile(path).readString("Fremd", "Ziffer", "-"), "do not touch");
}

// The file is read when the IniFile is made, so two writers one after the
// other each keep what the one before wrote.
TEST(IniFileWrite, EachWriterBuildsOnTheFileAsTheLastOneLeftIt) {
    TempFiles dir;
    const QString path = dir.path("q.INI");
    {
        IniFile first(path);
        first.writeString("ComPort", "Port", "COM3");
        first.save();
    }
    {
        // Made only after the first has saved. Built earlier, it would hold the file without the
        // ComPort section and its save would wipe that section out.
        IniFile second(path);
        second.writeString("Zahleneingabe", "Ziffer", "100");
        second.save();
    }
    EXPECT_EQ(TempFiles::read(path), "[ComPort]\nPort=COM3\n[Zahleneingabe]\nZiffer=100\n");
}

TEST(IniFileWrite, ByteOrderMarkIsKept) {
    TempFiles dir;
    const QString path = dir.write("q.INI", "\xEF\xBB\xBF[S]\nK=1\n");
    IniFile ini(path);
    ini.writeString("S", "K", "2");
    ini.save();
    // The mark stays in front, and the header behind it is still recognised: otherwise the key
    // would have landed in a second [S] at the end.
    EXPECT_EQ(TempFiles::read(path), "\xEF\xBB\xBF[S]\nK=2\n");
}

} // namespace
