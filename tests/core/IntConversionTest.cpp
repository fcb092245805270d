/*
 * Checks the conversion of text to a 32-bit integer through two functions, one that returns an
 * empty optional for text it refuses and one that throws. A table of texts drives a parameterized
 * test, so each row runs as a test of its own and both functions must agree on it. A separate test
 * pins the error message, as a QString and as the plain characters of what().
 */
#include "core/Failure.h"
#include "core/IntConversion.h"

#include <gtest/gtest.h>

using quorvel::StrToInt;
using quorvel::tryStrToInt;

namespace {

struct Case {
    const char* name;
    const char16_t* text;
    std::optional<int32_t> expected; // nothing: the conversion refuses the text
};

// Decimal text must fit int32_t, while hex text fills a 32-bit pattern and the sign is applied
// afterwards. So 2147483648 is refused but 0x80000000 gives INT32_MIN, and -$FFFFFFFF negates -1
// to 1. Leading zeros do not count towards the eight hex digits.
const Case cases[] = {
    {"plain", u"200", 200},
    {"leading blank", u" 200", 200},
    {"several leading blanks", u"   7", 7},
    {"trailing blank refused", u"200 ", std::nullopt},
    {"tab is no blank", u"\t200", std::nullopt},
    {"plus sign", u"+7", 7},
    {"minus sign", u"-7", -7},
    {"blank after sign refused", u"- 7", std::nullopt},
    {"empty", u"", std::nullopt},
    {"blanks only", u"   ", std::nullopt},
    {"lone plus", u"+", std::nullopt},
    {"lone minus", u"-", std::nullopt},
    {"leading zeros decimal", u"007", 7},
    {"max int", u"2147483647", 2147483647},
    {"one over max", u"2147483648", std::nullopt},
    {"min int", u"-2147483648", INT32_MIN},
    {"one under min", u"-2147483649", std::nullopt},
    {"very long decimal", u"99999999999999999999", std::nullopt},
    {"letters after digits", u"12a", std::nullopt},
    {"decimal point", u"1.5", std::nullopt},
    {"dollar hex", u"$41", 65},
    {"x hex", u"x41", 65},
    {"X hex", u"X41", 65},
    {"0x hex", u"0x41", 65},
    {"0X hex lower digits", u"0Xff", 255},
    {"mixed case digits", u"$aBcD", 0xABCD},
    {"prefix without digits $", u"$", std::nullopt},
    {"prefix without digits 0x", u"0x", std::nullopt},
    {"signed prefix without digits", u"-$", std::nullopt},
    {"eight F is minus one", u"$FFFFFFFF", -1},
    {"minus eight F is one", u"-$FFFFFFFF", 1},
    {"high bit pattern", u"0x80000000", INT32_MIN},
    {"nine significant digits", u"0x100000000", std::nullopt},
    {"leading zeros beyond eight", u"0x000000000041", 65},
    {"hex with blank after", u"$41 ", std::nullopt},
    {"non-hex letter", u"$4G", std::nullopt},
    {"double prefix", u"$0x1", std::nullopt},
    {"zero", u"0", 0},
    {"minus zero", u"-0", 0},
    {"blank then sign then hex", u"  +$10", 16},
    {"non-ASCII digit refused", u"\u0661", std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class IntConversion : public testing::TestWithParam<Case> {};

TEST_P(IntConversion, ConvertsOrRefuses) {
    const Case& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(tryStrToInt(text), c.expected);
    if (c.expected) {
        EXPECT_EQ(StrToInt(text), *c.expected);
    } else {
        try {
            StrToInt(text);
            // Reached only if StrToInt returned normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no failure raised";
        } catch (const quorvel::ConversionError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
        }
    }
}

// GoogleTest wants letters, digits and underscores here, and unique names: two labels differing
// only in punctuation would clash.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, IntConversion, testing::ValuesIn(cases), caseName);

TEST(IntConversionMessage, KeepsTheTextAsGiven) {
    try {
        // The message quotes the leading blank as well, although the conversion itself would skip
        // it.
        StrToInt(QStringLiteral(" 12 ä"));
        FAIL();
    } catch (const quorvel::Failure& e) {
        EXPECT_EQ(e.message(), QStringLiteral("' 12 ä' ist kein gültiger Integerwert"));
        EXPECT_STREQ(e.what(), "' 12 ä' ist kein gültiger Integerwert");
    }
}

} // namespace
