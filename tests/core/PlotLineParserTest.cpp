/*
 * Reads plot values from text, from a single number up to a stream cut into bursts. A line yields
 * items that carry either a name or a position, and these are turned into short strings for
 * comparison. The stream parser keeps an unfinished line between calls and hands over the items of
 * each finished line that has values.
 */
#include "core/PlotLineParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using quorvel::parsePlotLine;
using quorvel::parsePlotNumber;
using quorvel::PlotItem;
using quorvel::PlotLineParser;

namespace {

// A line's values as "name=value" or "#position=value", for readable rows.
std::string show(std::span<const PlotItem> items) {
    std::string s;
    for (const PlotItem& i : items) {
        if (!s.empty())
            s += ' ';
        // An empty name marks a value known only by its position, which counts from one.
        s += i.name.empty() ? "#" + std::to_string(i.position) : std::string(i.name);
        char v[32];
        // The %g form keeps six significant digits, so long numbers appear rounded in the expected
        // strings, such as 1.23457e+29.
        std::snprintf(v, sizeof v, "=%g", i.value);
        s += v;
    }
    return s;
}

struct LineCase {
    const char* name;
    const char* line;
    const char* values;
};

// A comma ends a field even if it is empty, so in 1,,3 the last value has position 3, whereas a
// run of blanks separates only once. A word that is no number still uses up a position, but a
// named value does not: in "5 x=2 7" the 7 is number 2. Text that is not a number as a whole gives
// no value, so 21.5C is not read as 21.5.
const LineCase lineCases[] = {
    {"commas", "21.5,516,999", "#1=21.5 #2=516 #3=999"},
    {"semicolons", "1;2;3", "#1=1 #2=2 #3=3"},
    {"tabs", "1\t2\t3", "#1=1 #2=2 #3=3"},
    {"blanks, several in a row", "1  2   3", "#1=1 #2=2 #3=3"},
    {"blanks around commas", "1 , 2 ,3", "#1=1 #2=2 #3=3"},
    {"name=value pairs", "t=1250 temp=21.5 adc0=516", "t=1250 temp=21.5 adc0=516"},
    {"name:value pairs", "a:0.5,b:-1.25,c:3", "a=0.5 b=-1.25 c=3"},
    {"name: and its value in the next token", "temp: 21.5 hum: 40", "temp=21.5 hum=40"},
    {"empty field keeps the positions", "1,,3", "#1=1 #3=3"},
    {"leading separator is an empty field", ",2", "#2=2"},
    {"trailing separator adds nothing", "1,2,", "#1=1 #2=2"},
    {"a word takes its position", "1,ERR,3", "#1=1 #3=3"},
    {"label words among values", "Temp 21.5 C", "#2=21.5"},
    {"names and positions mixed", "5 x=2 7", "#1=5 x=2 #2=7"},
    {"named value that is no number", "a:hello,b:2", "b=2"},
    {"signs", "+1,-2,+.5,-.25", "#1=1 #2=-2 #3=0.5 #4=-0.25"},
    {"exponents", "1e3,-2.5E-2,3e+2", "#1=1000 #2=-0.025 #3=300"},
    {"trailing point", "5.", "#1=5"},
    {"huge but finite", "123456789012345678901234567890", "#1=1.23457e+29"},
    {"beyond a double", "1e400,2", "#2=2"},
    {"nan and inf are no values", "nan,inf,-inf,NaN,Infinity,4", "#6=4"},
    {"hex is no value", "0x10,7", "#2=7"},
    {"unit glued to a number", "21.5C,3", "#2=3"},
    {"lone signs and points", "-,+,.,+-1,5", "#5=5"},
    {"clock time is a name with no number", "12:30:01 5", "#1=5"},
    {"no number at all", "hello world", ""},
    {"empty", "", ""},
    {"separators only", ",;\t ", ""},
    {"control bytes in a name", "a\x01:5", ""},
    {"name too long", "abcdefghijklmnopqrstuvwxyzabcdefg:1", ""},
};

TEST(PlotLineParser, LineTable) {
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.name);
        std::vector<PlotItem> items;
        parsePlotLine(c.line, items);
        EXPECT_EQ(show(items), c.values);
    }
}

// A rejected text must also leave the output alone, which the preset 42 shows.
TEST(PlotLineParser, NumberRejectsWhatIsNotWholeNumber) {
    for (const char* t :
         {"", "+", "-", ".", "e5", "1e", "1.2.3", "--1", "+-1", "nan", "inf", "1e999", "0x1"}) {
        SCOPED_TRACE(t);
        double v = 42;
        EXPECT_FALSE(parsePlotNumber(t, v));
        EXPECT_EQ(v, 42);
    }
}

// Lines as bursts: every cut of the text gives the same lines as the whole.
struct StreamCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// Starts with a new parser for each call, so no unfinished line passes from one burst size to the
// next. The callback turns the items into a string at once, since a span does not own what it
// refers to.
std::vector<std::string> readInBursts(const std::string& text, size_t burst) {
    PlotLineParser parser;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += burst)
        parser.feed(text.data() + at, std::min(burst, text.size() - at),
                    [&](std::span<const PlotItem> items) { lines.push_back(show(items)); });
    return lines;
}

TEST(PlotLineParser, StreamTable) {
    // One character over the limit. The row with the line at the limit has exactly kMaxLine
    // characters, a digit and blanks, and must still be read.
    const std::string overlong(PlotLineParser::kMaxLine + 1, '7');
    // The row with garbage bytes gives its length of 6 explicitly, as the zero byte would
    // otherwise end the string.
    const StreamCase cases[] = {
        {"LF", "1,2\n3,4\n", {"#1=1 #2=2", "#1=3 #2=4"}},
        {"CR LF", "1,2\r\n3,4\r\n", {"#1=1 #2=2", "#1=3 #2=4"}},
        {"lone CR", "a:1\rb:2\r", {"a=1", "b=2"}},
        {"unended last line waits", "1\n2", {"#1=1"}},
        {"line without numbers dropped", "boot ok\n5\n", {"#1=5"}},
        {"garbage bytes between lines", std::string("\xff\xfe\0\n1\n", 6), {"#1=1"}},
        {"overlong line dropped whole", overlong + "\n9\n", {"#1=9"}},
        {"line at the limit kept", "1" + std::string(PlotLineParser::kMaxLine - 1, ' ') + "\n", {"#1=1"}},
    };
    for (const StreamCase& c : cases) {
        // Small bursts make a CR and its LF arrive in separate calls and split the numbers; the
        // last size feeds the whole text at once.
        for (size_t burst : {size_t(1), size_t(2), size_t(3), size_t(7), c.text.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", bursts of " + std::to_string(burst));
            EXPECT_EQ(readInBursts(c.text, burst), c.lines);
        }
    }
}

} // namespace
