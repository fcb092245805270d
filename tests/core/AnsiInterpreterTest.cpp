/*
 * Checks that escape sequences are taken out of received text and turned into style changes.
 * interpret() feeds an AnsiInterpreter piece by piece and gathers the visible text and its changes
 * into one Shown, which is compared as a whole. The table cases go through checkAllCuts(), which
 * repeats each one whole, cut in two and one character at a time, always expecting the same Shown.
 * An interpreter carries its style and any unfinished sequence from call to call: the table needs
 * a new one for each run, while several later tests reuse one to check just that.
 */
#include "core/AnsiInterpreter.h"
#include "core/Utf8Decoder.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel {

// Reaches the count of parameters begun in a CSI.
struct AnsiInterpreterProbe {
    // Handed out by reference so that ParameterCountStopsAtItsLimit can set the count as well as
    // read it.
    static int& parameterCount(AnsiInterpreter& a) { return a.paramCount_; }
};

// GoogleTest finds PrintTo by the namespace of the printed type, so it has to stand in quorvel.
// Failures then read "#1" for an index and "rgb010203" for an RGB value.
void PrintTo(const AnsiColour& c, std::ostream* os) {
    // The longest text is "rgb" with six digits, 9 characters and the end mark: toRgb() also sets
    // the top byte, which the mask removes.
    char buf[16];
    if (c.isDefault())
        std::snprintf(buf, sizeof buf, "default");
    else if (c.isIndexed())
        std::snprintf(buf, sizeof buf, "#%d", c.index());
    else
        std::snprintf(buf, sizeof buf, "rgb%06X", c.toRgb() & 0xFFFFFFu);
    *os << buf;
}

// A bold red from the fourth character on prints as {at 3: fg #1, bg default, bold}.
void PrintTo(const StyleChange& c, std::ostream* os) {
    *os << "{at " << c.at << ": fg ";
    PrintTo(c.style.foreground, os);
    *os << ", bg ";
    PrintTo(c.style.background, os);
    *os << (c.style.bold ? ", bold}" : "}");
}

} // namespace quorvel

using quorvel::AnsiColour;
using quorvel::AnsiInterpreter;
using quorvel::StyleChange;
using quorvel::TextStyle;
using quorvel::Utf8Decoder;

namespace {

// TextStyle built in one expression: S().fg(1).bold().
struct S : TextStyle {
    // Each setter returns the object itself for chaining. Storing the result as a TextStyle loses
    // nothing, as S adds no fields.
    S& fg(int i) {
        // The cast keeps the low 8 bits, so an index has to lie in 0 to 255; 256 would silently
        // become 0.
        foreground = AnsiColour::indexed(uint8_t(i));
        return *this;
    }
    // Three numbers make an RGB colour, which never equals an indexed one, even where both look
    // the same on the screen.
    S& fg(int r, int g, int b) {
        foreground = AnsiColour::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
        return *this;
    }
    S& bg(int i) {
        background = AnsiColour::indexed(uint8_t(i));
        return *this;
    }
    S& bg(int r, int g, int b) {
        background = AnsiColour::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
        return *this;
    }
    S& bold() {
        // Inside S the plain name means this method, which hides the field, so the field needs its
        // qualified name.
        TextStyle::bold = true;
        return *this;
    }
};

// What a display would hold after all pieces: the text without sequences, and where its style
// changes.
struct Shown {
    QString text;
    std::vector<StyleChange> changes; // positions in the whole text
    // Text, positions and styles all count, so a single comparison covers the whole outcome.
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    // Works on a copy in which ESC, CR and LF are spelled out; raw, they would act on the terminal
    // that shows the failure.
    QString visible = s.text;
    visible.replace(QChar(0x1B), QStringLiteral("\\e"))
        .replace('\r', QStringLiteral("\\r"))
        .replace('\n', QStringLiteral("\\n"));
    PrintTo(visible, os);
    for (const StyleChange& c : s.changes) {
        *os << ' ';
        PrintTo(c, os);
    }
}

// Feeds `input` (Latin-1) in the pieces given by `cuts`, as bytes or as
// UTF-16, into a separate output buffer or in place, and gathers the shown
// text with its changes placed in the whole text.
template <class Char>
Shown interpret(AnsiInterpreter& a, const QByteArray& input, std::vector<qsizetype> cuts, bool inPlace) {
    std::vector<Char> in(size_t(input.size()));
    // By way of uint8_t, as char may be signed: byte 0x9B has to become U+009B in UTF-16, not
    // 0xFF9B.
    for (qsizetype i = 0; i < input.size(); ++i)
        in[size_t(i)] = Char(uint8_t(input[i]));
    Shown shown;
    std::vector<StyleChange> changes;
    std::vector<Char> buffer;
    // The end of the input is the last cut, so empty cuts mean one call with everything. The cuts
    // given must rise and stay within the input, or a piece would get a negative length.
    cuts.push_back(input.size());
    qsizetype from = 0;
    for (qsizetype to : cuts) {
        const qsizetype n = to - from;
        Char* out;
        if (inPlace) {
            // The output begins where the piece itself begins, so feed() must not write beyond
            // what it has already read. If it did, the lost input would show as wrong text.
            out = in.data() + from;
        } else {
            // One element more than the piece, filled with '#'. The extra one must still be there
            // after the call, which catches a write past n characters.
            buffer.assign(size_t(n) + 1, Char('#'));
            out = buffer.data();
        }
        // Emptied before each call, as the positions feed() reports count from the start of that
        // call's output.
        changes.clear();
        const int64_t k = a.feed(in.data() + from, n, out, changes);
        // Sequences are only ever removed, so a piece cannot grow; callers may size the output by
        // the input.
        EXPECT_LE(k, n);
        if (!inPlace) {
            EXPECT_EQ(buffer[size_t(n)], Char('#'));
        }
        // One below the first position, so that a change at 0 passes the strict comparison.
        int64_t last = -1;
        for (const StyleChange& c : changes) {
            EXPECT_GT(c.at, last) << "changes in rising order, one per position";
            // A change at k would have no character to apply to; it has to wait for the call that
            // shows one.
            EXPECT_LT(c.at, k) << "a change is followed by a shown character";
            last = c.at;
            // Moved from the piece to the whole text, which is why the text is appended only
            // afterwards: with "red" already gathered, a change at 0 of the next piece is stored
            // at 3.
            shown.changes.push_back({c.at + shown.text.size(), c.style});
        }
        for (int64_t i = 0; i < k; ++i) {
            // Bytes pass through uint8_t here as well, so that 0xE4 becomes U+00E4 and matches
            // what latin1() builds.
            if constexpr (sizeof(Char) == 1)
                shown.text += QChar(uint8_t(out[i]));
            else
                shown.text += QChar(out[i]);
        }
        from = to;
    }
    return shown;
}

// A row of the table: the input, the text it must leave and the changes at their positions in that
// text, not in the input.
struct SequenceCase {
    const char* name;
    QByteArray input; // Latin-1
    QString text;
    std::vector<StyleChange> changes;
};

// Maps each byte to the character of the same number. Converting the literal directly would read
// it as UTF-8, where a lone 0xE4 is no character.
QString latin1(const char* s) {
    return QString::fromLatin1(s);
}

// One case a line reads better than the formatter's layout.
// clang-format off
const std::vector<SequenceCase>& sequenceCases() {
    // Literals are split after escapes such as \x7f because a hexadecimal escape swallows all hex
    // digits that follow it. An empty list of changes means that the text stays in the default
    // style. The wrapping values are 65567 = 65536 + 31 and 4294967327 = 2^32 + 31, both red if
    // cut short, and 4294967297 = 2^32 + 1. A colour that is out of range is skipped with its own
    // parameters only: after 38;5;300 the 1 still sets bold.
    static const std::vector<SequenceCase> cases = {
        // Plain text and controls pass unchanged.
        {"plain", "hello\r\n", latin1("hello\r\n"), {}},
        {"controls outside sequences", "A\x07\x08\x18\x1a\x7f""B", latin1("A\x07\x08\x18\x1a\x7f""B"), {}},
        {"C1 is not an 8-bit CSI", "\x9b""31mA\x9d""0;t\x9c", latin1("\x9b""31mA\x9d""0;t\x9c"), {}},

        // SGR.
        {"colour then reset", "\x1b[31mred\x1b[0m plain", latin1("red plain"), {{0, S().fg(1)}, {3, S()}}},
        {"bold and colour", "\x1b[1;32mok\x1b[m.", latin1("ok."), {{0, S().fg(2).bold()}, {2, S()}}},
        {"empty parameters reset", "\x1b[31mA\x1b[;mB", latin1("AB"), {{0, S().fg(1)}, {1, S()}}},
        {"reset with nothing after it", "\x1b[31mA\x1b[0m", latin1("A"), {{0, S().fg(1)}}},
        {"bold off", "\x1b[1mA\x1b[22mB", latin1("AB"), {{0, S().bold()}, {1, S()}}},
        {"bold stays over a colour", "\x1b[1mA\x1b[34mB", latin1("AB"), {{0, S().bold()}, {1, S().fg(4).bold()}}},
        {"default foreground", "\x1b[31;44mA\x1b[39mB", latin1("AB"), {{0, S().fg(1).bg(4)}, {1, S().bg(4)}}},
        {"default background", "\x1b[31;44mA\x1b[49mB", latin1("AB"), {{0, S().fg(1).bg(4)}, {1, S().fg(1)}}},
        {"all eight", "\x1b[30ma\x1b[37mb", latin1("ab"), {{0, S().fg(0)}, {1, S().fg(7)}}},
        {"bright foreground", "\x1b[90ma\x1b[97mb", latin1("ab"), {{0, S().fg(8)}, {1, S().fg(15)}}},
        {"background", "\x1b[40ma\x1b[47mb", latin1("ab"), {{0, S().bg(0)}, {1, S().bg(7)}}},
        {"bright background", "\x1b[100ma\x1b[107mb", latin1("ab"), {{0, S().bg(8)}, {1, S().bg(15)}}},
        {"256 colours", "\x1b[38;5;196mA\x1b[48;5;21mB", latin1("AB"), {{0, S().fg(196)}, {1, S().fg(196).bg(21)}}},
        {"256 colours with colons", "\x1b[38:5:208mA", latin1("A"), {{0, S().fg(208)}}},
        {"24-bit", "\x1b[38;2;255;128;0mA", latin1("A"), {{0, S().fg(255, 128, 0)}}},
        {"24-bit background", "\x1b[48;2;1;2;3mA", latin1("A"), {{0, S().bg(1, 2, 3)}}},
        {"24-bit, colons with colour space", "\x1b[38:2::10:20:30mA", latin1("A"), {{0, S().fg(10, 20, 30)}}},
        {"24-bit, colons without colour space", "\x1b[38:2:10:20:30mA", latin1("A"), {{0, S().fg(10, 20, 30)}}},
        {"24-bit then more", "\x1b[38;2;1;2;3;1mA", latin1("A"), {{0, S().fg(1, 2, 3).bold()}}},
        {"colour index out of range", "\x1b[31m\x1b[38;5;300;1mA", latin1("A"), {{0, S().fg(1).bold()}}},
        {"24-bit value out of range", "\x1b[38;2;256;0;0mA", latin1("A"), {}},
        {"unfinished 256 colour", "\x1b[38;5mA", latin1("A"), {}},
        {"sub-parameters of others are skipped", "\x1b[4:1mA", latin1("A"), {}},
        {"unknown attributes change nothing", "\x1b[3;4;5;7;9mA", latin1("A"), {}},
        {"restating the style", "\x1b[31mA\x1b[31mB\x1b[0;31mC", latin1("ABC"), {{0, S().fg(1)}}},
        {"sequences with no text between", "\x1b[31m\x1b[1m\x1b[32mA", latin1("A"), {{0, S().fg(2).bold()}}},
        {"colour undone before any text", "A\x1b[31m\x1b[0mB", latin1("AB"), {}},
        {"huge parameter", "\x1b[99999999999999999999mA", latin1("A"), {}},
        // Values past 16 and 32 bits that would wrap to 31 (red) or to a colour index.
        {"huge parameter is not read modulo 2^16", "\x1b[65567mA", latin1("A"), {}},
        {"huge parameter is not read modulo 2^32", "\x1b[4294967327mA", latin1("A"), {}},
        {"huge colour index is out of range", "\x1b[38;5;4294967297mA", latin1("A"), {}},
        {"huge parameter then a colour", "\x1b[4294967327;32mA", latin1("A"), {{0, S().fg(2)}}},
        {"32 parameters are read", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1mA",
         latin1("A"), {{0, S().bold()}}},
        {"the 33rd is not", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1mA",
         latin1("A"), {}},
        {"a control inside runs in place", "\x1b[3\r\n1mA", latin1("\r\nA"), {{2, S().fg(1)}}},
        {"line breaks keep the style before them", "\x1b[32mA\x1b[0m\r\n\x1b[32mB", latin1("A\r\nB"),
         {{0, S().fg(2)}}},
        {"a change waits past line breaks", "A\x1b[31m\r\n\r\nB", latin1("A\r\n\r\nB"), {{5, S().fg(1)}}},
        {"a line break inside a sequence takes no change", "\x1b[31mA\x1b[0m\x1b[\n32mB", latin1("A\nB"),
         {{0, S().fg(1)}, {2, S().fg(2)}}},
        {"other controls take the change", "\x1b[31m\tA", latin1("\tA"), {{0, S().fg(1)}}},
        {"DEL inside is ignored", "\x1b[3\x7f""1mA", latin1("A"), {{0, S().fg(1)}}},

        // Other CSI: removed, no effect.
        {"erase and cursor", "\x1b[2J\x1b[Hhome\x1b[K", latin1("home"), {}},
        {"private", "\x1b[?25lX\x1b[?25h", latin1("X"), {}},
        {"private m is not SGR", "\x1b[>4;1mX", latin1("X"), {}},
        {"intermediate", "\x1b[1 qX", latin1("X"), {}},
        {"m after an intermediate is not SGR", "\x1b[31 mX", latin1("X"), {}},
        {"parameter after an intermediate", "\x1b[1 1qX", latin1("X"), {}},
        {"private marker later", "\x1b[1?mX", latin1("X"), {}},
        {"ESC restarts", "\x1b[31\x1b[32mA", latin1("A"), {{0, S().fg(2)}}},
        {"double ESC", "\x1b\x1b[31mA", latin1("A"), {{0, S().fg(1)}}},
        {"CAN abandons, not shown", "\x1b[31\x18mA", latin1("mA"), {}},
        {"SUB abandons, not shown", "\x1b[31\x1amA", latin1("mA"), {}},
        {"a character above ASCII abandons and shows", "\x1b[3\xe4""1m", latin1("\xe4""1m"), {}},

        // OSC and the other strings.
        {"OSC ended by BEL", "\x1b]0;title\x07X", latin1("X"), {}},
        {"OSC ended by ST", "\x1b]0;title\x1b\\X", latin1("X"), {}},
        {"OSC with controls and high characters", "\x1b]0;t\r\n\xe4\x9c\x07X", latin1("X"), {}},
        {"OSC hyperlink around text", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", latin1("link"), {}},
        {"ESC in OSC starts a new sequence", "\x1b]0;t\x1b[31mA", latin1("A"), {{0, S().fg(1)}}},
        {"SUB abandons OSC", "\x1b]0;ti\x1aX", latin1("X"), {}},
        {"DCS", "\x1bPq#0;2;0;0;0\x1b\\X", latin1("X"), {}},
        {"APC, PM and SOS", "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\X", latin1("X"), {}},

        // ESC sequences.
        {"save and restore cursor", "\x1b""7A\x1b""8", latin1("A"), {}},
        {"character set", "\x1b(BA\x1b)0", latin1("A"), {}},
        {"keypad modes, index, reset", "\x1b=\x1b>\x1bM\x1b""cA", latin1("A"), {}},
        {"control inside ESC runs", "\x1b\r(BA", latin1("\rA"), {}},
        {"ESC then a character above ASCII", "\x1b\xe4""A", latin1("\xe4""A"), {}},
    };
    return cases;
}
// clang-format on

class AnsiTable : public ::testing::TestWithParam<SequenceCase> {};

// Where the input is cut must not matter, so every run is held against the same expected value.
// Char selects bytes or UTF-16.
template <class Char> void checkAllCuts(const SequenceCase& c, bool inPlace) {
    const Shown expected{c.text, c.changes};
    {
        AnsiInterpreter a;
        EXPECT_EQ(interpret<Char>(a, c.input, {}, inPlace), expected) << "whole";
    }
    // Only inner positions: a cut at 0 or at the end would repeat the whole run with an empty
    // piece added. Many of these cuts fall inside a sequence, whose beginning the interpreter has
    // to remember.
    for (qsizetype cut = 1; cut < c.input.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // New for each cut, as the style left by the previous run would otherwise change the first
        // change reported.
        AnsiInterpreter a;
        EXPECT_EQ(interpret<Char>(a, c.input, {cut}, inPlace), expected);
    }
    // Each inner position becomes a cut and interpret() adds the end: an input of three characters
    // gets the cuts 1, 2 and 3.
    std::vector<qsizetype> every;
    for (qsizetype i = 1; i < c.input.size(); ++i)
        every.push_back(i);
    AnsiInterpreter a;
    EXPECT_EQ(interpret<Char>(a, c.input, every, inPlace), expected) << "one character per call";
    // Each row has to finish the sequences it begins; one that ends within a sequence belongs in a
    // test of its own.
    EXPECT_FALSE(a.inSequence());
}

TEST_P(AnsiTable, Bytes) {
    checkAllCuts<char>(GetParam(), false);
}
TEST_P(AnsiTable, BytesInPlace) {
    checkAllCuts<char>(GetParam(), true);
}
TEST_P(AnsiTable, Utf16) {
    checkAllCuts<char16_t>(GetParam(), false);
}
TEST_P(AnsiTable, Utf16InPlace) {
    checkAllCuts<char16_t>(GetParam(), true);
}

// Names the failing case instead of dumping the bytes of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest takes only letters, digits and underscores in these names, so "24-bit then more"
// becomes 24_bit_then_more. The results must differ from each other: two case names that differ
// only in punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<SequenceCase>& info) {
    std::string n = info.param.name;
    // The cast to uchar matters: isalnum() is undefined for a negative char.
    for (char& ch : n)
        if (!isalnum(uchar(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Runs, AnsiTable, ::testing::ValuesIn(sequenceCases()), caseName);

// Plain text is copied several characters at a time: an ESC at any offset
// of a long run, with text of any length after it, must still be found.
TEST(AnsiInterpreter, EscapeAtEveryOffsetOfALongRun) {
    // Eighty offsets in a row put the ESC at each place of any block of up to 80 characters; the
    // lengths after it include 7, 8 and 9, either side of eight.
    for (int before = 0; before < 80; ++before) {
        for (int after : {0, 1, 7, 8, 9, 70}) {
            SCOPED_TRACE(std::to_string(before) + " before, " + std::to_string(after) + " after");
            // With 2 before and 1 after, the shown text is "xxyz", red from 2 and back to the
            // default at 3. The final z gives the reset a character to apply to.
            const QByteArray input =
                QByteArray(before, 'x') + "\x1b[31m" + QByteArray(after, 'y') + "\x1b[0mz";
            const QString text = QString(before, 'x') + QString(after, 'y') + 'z';
            std::vector<StyleChange> changes;
            if (after > 0) // else nothing is shown in red: no change at all
                changes = {{before, S().fg(1)}, {before + after, S()}};
            const Shown expected{text, changes};
            // One interpreter for each form, so that a style left wrong by one cannot disturb the
            // next.
            AnsiInterpreter a, b, c, d;
            EXPECT_EQ(interpret<char>(a, input, {}, false), expected);
            EXPECT_EQ(interpret<char>(b, input, {}, true), expected);
            EXPECT_EQ(interpret<char16_t>(c, input, {}, false), expected);
            EXPECT_EQ(interpret<char16_t>(d, input, {}, true), expected);
        }
    }
}

TEST(AnsiInterpreter, LoneEscapeWaitsForTheNextBurst) {
    AnsiInterpreter a;
    EXPECT_EQ(interpret<char>(a, "A\x1b", {}, false), (Shown{"A", {}}));
    // The ESC is held back, neither shown nor dropped, until the next character tells what it
    // begins.
    EXPECT_TRUE(a.inSequence());
    // Without the remembered ESC, "[32mB" would be shown as plain text.
    EXPECT_EQ(interpret<char>(a, "[32mB", {}, false), (Shown{"B", {{0, S().fg(2)}}}));
    EXPECT_FALSE(a.inSequence());
}

TEST(AnsiInterpreter, StyleReportedWhenTheNextTextComes) {
    AnsiInterpreter a;
    EXPECT_EQ(interpret<char>(a, "A\x1b[31m", {}, false), (Shown{"A", {}}));
    // The style is in force at once, although the call reported no change for want of a character
    // after it.
    EXPECT_EQ(a.style(), S().fg(1));
    EXPECT_EQ(interpret<char>(a, "B", {}, false), (Shown{"B", {{0, S().fg(1)}}}));
}

TEST(AnsiInterpreter, OverlongStringIsDroppedAndTheTextAfterItShown) {
    AnsiInterpreter a;
    const int k = AnsiInterpreter::kMaxStringLength;
    // No terminator is sent, so the length limit alone has to end the string.
    QByteArray input = "\x1b]" + QByteArray(k, 'x') + "yzTail";
    // The string holds k characters; the next one ends it unseen.
    EXPECT_EQ(interpret<char>(a, input, {}, false), (Shown{"zTail", {}}));
    // Back in plain text, as if the string had been closed properly.
    EXPECT_FALSE(a.inSequence());
}

// A CSI may hold any number of separators; each begins a parameter. Their
// count must stop at its limit: unbounded, it wraps past 2^31 separators and
// the parameters are indexed with what it wrapped to. Feeding 2^31 bytes takes
// seconds, so the count is also put at the top of its range directly, as if
// they had come. What follows the sequence is read as usual: after ';' the
// empty parameters reset the green, after ':' they are sub-parameters of the
// underline and skipped.
TEST(AnsiInterpreter, ParameterCountStopsAtItsLimit) {
    struct Case {
        char separator;
        Shown after; // of "mA\e[1;31mB"
    };
    // After ';' the A is in the default style and needs no change, so the first one is at 1. After
    // ':' the green survives and is reported at 0.
    const Case cases[] = {
        {';', {"AB", {{1, S().fg(1).bold()}}}},
        {':', {"AB", {{0, S().fg(2)}, {1, S().fg(1).bold()}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator));
        AnsiInterpreter a;
        // The cuts fall inside the number 32 and among the separators, so the count also has to
        // carry over between calls. Nothing is shown, as the sequence is still open.
        EXPECT_EQ(interpret<char>(a, "\x1b[32;4" + QByteArray(1000, c.separator), {3, 500}, false), Shown{});
        // Refers to the live counter: the checks after later calls see its new value.
        int& count = quorvel::AnsiInterpreterProbe::parameterCount(a);
        // One above the limit is allowed; it is enough to tell that there were too many.
        EXPECT_LE(count, AnsiInterpreter::kMaxParams + 1);
        // Two more separators would reach INT_MAX and the third would overflow, so the eight fed
        // next are enough to expose an unbounded count.
        count = INT_MAX - 2;
        EXPECT_EQ(interpret<char>(a, QByteArray(8, c.separator), {}, false), Shown{});
        EXPECT_GT(count, AnsiInterpreter::kMaxParams) << "not wrapped";
        // The m ends the long sequence, and the second one shows that reading goes on normally
        // after it.
        EXPECT_EQ(interpret<char>(a, "mA\x1b[1;31mB", {}, false), c.after);
        EXPECT_FALSE(a.inSequence());
    }
}

TEST(AnsiInterpreter, AfterTheOutputIsClearedTheStyleInForceIsReportedAgain) {
    AnsiInterpreter a;
    interpret<char>(a, "\x1b[1;31mA", {}, false);
    // The cleared output took its style changes with it, while the interpreter's style stays. The
    // next text therefore needs a change at 0 even though no new sequence came.
    a.outputCleared();
    EXPECT_EQ(interpret<char>(a, "B", {}, false), (Shown{"B", {{0, S().fg(1).bold()}}}));
    interpret<char>(a, "\x1b[0mC", {}, false);
    a.outputCleared();
    EXPECT_EQ(interpret<char>(a, "D", {}, false), (Shown{"D", {}}))
        << "nothing to report in the default style";
}

TEST(AnsiInterpreter, ResetForgetsStyleAndSequence) {
    AnsiInterpreter a;
    // Leaves both kinds of state behind: red in force and a CSI just begun.
    interpret<char>(a, "\x1b[31mA\x1b[", {}, false);
    a.reset();
    // With the CSI forgotten, "1m" is ordinary text, and B carries no red.
    EXPECT_EQ(interpret<char>(a, "1mB", {}, false), (Shown{"1mB", {}}));
    EXPECT_TRUE(a.style().isDefault());
}

// Received bytes through the UTF-8 decoder and the interpreter, split at every
// position: what the display shows for a coloured UTF-8 log line.
TEST(AnsiInterpreter, AfterTheUtf8Decoder) {
    // The literal is split after \xb0 because the C that follows is a hex digit and would be read
    // into the escape.
    const QByteArray bytes = "\x1b[32m23 \xc2\xb0"
                             "C \xe2\x9c\x93\x1b[0m\r\n\x1b]0;T\xc3\xa4\x07\xf0\x9f\x98\x80";
    const QString text = QString::fromUtf8("23 °C ✓\r\n😀");
    // Both ends are included, so the decoder and the interpreter also get an empty piece, once
    // first and once last. Other cuts fall within a multi-byte character or a sequence.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Utf8Decoder d;
        AnsiInterpreter a;
        QString shown;
        std::vector<StyleChange> all, changes;
        for (QByteArrayView piece : {QByteArrayView(bytes).first(cut), QByteArrayView(bytes).sliced(cut)}) {
            // Sized by the decoder's own bound for the piece; a character begun in the earlier
            // piece may be finished in this one.
            std::vector<char16_t> buf(size_t(Utf8Decoder::maxOutput(piece.size())));
            const int64_t k = d.decode(piece.data(), piece.size(), buf.data());
            changes.clear();
            // Runs in place on the decoded text: k is the decoder's count of UTF-16 units, m what
            // remains without the sequences.
            const int64_t m = a.feed(buf.data(), k, buf.data(), changes);
            for (const StyleChange& c : changes)
                all.push_back({c.at + shown.size(), c.style});
            shown += QStringView(buf.data(), qsizetype(m));
        }
        EXPECT_EQ(shown, text);
        // "23 °C ✓" takes positions 0 to 6 and the line break 7 and 8. The reset waits past the
        // break and lands on the emoji at 9, which is two UTF-16 units but gets one change.
        EXPECT_EQ(all, (std::vector<StyleChange>{{0, S().fg(2)}, {9, S()}}));
    }
}

TEST(TextStyle, StandardColours) {
    // The results are 0xAARRGGBB with the top byte always 0xFF, fully opaque.
    EXPECT_EQ(quorvel::standardColour(1), 0xFFCD0000u);
    EXPECT_EQ(quorvel::standardColour(15), 0xFFFFFFFFu);
    EXPECT_EQ(quorvel::standardColour(16), 0xFF000000u);  // cube 0,0,0
    EXPECT_EQ(quorvel::standardColour(196), 0xFFFF0000u); // cube 5,0,0
    EXPECT_EQ(quorvel::standardColour(21), 0xFF0000FFu);  // cube 0,0,5
    // Cube indexes are 16 + 36r + 6g + b, here 16 + 72 + 18 + 4 = 110. The levels 2, 3 and 4 give
    // 0x87, 0xAF and 0xD7, in steps of 40.
    EXPECT_EQ(quorvel::standardColour(110), 0xFF87AFD7u); // cube 2,3,4
    // The greys run from 232 to 255 in steps of 10: 8 for the first and 8 + 23 * 10 = 238, or
    // 0xEE, for the last.
    EXPECT_EQ(quorvel::standardColour(232), 0xFF080808u);
    EXPECT_EQ(quorvel::standardColour(255), 0xFFEEEEEEu);
    EXPECT_EQ(AnsiColour::rgb(1, 2, 3).toRgb(), 0xFF010203u);
    EXPECT_EQ(AnsiColour::indexed(196).toRgb(), 0xFFFF0000u);
    EXPECT_NE(AnsiColour::indexed(1), AnsiColour::rgb(0, 0, 1)) << "an index is not an RGB value";
}

} // namespace
