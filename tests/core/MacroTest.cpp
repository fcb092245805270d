// Macro contents: text with escapes and hex bytes, each case a row.

#include "core/Macro.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

// One content string with what parsing it must give. The test chooses by faultAt alone, so the
// bytes column of a fault row is a filler that is not compared.
struct ParseCase {
    const char* name;
    QString content;
    MacroForm form;
    TextEncoding encoding;
    QByteArray bytes;                 // when it parses
    // Zero-based index into content. It is optional because 0 is a real fault place, the very
    // first character.
    std::optional<qsizetype> faultAt; // when it does not
};

constexpr auto kText = MacroForm::Text;
constexpr auto kHex = MacroForm::Hex;
constexpr auto kLatin1 = TextEncoding::Latin1;
constexpr auto kUtf8 = TextEncoding::Utf8;

// Backslashes are doubled for C++, so "\\x414" reaches the parser as \x414 and gives 0x41 and then
// the plain character 4. Expected bytes holding a zero need an explicit length, or the literal
// would end there. Fault places count input characters, not bytes produced: in \r1€ the escape
// takes places 0 and 1, the digit place 2, so the euro sign is at 3. For an incomplete escape the
// place is that of its backslash.
const ParseCase kCases[] = {
    // Text.
    {"empty text", "", kText, kLatin1, "", {}},
    {"plain text", "AT+GMR", kText, kLatin1, "AT+GMR", {}},
    {"line ends and tab", "a\\r\\nb\\tc", kText, kLatin1, "a\r\nb\tc", {}},
    {"a backslash", "C:\\\\x", kText, kLatin1, "C:\\x", {}},
    {"hex escape, both cases", "\\x01\\xfF\\x00", kText, kLatin1, QByteArray("\x01\xff\x00", 3), {}},
    {"hex escape followed by a digit", "\\x414", kText, kLatin1, "A4", {}},
    {"escapes only", "\\r\\n", kText, kLatin1, "\r\n", {}},
    {"blanks kept", "  a b  ", kText, kLatin1, "  a b  ", {}},
    {"Latin-1 character", QString::fromUtf8("ä"), kText, kLatin1, "\xe4", {}},
    {"UTF-8 character", QString::fromUtf8("ä€"), kText, kUtf8, "\xc3\xa4\xe2\x82\xac", {}},
    {"unknown escape", "ab\\q", kText, kLatin1, "", 2},
    {"upper-case escape letter is unknown", "\\N", kText, kLatin1, "", 0},
    {"backslash at the end", "abc\\", kText, kLatin1, "", 3},
    {"hex escape without digits", "x\\x", kText, kLatin1, "", 1},
    {"hex escape with one digit", "\\x4", kText, kLatin1, "", 0},
    {"hex escape with a non-digit", "\\x4g", kText, kLatin1, "", 0},
    {"character Latin-1 cannot carry, after an escape", QString::fromUtf8("\\r1€"), kText, kLatin1, "", 3},
    {"character Latin-1 cannot carry, first", QString::fromUtf8("€"), kText, kLatin1, "", 0},
    // Hex.
    {"empty hex", "", kHex, kLatin1, "", {}},
    {"blank-separated bytes", "01 02 FF", kHex, kLatin1, "\x01\x02\xff", {}},
    {"bytes in one group", "0102ff", kHex, kLatin1, "\x01\x02\xff", {}},
    {"blanks and tabs around", " \t0a  0D\t", kHex, kLatin1, "\n\r", {}},
    {"zero byte", "00", kHex, kLatin1, QByteArray("\0", 1), {}},
    {"odd digit in a group", "01 2 03", kHex, kLatin1, "", 3},
    {"odd digit at the end", "0102F", kHex, kLatin1, "", 4},
    {"not a hex digit", "01 0G", kHex, kLatin1, "", 4},
    {"prefix is not taken", "0x41", kHex, kLatin1, "", 1},
    {"comma is not a separator", "01,02", kHex, kLatin1, "", 2},
    {"hex ignores the encoding", "E2 82 AC", kHex, kLatin1, "\xe2\x82\xac", {}},
};

// A row must give either bytes or a fault. On a fault the bytes must be empty, so a caller cannot
// pick up half a macro.
TEST(Macro, ContentParsesToBytesOrAFaultWithItsPlace) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ParsedMacro p = parseMacroContent(c.content, c.form, c.encoding);
        if (c.faultAt) {
            // An ASSERT, because the lines below dereference the fault; a failure ends the test
            // and leaves the later rows unrun.
            ASSERT_FALSE(p.ok());
            EXPECT_EQ(p.fault->position, *c.faultAt) << p.fault->what.toStdString();
            EXPECT_FALSE(p.fault->what.isEmpty());
            EXPECT_TRUE(p.bytes.isEmpty()) << "nothing comes with a fault";
        } else {
            // The message is built only when the check fails, which is when there is a fault to
            // dereference.
            ASSERT_TRUE(p.ok()) << macroFaultText(*p.fault).toStdString();
            EXPECT_EQ(p.bytes, c.bytes);
        }
    }
}

// Every byte value written as \xNN and as hex gives the byte back.
TEST(Macro, EveryByteRoundTripsThroughBothForms) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Padded to two digits, as 10 gives "0a": the rows above show that both forms reject a
        // single digit.
        const QString hex = QString::number(b, 16).rightJustified(2, QLatin1Char('0'));
        // Built from a count and a character, so that the zero byte makes an array of length one
        // and not an empty one.
        const QByteArray one(1, char(b));
        EXPECT_EQ(parseMacroContent(QStringLiteral("\\x") + hex, kText, kLatin1).bytes, one);
        // Upper case here and lower case in the escape above, so both spellings of the digits A to
        // F are covered.
        EXPECT_EQ(parseMacroContent(hex.toUpper(), kHex, kLatin1).bytes, one);
    }
}

// The fault holds the zero-based position 2, as in the "unknown escape" row, and the text for the
// user shows it as character 3.
TEST(Macro, FaultTextCountsFromOne) {
    const ParsedMacro p = parseMacroContent(QStringLiteral("ab\\q"), kText, kLatin1);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(macroFaultText(*p.fault), QStringLiteral("character 3: unknown escape \\q"));
}

} // namespace
} // namespace quorvel
