/*
 * Checks how the text of a search field is split into tokens, comparing the whole list in order
 * for each row. Blanks, control characters and commas separate tokens, and quotes let a token
 * contain them.
 */
#include "core/MarkTokens.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

using quorvel::splitMarkTokens;

namespace {

struct SplitCase {
    const char* name;
    const char16_t* field;
    QStringList tokens;
};

// Empty pieces are dropped, whether they come from commas or from a pair of quotes. Inside quotes
// a doubled quote stands for one, so "a""b" gives a"b. A quote opens a quoted token only at the
// start of a token, which is why ab"cd stays whole.
const SplitCase splitCases[] = {
    {"blank separated", u"065 066", {"065", "066"}},
    {"comma separated", u"065,066", {"065", "066"}},
    {"blanks around a comma", u"065 , 066", {"065", "066"}},
    {"single token", u"0D", {"0D"}},
    {"empty field", u"", {}},
    {"blanks only", u"   ", {}},
    {"tab and control characters separate", u"a\tb\u0001c", {"a", "b", "c"}},
    {"code 33 does not separate", u"a!b", {"a!b"}},
    {"quoted blank", u"\" \"", {" "}},
    {"quoted comma", u"\",\"", {","}},
    {"quoted text with blank and comma", u"\"a b,c\" d", {"a b,c", "d"}},
    {"doubled quotes inside", u"\"a\"\"b\"", {"a\"b"}},
    {"only a doubled quote", u"\"\"\"\"", {"\""}},
    {"unclosed quote runs to the end", u"\"ab, c", {"ab, c"}},
    {"unclosed quote after a token", u"x \"y z", {"x", "y z"}},
    {"leading comma", u",065", {"065"}},
    {"trailing comma", u"065,", {"065"}},
    {"double comma", u"065,,066", {"065", "066"}},
    {"commas with blanks between", u"065, ,066", {"065", "066"}},
    {"empty quotes", u"\"\" a", {"a"}},
    {"text after a closing quote", u"\"ab\"cd", {"ab", "cd"}},
    {"quote after a closing quote", u"\"a\" \"b\"", {"a", "b"}},
    {"quote inside a plain token", u"ab\"cd", {"ab\"cd"}},
    {"non-latin letters kept", u"\u20AC x", {"\u20AC", "x"}},
};

TEST(MarkTokens, SplitTable) {
    for (const auto& c : splitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitMarkTokens(QString::fromUtf16(c.field)), c.tokens);
    }
}

} // namespace
