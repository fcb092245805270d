// Whatever a file holds besides our keys comes out of a save as it went in:
// every byte of it, and so every value read from it.

#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

using quorvel::IniFile;

namespace {

// Strips spaces and tabs only. QString::trimmed() would also remove a carriage return, which can
// be part of a value here.
QString trimBlanks(QString text) {
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

// Every key a reader sees, as (section, key) in small letters -> value.
std::map<std::pair<QString, QString>, QString> readableKeys(const QByteArray& contents) {
    // The loop below only finds the names; each value is asked of the reader itself, so that
    // quotes and the like are treated its way.
    const IniFile ini("q.INI", contents);
    std::map<std::pair<QString, QString>, QString> keys;
    QString section;
    // Kept apart from the name, because "[]" opens a section whose name is empty, while lines
    // before the first header belong to no section.
    bool inSection = false;
    const QByteArray bom("\xEF\xBB\xBF");
    // A byte order mark is skipped at the very start only; anywhere else it is content.
    qsizetype start = contents.startsWith(bom) ? bom.size() : 0;
    // The same line split as the reader's: LF or CRLF ends a line.
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        QString text = QString::fromUtf8(contents.mid(start, end - start));
        // A carriage return belongs to the line ending only when a line feed follows. In a last
        // line without one it stays in the text: "x=ab\r" reads as "ab\r".
        if (end < contents.size() && text.endsWith(u'\r'))
            text.chop(1);
        start = end + 1;
        const QString trimmed = trimBlanks(text);
        if (trimmed.startsWith(u'[')) {
            qsizetype close = trimmed.indexOf(u']');
            // Without a closing bracket the name runs to the end of the line: "[S" and "[S]x" both
            // give "s".
            section = trimBlanks(trimmed.mid(1, (close < 0 ? trimmed.size() : close) - 1)).toLower();
            inSection = true;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (!inSection || equals <= 0)
            continue;
        const QString key = trimBlanks(trimmed.left(equals)).toLower();
        // A repeated name is looked up once, as the reader gives one value per name.
        if (key.isEmpty() || keys.count({section, key}) != 0)
            continue;
        if (const std::optional<QString> value = ini.value(section, key))
            keys[{section, key}] = *value;
    }
    return keys;
}

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// What a save of contents with writes applied puts into the file.
QByteArray saved(const QByteArray& contents, const std::vector<Write>& writes) {
    // Works on the bytes given here and not on a file called q.INI. The writes go in one after the
    // other, so later ones see the earlier ones.
    IniFile ini("q.INI", contents);
    for (const Write& w : writes)
        ini.writeString(w.section, w.key, w.value);
    return ini.contents();
}

TEST(IniFileForeignContent, LastLineEndingInALoneCarriageReturn) {
    struct Case {
        const char* name;
        QByteArray before;
        std::vector<Write> writes;
        QByteArray after;
        const char* foreignSection;
        const char* foreignKey;
        QString foreignValue;
    };
    // In the first row the final carriage return is part of the value "1 \r". Adding just a line
    // feed would turn the two into a CRLF ending and the value would read as "1". So a full CRLF
    // goes in: the line then ends in "\r\r\n", of which the reader strips one carriage return and
    // keeps the other.
    const Case cases[] = {
        {"new key after a value ending in blanks and CR",
         "[S]\nx=1 \r",
         {{"S", "K", "v"}},
         "[S]\nx=1 \r\r\nK=v\n",
         "S",
         "x",
         "1 \r"},
        {"new section after a value ending in CR",
         "[S]\nx=ab\r",
         {{"T", "K", "v"}},
         "[S]\nx=ab\r\r\n[T]\nK=v\n",
         "S",
         "x",
         "ab\r"},
        {"new key after a section header ending in CR",
         "[A]\nx=1\n[S]\r",
         {{"S", "K", "v"}},
         "[A]\nx=1\n[S]\r\r\nK=v\n",
         "A",
         "x",
         "1"},
        {"new key after a comment ending in CR",
         "[S]\nx=1\n;c\t\r",
         {{"S", "K", "v"}},
         "[S]\nx=1\n;c\t\r\r\nK=v\n",
         "S",
         "x",
         "1"},
        {"a CR before the line ending stays a CR of the value",
         "[S]\nx=1 \r\r\n",
         {{"S", "K", "v"}},
         "[S]\nx=1 \r\r\nK=v\n",
         "S",
         "x",
         "1 \r"},
        {"a last line without CR still gets a plain LF",
         "[S]\nx=1 ",
         {{"S", "K", "v"}},
         "[S]\nx=1 \nK=v\n",
         "S",
         "x",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray after = saved(c.before, c.writes);
        EXPECT_EQ(after, c.after);
        const IniFile back("q.INI", after);
        EXPECT_EQ(back.value(c.foreignSection, c.foreignKey), c.foreignValue);
        // The rows write K into either S or T; "-" stands for found in neither and fails the
        // comparison.
        EXPECT_EQ(back.value("S", "K").value_or(back.value("T", "K").value_or("-")), "v");
    }
}

// Files made of the characters that matter to the format, in random order:
// after writing our keys, every foreign key reads as before and ours read as
// written.
TEST(IniFileForeignContent, RandomFilesKeepEveryForeignValue) {
    // Whole pieces such as "[S]" and "K=" make it likelier that a file already holds the names
    // written below. Some pieces are bytes that are not valid UTF-8 on their own.
    const char* pieces[] = {"[", "]", "=", "\r", "\n", "\r\n", " ", "\t", "\"", "'", ";", "#",
                            "S", "s", "K", "k", "x", "T", "\xEF\xBB\xBF", "\xC3", "\xFF", "[S]", "K="};
    // The values test quoting as well: " b " must keep its blanks and "'q'" its quotes.
    const std::vector<Write> writes = {{"S", "K", "ours"}, {"T", "New", " b "}, {"U", "k", "'q'"}};
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        QByteArray before;
        const int length = std::uniform_int_distribution<int>(0, 24)(random);
        for (int i = 0; i < length; ++i)
            before += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(before.toStdString()));

        const QByteArray after = saved(before, writes);
        // The keys readable before, with ours added or replaced, are what the saved file must
        // show. Names are put in small letters to match those of readableKeys().
        auto expected = readableKeys(before);
        for (const Write& w : writes)
            expected[{QString(w.section).toLower(), QString(w.key).toLower()}] = w.value;
        auto got = readableKeys(after);
        for (const auto& [name, value] : expected) {
            // Must come before got[name], which would insert an empty entry for a missing name.
            ASSERT_EQ(got.count(name), 1u) << name.first.toStdString() << "/" << name.second.toStdString();
            EXPECT_EQ(got[name], value) << name.first.toStdString() << "/" << name.second.toStdString();
        }
        // All expected names were found above, so equal sizes mean that the save made no
        // additional key readable.
        EXPECT_EQ(got.size(), expected.size());

        // Stops at the first bad round instead of reporting thousands alike.
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
