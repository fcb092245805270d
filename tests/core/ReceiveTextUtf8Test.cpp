// The receive text read as UTF-8: what is shown, where rows break, how
// positions map to characters, marking and finding over UTF-8 bytes.

#include "core/MarkSearch.h"
#include "core/ReceiveText.h"
#include "core/TextFind.h"
#include "core/Utf8Decoder.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using quorvel::kSubPixel;
using quorvel::ReceiveMetrics;
using quorvel::ReceiveMode;
using quorvel::ReceiveText;
using quorvel::TextEncoding;

namespace {

// Widths of characters beyond Latin-1 that a test picks, with a record of what was asked.
class TableAdvances : public quorvel::WideAdvances {
public:
    // The width follows from the code point and is 2, 3 or 4 pixels: the euro sign gets 2, U+1F600
    // gets 3. Each call is counted, so a test can tell how often the layout asked for a character.
    int32_t advance(char32_t cp) const override {
        ++asked[cp];
        return int32_t(2 + cp % 3) * kSubPixel;
    }
    mutable std::map<char32_t, int> asked;
};

// Even codes are one pixel wide and odd ones two, so 'b' takes 1 and 'a' takes 2, and a layout
// that counts characters instead of widths breaks rows elsewhere. `wide` is shared: a test can
// keep its own pointer and read `asked` while the text uses the table.
ReceiveMetrics narrowUtf8(int width, std::shared_ptr<const quorvel::WideAdvances> wide) {
    ReceiveMetrics m;
    for (size_t c = 0; c < m.advance.size(); ++c)
        m.advance[c] = int32_t(1 + c % 2) * kSubPixel;
    m.advance['\r'] = m.advance['\n'] = 0;
    m.cell = kSubPixel;
    m.tabStop = 4 * kSubPixel;
    m.wrapWidth = int64_t(width) * kSubPixel;
    m.wide = std::move(wide);
    return m;
}

// To be called before the first append, since setMode() empties the text.
void utf8Ascii(ReceiveText& t) {
    t.setMode(ReceiveMode::Ascii);
    t.setEncoding(TextEncoding::Utf8);
}

void appendAll(ReceiveText& t, const QByteArray& bytes, bool keepCR = true, bool keepLF = true) {
    t.append(bytes.constData(), bytes.size(), keepCR, keepLF);
}

QStringList rowTexts(const ReceiveText& t) {
    QStringList out;
    for (const auto& r : t.rows(0, t.rowCount()))
        out << t.text(r.start, r.end);
    return out;
}

QString ucs(std::u32string_view s) {
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

// The wrapping rule written out plainly over decoded characters.
QStringList referenceRows(const QString& text, const ReceiveMetrics& m) {
    // Expects each line end as a single "\n", as decodedShown() delivers it. Widths come from
    // characterAdvance(), so this is an oracle for where rows break, not for how wide a character
    // is.
    QStringList rows;
    const QList<QString> lines = text.split(u'\n');
    auto adv = [&](char32_t c) { return int64_t(quorvel::characterAdvance(m, c)); };
    for (qsizetype li = 0; li < lines.size(); ++li) {
        // In UCS-4 a surrogate pair is one entry, so an emoji is measured once and cannot be cut
        // in two at a row's edge.
        const QList<uint> line = lines[li].toUcs4();
        if (li == lines.size() - 1 && line.isEmpty())
            break;
        QList<uint> row;
        int64_t x = 0;
        auto newRow = [&] {
            rows << QString::fromUcs4(reinterpret_cast<const char32_t*>(row.constData()), row.size());
            row.clear();
            x = 0;
        };
        qsizetype i = 0;
        while (i < line.size()) {
            qsizetype j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t')
                ++j;
            int64_t w = 0;
            for (qsizetype k = i; k < j; ++k)
                w += adv(line[k]);
            // At width 4, "b " ends at x = 2 and two euro signs need 4 more, so they move down
            // together and just fill the next row.
            if (j > i && !row.isEmpty() && x + w > m.wrapWidth)
                newRow();
            if (x + w <= m.wrapWidth) {
                row += line.mid(i, j - i);
                x += w;
            } else {
                for (qsizetype k = i; k < j; ++k) {
                    // The first character of a row stays even if it is wider than the row;
                    // otherwise it would leave an empty row behind.
                    if (!row.isEmpty() && x + adv(line[k]) > m.wrapWidth)
                        newRow();
                    row += line[k];
                    x += adv(line[k]);
                }
            }
            // Blanks stay on the row of the word before them, even past the wrap width, and tabs
            // are measured from the x reached so far, so the widths have to be added in order.
            for (i = j; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
                x += line[i] == '\t' ? quorvel::tabAdvance(m, x) : adv(line[i]);
                row += line[i];
            }
        }
        newRow();
    }
    return rows;
}

// What the display holds for bytes that all went in with both line ends kept.
QString decodedShown(QByteArray bytes) {
    // The order matters: CR LF goes before the lone CR, or it would count as two line breaks. NULs
    // go before decoding, so that C3 00 A4 reads as one "ä".
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    bytes.replace(QByteArray(1, '\0'), QByteArray());
    QString out;
    // The decoder lives for this one call. A sequence still unfinished at the end stays inside it
    // and is not put out, so "x\xE2\x82" gives "x", which is also what the display shows.
    quorvel::Utf8Decoder().decode(bytes, out);
    return out;
}

struct ShownCase {
    const char* name;
    QByteArray bytes;
    QString shown;
};

// A valid beginning that is cut off shows as one U+FFFD: E2 82 before "A" gives one. Where the
// second byte cannot follow its lead, each byte gets its own: E0 80 AF gives three. Some literals
// are broken after an escape because a hex digit comes next: "\xB0C" would be read as a single
// escape.
const ShownCase kShownCases[] = {
    {"degrees",
     "23 \xC2\xB0"
     "C",
     u"23 °C"_qs},
    {"two_bytes", "\xC3\xA4", u"ä"_qs},
    {"three_bytes", "\xE2\x82\xAC!", u"€!"_qs},
    {"four_bytes", "a\xF0\x9F\x98\x80z", ucs(U"a\U0001F600z")},
    {"lone_continuation", "a\x80z", u"a\uFFFDz"_qs},
    {"c0_lead", "\xC0\xAF", u"\uFFFD\uFFFD"_qs},
    {"overlong_three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"_qs},
    {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"_qs},
    {"too_large", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"_qs},
    {"f5_ff", "\xF5\xFF", u"\uFFFD\uFFFD"_qs},
    {"cut_by_ascii",
     "\xE2\x82"
     "A",
     u"\uFFFDA"_qs},
    {"cut_by_lead", "\xF0\x9F\xC3\xA4", u"\uFFFDä"_qs},
    {"cut_by_line_break", "\xE2\x82\r\n\xA4", u"\uFFFD\n\uFFFD"_qs},
    {"unfinished_at_end", "x\xE2\x82", u"x"_qs},
    {"c1_control", "\xC2\x80", u"\u0080"_qs},
    {"nul_dropped_between", QByteArrayLiteral("\xC3\0\xA4"), u"ä"_qs},
    {"max_code_point", "\xF4\x8F\xBF\xBF", ucs(U"\U0010FFFF")},
};

class ShownText : public testing::TestWithParam<ShownCase> {};

// However the bytes are split into appends, the display shows the same.
TEST_P(ShownText, SameForEverySplit) {
    const ShownCase& c = GetParam();
    const QByteArray bytes = c.bytes.isEmpty() ? QByteArray() : QByteArray(c.bytes);
    // The first and last split leave one of the two appends empty. Those between cut sequences
    // after each of their bytes, so a character begun in one append has to be finished by the
    // next.
    for (qsizetype split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(testing::Message() << "split at " << split);
        ReceiveText t;
        utf8Ascii(t);
        appendAll(t, bytes.left(split));
        appendAll(t, bytes.mid(split));
        EXPECT_EQ(t.text(), c.shown);
        // Holds decodedShown() to the table as well, since the random tests below use it as their
        // oracle. Cutting the result to the table's length still lets a result that is too short
        // fail.
        EXPECT_EQ(t.text(), decodedShown(bytes).left(c.shown.size()));
    }
    // One byte an append spreads a four-byte character over four calls, which no single split
    // does.
    ReceiveText bytewise;
    utf8Ascii(bytewise);
    for (char b : bytes)
        bytewise.append(&b, 1, true, true);
    EXPECT_EQ(bytewise.text(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Utf8, ShownText, testing::ValuesIn(kShownCases),
                         [](const testing::TestParamInfo<ShownCase>& row) {
                             // The row's name becomes part of the test's name, where GoogleTest
                             // takes letters, digits and underscores and wants no name twice; new
                             // rows must keep to that.
                             return std::string(row.param.name);
                         });

TEST(ReceiveTextUtf8, DegreesHoldBytesAndReadAsOneCharacter) {
    // Positions count stored bytes, not characters: eight bytes arrive, seven are stored, and they
    // read as five characters and a line break.
    ReceiveText t;
    utf8Ascii(t);
    appendAll(t, "23 \xC2\xB0"
                 "C\r\n");
    EXPECT_EQ(t.text(), u"23 °C\n"_qs);
    EXPECT_EQ(t.length(), 7); // 2 3 blank C2 B0 C, CR (the LF joins it)
    EXPECT_EQ(t.storedBytes(), 7);
}

// A dropped CR or LF never reaches the text, so it does not cut a sequence.
TEST(ReceiveTextUtf8, DroppedLineEndsDoNotCutASequence) {
    ReceiveText t;
    utf8Ascii(t);
    // With both flags off just C3 and A4 are left, and they join into one character. A CR that is
    // kept cuts a sequence, as the row "cut_by_line_break" shows.
    appendAll(t, "\xC3\r\xA4\n", false, false);
    EXPECT_EQ(t.text(), u"ä"_qs);
}

TEST(ReceiveTextUtf8, Latin1ReadsTheSameBytesOneByOne) {
    ReceiveText t;
    t.setMode(ReceiveMode::Ascii);
    appendAll(t, "23 \xC2\xB0"
                 "C");
    EXPECT_EQ(t.text(), u"23 Â°C"_qs);
    // The encoding changes how the stored bytes are read, not the bytes themselves: nothing is
    // appended again, and switching back gives the first text.
    t.setEncoding(TextEncoding::Utf8);
    EXPECT_EQ(t.text(), u"23 °C"_qs);
    t.setEncoding(TextEncoding::Latin1);
    EXPECT_EQ(t.text(), u"23 Â°C"_qs);
}

TEST(ReceiveTextUtf8, EncodingChangeDropsMarksAndLaysOutAgain) {
    ReceiveText t;
    t.setMode(ReceiveMode::Ascii);
    // At 4 pixels the six Latin-1 characters, one pixel each, need two rows, while two euro signs
    // of two pixels fit in one. So the row count has to change with the encoding.
    t.setMetrics(narrowUtf8(4, std::make_shared<TableAdvances>()));
    appendAll(t, "\xE2\x82\xAC\xE2\x82\xAC"); // six Latin-1 characters, two euro signs
    t.setMarks(quorvel::findMarks(t, {u"\u00E2"_qs}, true));
    ASSERT_FALSE(t.marks().empty());
    const int64_t latin1Rows = t.rowCount();
    t.setEncoding(TextEncoding::Utf8);
    EXPECT_TRUE(t.marks().empty());
    EXPECT_EQ(rowTexts(t), referenceRows(u"€€"_qs, t.metrics()));
    EXPECT_NE(t.rowCount(), latin1Rows);
}

TEST(ReceiveTextUtf8, GroupsDoNotChangeWithTheEncoding) {
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        ReceiveText t;
        t.setMode(mode);
        appendAll(t, "\xC2\xB0");
        const QString before = t.text();
        // The bytes read "194 176 " in Dec and "C2 B0 " in Hex, so "1" is found in the first and
        // "B" in the second, and either way there are marks that could get lost.
        t.setMarks(quorvel::findMarks(t, {u"1"_qs, u"B"_qs}, false));
        ASSERT_FALSE(t.marks().empty());
        t.setEncoding(TextEncoding::Utf8);
        EXPECT_EQ(t.text(), before);
        EXPECT_FALSE(t.marks().empty()) << "the marks stay: the text did not change";
        // In a group each digit is a character of its own, even though the two bytes form one
        // sequence in UTF-8.
        EXPECT_EQ(t.characterStart(1), 1);
    }
}

// Positions inside a character belong to its first byte; ranges join up whole.
TEST(ReceiveTextUtf8, CharacterStartsAndRanges) {
    ReceiveText t;
    utf8Ascii(t);
    const QByteArray bytes = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x80z\xE2\x82";
    appendAll(t, bytes);
    //            a  ä     €        😀             lone  z  unfinished
    const int64_t start[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 12, 12, 14};
    // The last entry, 14, is the end of the text, where start and next are the same. The
    // unfinished E2 82 at 12 is stepped over as one character, although it shows as nothing.
    const int64_t next[] = {1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 11, 12, 14, 14, 14};
    for (int64_t p = 0; p <= t.length(); ++p) {
        SCOPED_TRACE(testing::Message() << "position " << p);
        EXPECT_EQ(t.characterStart(p), start[p]);
        EXPECT_EQ(t.nextCharacter(p), next[p]);
        // At the end of the text, stepping back leads to 12 and not to start[p], so there the call
        // is compared with itself. The step from 14 back to 12 is checked by the entries for 12
        // and 13.
        EXPECT_EQ(t.previousCharacter(next[p]),
                  start[p] == next[p] ? t.previousCharacter(start[p]) : start[p]);
    }
    const QString whole = t.text();
    EXPECT_EQ(whole, ucs(U"aä€\U0001F600\uFFFDz"));
    // A cut inside a character must give it to one side whole. Cut at 7, the two halves together
    // still hold the emoji once, neither lost nor doubled.
    for (int64_t cut = 0; cut <= t.length(); ++cut)
        EXPECT_EQ(t.text(0, cut) + t.text(cut, t.length()), whole) << "cut at " << cut;
    EXPECT_EQ(t.positionAfterUnits(0, 3), 6);  // a ä €
    EXPECT_EQ(t.positionAfterUnits(6, 2), 10); // a surrogate pair
    EXPECT_EQ(t.positionAfterUnits(7, 1), 11); // from inside the emoji: the next character on
    // "z" takes one of the nine units and the unfinished bytes take none, so the answer stays at
    // 12, before them, and not at the end, 14.
    EXPECT_EQ(t.positionAfterUnits(11, 9), 12);
}

// The row index built while bytes arrive, the rows walked again from each
// checkpoint, a layout from scratch and a plain reference all agree, for
// random UTF-8 (malformed bytes included) split at every position.
TEST(ReceiveTextUtf8, RowIndexAgreesWithWalkingAgain) {
    std::mt19937 rng(777);
    const std::vector<QByteArray> pieces = {
        "a",
        "bb",
        "ccc",
        " ",
        " ",
        "\t",
        "\r\n",
        "\n",
        "\xC3\xA4",
        "\xC2\xB0",
        "\xE2\x82\xAC",
        "\xE4\xB8\xAD",
        "\xF0\x9F\x98\x80",
        "\x80",
        "\xE2\x82",
        "\xF0\x9F",
        "\xFF",
        "\xC2\x85",
        "\xED\xA0\x80",
        "W",
    };
    for (int round = 0; round < 8; ++round) {
        auto wide = std::make_shared<TableAdvances>();
        const ReceiveMetrics m = narrowUtf8(3 + int(rng() % 5), wide);
        QByteArray text;
        // Some 800 bytes at widths of 3 to 7 pixels make more than 128 rows, enough to go past the
        // row starts kept for rows 64 and 128.
        while (text.size() < 800)
            text += pieces[rng() % pieces.size()];
        SCOPED_TRACE(testing::Message() << "round " << round << " width " << m.wrapWidth / kSubPixel);

        ReceiveText whole;
        utf8Ascii(whole);
        whole.setMetrics(m);
        appendAll(whole, text);
        const QStringList expected = referenceRows(decodedShown(text), m);
        ASSERT_EQ(whole.rowCount(), expected.size());
        ASSERT_GT(whole.rowCount(), 128); // several checkpoints
        ASSERT_EQ(rowTexts(whole), expected);

        const auto walked = whole.rows(0, whole.layoutRowCount());
        // `walked` comes from one pass over all rows, while row(r) has to find each row by itself
        // from a kept start. The last check makes sure that no row starts in the middle of a
        // character.
        for (int64_t r = 0; r < int64_t(walked.size()); ++r) {
            const auto one = whole.row(r);
            ASSERT_EQ(one.start, walked[size_t(r)].start) << "row " << r;
            ASSERT_EQ(one.next, walked[size_t(r)].next) << "row " << r;
            ASSERT_EQ(whole.characterStart(one.start), one.start) << "row " << r;
        }
        for (int64_t p = 0; p <= whole.length(); ++p) {
            const int64_t r = whole.rowOfPosition(p);
            const bool last = r == int64_t(walked.size()) - 1;
            ASSERT_TRUE(walked[size_t(r)].start <= p && (p < walked[size_t(r)].next || last))
                << "position " << p;
        }

        // Every byte position is tried, so the first append ends inside sequences, inside words
        // and between CR and LF, and the unfinished character, the word and the row must all be
        // carried over.
        for (qsizetype split = 0; split <= text.size(); ++split) {
            ReceiveText t;
            utf8Ascii(t);
            t.setMetrics(m);
            appendAll(t, text.left(split));
            appendAll(t, text.mid(split));
            ASSERT_EQ(t.rowCount(), whole.rowCount()) << "split at " << split;
            ASSERT_EQ(t.layoutRowCount(), whole.layoutRowCount()) << "split at " << split;
            // Each remembered row start (every 64th row) is where the walk puts it.
            for (size_t r = 0; r < walked.size(); r += 64)
                ASSERT_EQ(t.row(int64_t(r)).start, walked[r].start) << "split at " << split << " row " << r;
            ASSERT_EQ(rowTexts(t), expected) << "split at " << split;
        }

        // Laid out again from scratch (other metrics and back) it is the same again.
        ReceiveText relaid;
        utf8Ascii(relaid);
        relaid.setMetrics(m);
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype k = std::min<qsizetype>(1 + rng() % 5, text.size() - i);
            relaid.append(text.constData() + i, k, true, true);
            i += k;
        }
        ReceiveMetrics other = m;
        other.wrapWidth += kSubPixel;
        // Going over another width makes the next call a real change back to m, so the rows
        // compared below come from laying out stored bytes and not from their arrival.
        relaid.setMetrics(other);
        relaid.setMetrics(m);
        ASSERT_EQ(rowTexts(relaid), expected);
    }
}

// A narrower shown width (the arrival column beside the text) lays UTF-8 out
// at that width, by characters, whether it is set before or while the bytes
// arrive, and rowCount() keeps counting at the full width.
TEST(ReceiveTextUtf8, ShownWidthLaysOutCharactersAndLeavesTheCountAtTheFullWidth) {
    std::mt19937 rng(4242);
    const std::vector<QByteArray> pieces = {"a", "bb", " ", "\t", "\r\n", "\xC3\xA4", "\xE2\x82\xAC",
                                            "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "W"};
    for (int round = 0; round < 40; ++round) {
        auto wide = std::make_shared<TableAdvances>();
        const ReceiveMetrics m = narrowUtf8(8 + int(rng() % 8), wide);
        ReceiveMetrics shown = m;
        // The full width is 8 to 15 pixels and the shown one 3 to 6, so the shown width is the
        // narrower one in each round.
        shown.wrapWidth = int64_t(3 + rng() % 4) * kSubPixel;
        QByteArray text;
        while (text.size() < 300)
            text += pieces[rng() % pieces.size()];
        const qsizetype switchAt = qsizetype(rng() % uint64_t(text.size() + 1));
        SCOPED_TRACE(testing::Message() << "round " << round << " shown from " << switchAt);

        ReceiveText t;
        utf8Ascii(t);
        t.setMetrics(m);
        appendAll(t, text.left(switchAt));
        // The switch may fall inside a character, whose first bytes are then laid out before the
        // change and its last ones after it.
        t.setMetrics(m, shown.wrapWidth);
        for (qsizetype i = switchAt; i < text.size();) {
            const qsizetype k = std::min<qsizetype>(1 + rng() % 7, text.size() - i);
            t.append(text.constData() + i, k, true, true);
            i += k;
        }
        const QString decoded = decodedShown(text);
        ASSERT_EQ(t.rowCount(), referenceRows(decoded, m).size());
        QStringList shownRows;
        for (const auto& r : t.rows(0, t.layoutRowCount()))
            shownRows << t.text(r.start, r.end);
        // Being empty is enough here, unlike a check for a final line break: after "\r\n" the text
        // may end in an unfinished E2 82, whose row shows nothing and which the reference does not
        // have either.
        if (!shownRows.isEmpty() && shownRows.last().isEmpty())
            shownRows.removeLast(); // the empty row after a final line break
        ASSERT_EQ(shownRows, referenceRows(decoded, shown));
    }
}

// Laying out again reads the store chunk by chunk: a character whose bytes
// lie in two chunks, or one left unfinished at a chunk's end, is laid out as
// when the bytes came in.
TEST(ReceiveTextUtf8, CharacterAcrossStoreChunks) {
    const int64_t chunk = quorvel::ReceiveStore::kChunkSize;
    // 3 pixels: the emoji fills a row alone, so a stray width after it shows as a row.
    for (int width : {3, 40})
    for (int before = 1; before <= 4; ++before) {
        const ReceiveMetrics m = narrowUtf8(width, std::make_shared<TableAdvances>());
        ReceiveMetrics other = m;
        other.wrapWidth += kSubPixel;
        // `before` moves the emoji over the chunk's edge: at 1 one byte lies before it and three
        // behind, at 4 it ends exactly on the edge. The unfinished one has three bytes and ends on
        // the edge at 3.
        for (bool finished : {true, false}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << before
                                            << " bytes of it before the chunk's end, "
                                            << (finished ? "finished" : "unfinished"));
            QByteArray text;
            while (text.size() < chunk - before)
                text += text.size() % 7 == 6 ? ' ' : char('a' + text.size() % 5);
            text.truncate(chunk - before);
            text += finished ? QByteArray("\xF0\x9F\x98\x80 tail") : QByteArray("\xF0\x9F\x98");
            ReceiveText t;
            utf8Ascii(t);
            t.setMetrics(m);
            appendAll(t, text);
            const int64_t rows = t.rowCount();
            const int64_t edge = t.rowOfPosition(chunk - before);
            // Starting 70 rows above the edge takes in at least one kept row start, as these lie
            // 64 rows apart. The text may end before 140 rows are reached, so the sizes are
            // compared before the rows.
            const auto near = t.rows(edge - 70, 140);
            t.setMetrics(other);
            t.setMetrics(m);
            EXPECT_EQ(t.rowCount(), rows);
            const auto again = t.rows(edge - 70, 140);
            ASSERT_EQ(again.size(), near.size());
            for (size_t r = 0; r < near.size(); ++r)
                EXPECT_EQ(again[r].next, near[r].next) << "row " << r;
            const QString last = t.text(t.characterStart(chunk - before), t.length());
            EXPECT_EQ(last, finished ? ucs(U"\U0001F600 tail") : QString());
            // The unfinished one still completes after the new layout.
            if (!finished) {
                // The layouts in between must leave the sequence open. Had they closed it as
                // malformed, this byte would show as U+FFFD instead of completing the emoji.
                appendAll(t, "\x80");
                EXPECT_EQ(t.text(chunk - before, t.length()), ucs(U"\U0001F600"));
            }
        }
    }
}

// A character seen for the first time costs one width question, not a new
// layout of everything before it.
TEST(ReceiveTextUtf8, NewCharacterAsksForOneWidth) {
    auto wide = std::make_shared<TableAdvances>();
    ReceiveText t;
    utf8Ascii(t);
    t.setMetrics(narrowUtf8(40, wide));
    for (int i = 0; i < 200; ++i)
        appendAll(t, "\xE2\x82\xAC x ");
    const int euroAsks = wide->asked[U'€'];
    // Each piece is 5 pixels wide, so the text wraps many times at 40. Exactly 200 questions mean
    // that a euro sign moved to a new row is not measured again and that earlier text is left
    // alone.
    EXPECT_EQ(euroAsks, 200);
    appendAll(t, "\xE4\xB8\xAD"); // 中
    EXPECT_EQ(wide->asked[U'中'], 1);
    EXPECT_EQ(wide->asked[U'€'], euroAsks);
}

TEST(ReceiveTextUtf8, MarkTokensCompareAsUtf8Bytes) {
    ReceiveText t;
    utf8Ascii(t);
    appendAll(t, "23 \xC2\xB0"
                 "C\r\n21 \xC2\xB0"
                 "C");
    // A match covers C2 B0 and "C", three positions for two characters. The CR LF between the
    // lines is stored as one byte, which puts the second match at 10.
    const auto marks = quorvel::findMarks(t, {u"°C"_qs}, true);
    ASSERT_EQ(marks.toVector().size(), 2u);
    EXPECT_EQ(marks.toVector()[0].start, 3);
    EXPECT_EQ(marks.toVector()[0].end, 6);
    EXPECT_EQ(marks.toVector()[1].start, 10);
    EXPECT_EQ(marks.toVector()[1].end, 13);
    // A line break is one blank: "C 2" runs over it.
    EXPECT_EQ(quorvel::findMarks(t, {u"C 2"_qs}, true).toVector().size(), 1u);
    // In Latin-1 the same bytes are "Â°": the token ° is one byte there.
    t.setEncoding(TextEncoding::Latin1);
    // The match now starts at 4, not 3: C2 is a character of its own in Latin-1 and not part of
    // the token, so two positions are left.
    const auto latin = quorvel::findMarks(t, {u"°C"_qs}, true);
    ASSERT_EQ(latin.toVector().size(), 2u);
    EXPECT_EQ(latin.toVector()[0].start, 4);
    EXPECT_EQ(latin.toVector()[0].end, 6);
}

TEST(ReceiveTextUtf8, FindMapsUnitsToPositions) {
    ReceiveText t;
    utf8Ascii(t);
    appendAll(t, "\xF0\x9F\x98\x80 23 \xC2\xB0"
                 "c, 21 \xC2\xB0"
                 "C");
    // TextFind reads the text through `range` and counts in UTF-16 units, while its results are
    // positions in the text, and `after` turns one into the other: "°C" is two units but three
    // positions long.
    auto range = [&](int64_t from, int64_t to) { return t.text(from, to); };
    auto after = [&](int64_t from, int64_t units) { return t.positionAfterUnits(from, units); };
    struct Step {
        quorvel::TextFind::Direction direction;
        int64_t from;
        int64_t start, length;
        bool wrapped;
    };
    using D = quorvel::TextFind::Direction;
    // The matches lie at 8 and 16. Forward from 9, inside the first degree sign, the next is 16,
    // and from 17 the search wraps to 8. Backward from 16 the match starting right there does not
    // count, so it finds 8, and from 8 it wraps to 16.
    const Step steps[] = {
        {D::Forward, 0, 8, 3, false}, // "°c": the case is not matched
        {D::Forward, 9, 16, 3, false},  {D::Forward, 17, 8, 3, true},  {D::Backward, 19, 16, 3, false},
        {D::Backward, 16, 8, 3, false}, {D::Backward, 8, 16, 3, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "from " << s.from);
        quorvel::TextFind find(range, t.length(), {u"°C"_qs, s.direction, false, s.from}, after, 3);
        ASSERT_EQ(find.run(4), quorvel::TextFind::State::Found);
        EXPECT_EQ(find.matchStart(), s.start);
        EXPECT_EQ(find.matchLength(), s.length);
        EXPECT_EQ(find.wrapped(), s.wrapped);
    }
    // The emoji is two units and four bytes, so this token of four units must come back as six
    // positions.
    quorvel::TextFind emoji(range, t.length(), {ucs(U"\U0001F600 2"), D::Forward, true, 0}, after, 3);
    ASSERT_EQ(emoji.run(), quorvel::TextFind::State::Found);
    EXPECT_EQ(emoji.matchStart(), 0);
    EXPECT_EQ(emoji.matchLength(), 6);
}

} // namespace
