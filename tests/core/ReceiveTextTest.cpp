/*
 * Checks how ReceiveText lays received bytes out in rows, maps positions to rows, renders Dec and
 * Hex groups, drops marks and keeps its memory small. The tests set a mode and metrics, append
 * bytes in one or many pieces, then compare the rows with a table, with referenceRows() or with a
 * second ReceiveText given the same bytes at once. Two counts are kept apart: rowCount() leaves
 * out an empty last row and counts at the full width, layoutRowCount() counts the rows as laid
 * out, that empty one included. The random generators start from constants, so a failing round can
 * be run again.
 */
#include "core/ReceiveText.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <random>

using quorvel::kSubPixel;
using quorvel::ReceiveMetrics;
using quorvel::ReceiveMode;
using quorvel::ReceiveText;

namespace {

// Every character one pixel wide, a tab stop every 4, rows of `width` pixels.
ReceiveMetrics narrow(int width) {
    // Widths are held in units of kSubPixel. With each advance at one pixel, a row of `width`
    // pixels holds exactly `width` characters, so expected rows can be counted off by hand.
    ReceiveMetrics m;
    m.advance.fill(kSubPixel);
    m.cell = kSubPixel;
    m.tabStop = 4 * kSubPixel;
    m.wrapWidth = int64_t(width) * kSubPixel;
    return m;
}

void appendAll(ReceiveText& t, const QByteArray& bytes, bool keepCR = true, bool keepLF = true) {
    t.append(bytes.constData(), bytes.size(), keepCR, keepLF);
}

// Goes by rowCount(), so the empty row after a final line break is left out. r.end stops before
// the line break while r.next is where the following row starts: "abc\nd" gives "abc" and "d".
QStringList rowTexts(const ReceiveText& t) {
    QStringList out;
    for (const auto& r : t.rows(0, t.rowCount()))
        out << t.text(r.start, r.end);
    return out;
}

// The wrapping rule written out plainly, line by line, word by word: the
// oracle for the incremental counter and the row walker.
QStringList referenceRows(const QByteArray& text, const ReceiveMetrics& m) {
    QStringList rows;
    QByteArray normal = text;
    // CR LF has to go first: with lone CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // gain an empty row.
    normal.replace("\r\n", "\n");
    normal.replace('\r', '\n');
    const QList<QByteArray> lines = normal.split('\n');
    for (qsizetype li = 0; li < lines.size(); ++li) {
        const QByteArray& line = lines[li];
        // split() leaves an empty piece after a final line break: "abc\n" gives "abc" and "", and
        // just the first makes a row. An empty text is one empty piece and has no rows, while "\n"
        // is two and has one.
        if (li == lines.size() - 1 && line.isEmpty())
            break; // an empty last row is not counted
        QByteArray row;
        int64_t x = 0;
        auto newRow = [&] {
            rows << QString::fromLatin1(row);
            row.clear();
            x = 0;
        };
        auto adv = [&](char c) { return int64_t(m.advance[uint8_t(c)]); };
        qsizetype i = 0;
        while (i < line.size()) {
            // The word from i to j is empty only when the line starts with blanks, since the loop
            // over blanks below takes all that follow a word.
            qsizetype j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t')
                ++j;
            const QByteArray word = line.mid(i, j - i);
            int64_t w = 0;
            for (char c : word)
                w += adv(c);
            // A word that does not fit behind what the row holds moves down whole: at width 10,
            // "aaaa " ends at x = 5 and "bbbbbbb" would reach 12. In an empty row there is nothing
            // to gain by moving, and a word wider than the row would leave an empty row above
            // itself.
            if (!word.isEmpty() && !row.isEmpty() && x + w > m.wrapWidth)
                newRow();
            if (x + w <= m.wrapWidth) {
                row += word;
                x += w;
            } else {
                // The word is wider than a whole row and is cut between characters: at width 5,
                // "cdefghijk" gives "cdefg" and "hijk". x is then 4, and what follows goes on
                // behind "hijk".
                for (char c : word) {
                    // A row takes at least one character, even one wider than the wrap width.
                    // Without the check for an empty row, each such character would put an empty
                    // row before itself.
                    if (!row.isEmpty() && x + adv(c) > m.wrapWidth)
                        newRow();
                    row += c;
                    x += adv(c);
                }
            }
            // Blanks do not start a row, so x may run past the wrap width: ten letters and five
            // blanks at width 10 leave x at 15, and the next word moves down.
            for (i = j; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
                // A tab's width depends on where it starts. In "ab\tcd" it starts at x = 2 and
                // runs to the stop at 4, so "cd" ends at 6: it fits at width 6 and moves down at
                // width 5.
                x += line[i] == '\t' ? quorvel::tabAdvance(m, x) : adv(line[i]);
                row += line[i];
            }
        }
        // Closes the line's last row even when nothing is in it, which is how "a\n\nb" gets its
        // empty row.
        newRow();
    }
    return rows;
}

struct RowCase {
    const char* name;
    int width;
    const char* text;
    QStringList rows;
};

const RowCase rowCases[] = {
    {"empty", 10, "", {}},
    {"one short line", 10, "abc", {"abc"}},
    {"ending in a line break", 10, "abc\n", {"abc"}},
    {"two lines", 10, "abc\nd", {"abc", "d"}},
    {"line break only", 10, "\n", {""}},
    {"empty line between", 10, "a\n\nb\n", {"a", "", "b"}},
    {"exactly the width", 10, "0123456789", {"0123456789"}},
    {"one over the width", 10, "0123456789A", {"0123456789", "A"}},
    {"one line over three rows",
     10,
     "0123456789abcdefghijABCDEFGHIJ",
     {"0123456789", "abcdefghij", "ABCDEFGHIJ"}},
    {"word moves down whole", 10, "aaaa bbbbbbb", {"aaaa ", "bbbbbbb"}},
    {"blanks hang past the edge", 10, "aaaaaaaaaa     ", {"aaaaaaaaaa     "}},
    {"word after hanging blanks", 10, "aaaaaaaaaa     b", {"aaaaaaaaaa     ", "b"}},
    {"long word after a short one", 5, "ab cdefghijk", {"ab ", "cdefg", "hijk"}},
    {"leading blanks then long word", 4, "  abcdef", {"  ", "abcd", "ef"}},
    {"cr lf is one line break", 10, "a\r\nb", {"a", "b"}},
    {"lone cr", 10, "a\rb", {"a", "b"}},
    {"lf then cr is two", 10, "a\n\rb", {"a", "", "b"}},
    {"tab to the next stop", 5, "ab\tcd", {"ab\t", "cd"}},
    {"tab fits", 6, "ab\tcd", {"ab\tcd"}},
};

// Each case is also put to referenceRows(), so the random tests, which have no table to go by,
// rest on an oracle checked against rows written by hand.
TEST(ReceiveTextRows, Table) {
    for (const auto& c : rowCases) {
        SCOPED_TRACE(c.name);
        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        t.setMetrics(narrow(c.width));
        appendAll(t, c.text);
        EXPECT_EQ(t.rowCount(), c.rows.size());
        EXPECT_EQ(rowTexts(t), c.rows);
        EXPECT_EQ(referenceRows(c.text, t.metrics()), c.rows) << "the oracle disagrees with the table";
    }
}

TEST(ReceiveTextRows, CountAtALimitAndOneOver) {
    ReceiveText t;
    t.setMode(ReceiveMode::Ascii);
    t.setMetrics(narrow(40));
    for (int i = 0; i < 20; ++i)
        appendAll(t, "line\r\n");
    EXPECT_EQ(t.rowCount(), 20); // the empty last row is not counted
    EXPECT_EQ(t.layoutRowCount(), 21);
    // The x goes into the row already laid out after the last line break, so rowCount() catches up
    // with layoutRowCount() at 21.
    appendAll(t, "x");
    EXPECT_EQ(t.rowCount(), 21);
}

// Asking for rows from the end on returns none, and row() the end of the
// text, whatever the number of rows (the row index keeps every 64th start).
TEST(ReceiveTextRows, NoneFromTheEnd) {
    for (int lines : {1, 63, 64, 65, 128}) {
        SCOPED_TRACE(lines);
        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        t.setMetrics(narrow(40));
        // n line breaks make n + 1 rows, the last one empty; for 1 the text is empty and still has
        // one row laid out. The numbers put the end just before, on and just after a kept row
        // start.
        appendAll(t, QByteArray(lines - 1, '\n'));
        ASSERT_EQ(t.layoutRowCount(), lines);
        EXPECT_TRUE(t.rows(lines, 3).empty());
        const ReceiveText::Row end = t.row(lines);
        EXPECT_EQ(end.start, t.length());
        EXPECT_EQ(end.next, t.length());
        EXPECT_FALSE(end.lineBreak);
    }
}

// Random texts, random widths, random pieces: the counter and the row walker
// agree with the plain rule, however the bytes arrive.
TEST(ReceiveTextRows, MatchesPlainRuleOnRandomTexts) {
    std::mt19937 rng(12345);
    const char alphabet[] = "aaaaabbbbcdefWM     \t\r\n\n-";
    for (int round = 0; round < 300; ++round) {
        ReceiveMetrics m;
        // Advances run from 0 to 152 units and the wrap width from 0 to 399, so some characters
        // have no width and some are wider than the row.
        for (auto& a : m.advance)
            a = int32_t(rng() % 20 * 8);
        m.tabStop = int32_t(rng() % 60 * 8);
        m.wrapWidth = int64_t(rng() % 400);
        QByteArray text;
        const int len = int(rng() % 700);
        // Repeated characters in the alphabet weight the draw towards short words and blanks.
        // sizeof counts the closing NUL as well, and the minus one keeps it out of the text.
        for (int i = 0; i < len; ++i)
            text += (rng() % 9 == 0) ? char('a' + rng() % 26) : alphabet[rng() % (sizeof alphabet - 1)];
        SCOPED_TRACE(testing::Message() << "round " << round << " width " << m.wrapWidth);

        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        t.setMetrics(m);
        for (qsizetype i = 0; i < text.size();) {
            // Pieces of 1 to 17 bytes may end inside a word or between a CR and its LF, so the
            // counter has to carry its state from one append to the next.
            const qsizetype k = std::min<qsizetype>(1 + rng() % 17, text.size() - i);
            t.append(text.constData() + i, k, true, true);
            i += k;
        }
        const QStringList expected = referenceRows(text, m);
        ASSERT_EQ(t.rowCount(), expected.size());
        ASSERT_EQ(rowTexts(t), expected);

        // Every position lies in the row rowOfPosition names.
        const auto all = t.rows(0, t.layoutRowCount());
        for (int64_t p = 0; p <= t.length(); ++p) {
            const int64_t r = t.rowOfPosition(p);
            ASSERT_LT(size_t(r), all.size());
            // The end of the text is a position too and belongs to the last row, although it does
            // not lie before that row's `next`.
            const bool last = r == int64_t(all.size()) - 1;
            ASSERT_TRUE(all[size_t(r)].start <= p && (p < all[size_t(r)].next || last)) << "position " << p;
        }

        // Laying the whole text out again for other metrics gives what appending with them gives.
        ReceiveMetrics other = m;
        other.wrapWidth += 64;
        ReceiveText fresh;
        fresh.setMode(ReceiveMode::Ascii);
        fresh.setMetrics(other);
        appendAll(fresh, text);
        t.setMetrics(other);
        ASSERT_EQ(t.rowCount(), fresh.rowCount());
        ASSERT_EQ(rowTexts(t), rowTexts(fresh));
    }
}

// The display asks for rows near the last ones it asked for, forwards and
// backwards, while text arrives, the text is emptied and laid out again at
// another width: every answer is the one a text laid out afresh gives.
TEST(ReceiveTextRows, AnswersInAnyOrderMatchAFreshLayout) {
    std::mt19937 rng(4242);
    const char alphabet[] = "aaaaabbbbcdefWM     \t\r\n\n-";
    for (int round = 0; round < 60; ++round) {
        ReceiveMetrics m = narrow(int(8 + rng() % 40));
        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        t.setMetrics(m);
        QByteArray text;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // One step in ten empties the text, one in ten changes the width, and the rest append
            // up to 299 bytes. No setMode() or setMetrics() follows clear(), so the comparison
            // also holds clear() to keeping both.
            const int action = int(rng() % 10);
            if (action == 0) {
                t.clear();
                text.clear();
            } else if (action == 1) {
                m = narrow(int(8 + rng() % 40));
                t.setMetrics(m);
            } else {
                QByteArray piece;
                const int len = int(rng() % 300);
                for (int i = 0; i < len; ++i)
                    piece += alphabet[rng() % (sizeof alphabet - 1)];
                appendAll(t, piece);
                text += piece;
            }
            ReceiveText fresh;
            fresh.setMode(ReceiveMode::Ascii);
            fresh.setMetrics(m);
            appendAll(fresh, text);
            // The fresh text is read once from top to bottom, so its answers do not hang on
            // earlier questions. Even an empty text has one row laid out, so the modulo by
            // all.size() below does not divide by zero.
            const auto all = fresh.rows(0, fresh.layoutRowCount());
            ASSERT_EQ(t.layoutRowCount(), int64_t(all.size()));
            for (int ask = 0; ask < 6; ++ask) {
                const int64_t first = int64_t(rng() % all.size());
                const int64_t count = std::min<int64_t>(1 + rng() % 12, int64_t(all.size()) - first);
                const auto got = t.rows(first, count);
                ASSERT_EQ(int64_t(got.size()), count);
                for (int64_t i = 0; i < count; ++i) {
                    ASSERT_EQ(got[size_t(i)].start, all[size_t(first + i)].start) << "row " << first + i;
                    ASSERT_EQ(got[size_t(i)].end, all[size_t(first + i)].end) << "row " << first + i;
                }
                const int64_t p = int64_t(rng() % (t.length() + 1));
                int64_t r = 0;
                // The plain search: the first row whose `next` lies beyond p. A position equal to
                // a row's `next` belongs to the following row, and the stop at the last row gives
                // the end of the text a row.
                while (r + 1 < int64_t(all.size()) && all[size_t(r)].next <= p)
                    ++r;
                ASSERT_EQ(t.rowOfPosition(p), r) << "position " << p;
            }
        }
    }
}

// The rows as shown, without the empty row after a final line break.
QStringList shownRowTexts(const ReceiveText& t) {
    // Goes by layoutRowCount(): at a narrower shown width there can be more rows than rowCount()
    // tells, and the list would be cut short.
    QStringList out;
    for (const auto& r : t.rows(0, t.layoutRowCount()))
        out << t.text(r.start, r.end);
    // An empty last row goes only if the text is empty or ends in a line break. Any other one
    // stays in the list and makes the comparison fail.
    if (!out.isEmpty() && out.last().isEmpty() && (t.isEmpty() || t.isLineBreak(t.length() - 1)))
        out.removeLast();
    return out;
}

// A narrower shown width (a column beside the text): rows are shown at it,
// whether it was set before, between or after the pieces arrived, while
// rowCount() keeps counting at the full width; dropping it gives the text
// back its full-width rows.
TEST(ReceiveTextRows, ShownWidthPlacesRowsAndLeavesTheCountAtTheFullWidth) {
    std::mt19937 rng(777);
    const char alphabet[] = "aaaabbbcdeWM    \t\r\n-";
    for (int round = 0; round < 200; ++round) {
        ReceiveMetrics m;
        for (auto& a : m.advance)
            a = int32_t(rng() % 20 * 8);
        m.tabStop = int32_t(rng() % 60 * 8);
        m.wrapWidth = int64_t(64 + rng() % 400);
        // The remainder is at most wrapWidth - 2, so the shown width lies between 1 and wrapWidth
        // - 1 and is narrower than the full one in each round.
        const int64_t shownWidth = 1 + int64_t(rng() % uint64_t(m.wrapWidth - 1));
        ReceiveMetrics shownMetrics = m;
        shownMetrics.wrapWidth = shownWidth;
        QByteArray text;
        const int len = int(rng() % 600);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        const qsizetype switchAt = text.isEmpty() ? 0 : qsizetype(rng() % uint64_t(text.size() + 1));
        SCOPED_TRACE(testing::Message() << "round " << round << " widths " << m.wrapWidth << "/" << shownWidth
                                        << " shown from " << switchAt);

        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        t.setMetrics(m);
        appendAll(t, text.left(switchAt));
        // What has arrived so far must be laid out again at the shown width, and each later piece
        // must feed both the shown rows and the count at the full width.
        t.setMetrics(m, shownWidth);
        for (qsizetype i = switchAt; i < text.size();) {
            const qsizetype k = std::min<qsizetype>(1 + rng() % 13, text.size() - i);
            t.append(text.constData() + i, k, true, true);
            i += k;
        }
        EXPECT_EQ(t.shownWrapWidth(), shownWidth);
        ASSERT_EQ(t.rowCount(), referenceRows(text, m).size());
        ASSERT_EQ(shownRowTexts(t), referenceRows(text, shownMetrics));
        const auto all = t.rows(0, t.layoutRowCount());
        for (int64_t p = 0; p <= t.length(); ++p) {
            const int64_t r = t.rowOfPosition(p);
            ASSERT_LT(size_t(r), all.size());
            const bool last = r == int64_t(all.size()) - 1;
            ASSERT_TRUE(all[size_t(r)].start <= p && (p < all[size_t(r)].next || last)) << "position " << p;
        }

        // Without a second argument the shown width is dropped, and shownWrapWidth() answers with
        // the full width again.
        t.setMetrics(m);
        EXPECT_EQ(t.shownWrapWidth(), m.wrapWidth);
        ASSERT_EQ(shownRowTexts(t), referenceRows(text, m));
        ASSERT_EQ(t.rowCount(), referenceRows(text, m).size());
    }
}

TEST(ReceiveTextRows, ShownWidthInDecAndHexKeepsTheCountAtTheFullWidth) {
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        SCOPED_TRACE(int(mode));
        // g is 4 in Dec, three digits and a blank, and 3 in Hex. At ten groups a row 95 bytes fill
        // nine rows and half a tenth. At four they fill 23 rows and leave three groups for a 24th,
        // which starts at group 92; group 8 is the first of row 2.
        const int g = quorvel::groupChars(mode);
        ReceiveText t;
        t.setMode(mode);
        t.setMetrics(narrow(10 * g), 4 * g * kSubPixel);
        appendAll(t, QByteArray(95, 'x'));
        EXPECT_EQ(t.rowCount(), 10) << "ten groups a row at the full width";
        EXPECT_EQ(t.groupsPerRow(), 4);
        EXPECT_EQ(t.layoutRowCount(), 24);
        EXPECT_EQ(t.row(23).start, 92 * g);
        EXPECT_EQ(t.rowOfPosition(8 * g), 2);
        t.setMetrics(narrow(10 * g));
        EXPECT_EQ(t.groupsPerRow(), 10);
        EXPECT_EQ(t.layoutRowCount(), 10);
    }
}

// A shown width keeps a second row index, and only while it is set.
TEST(ReceiveTextRows, OnlyAShownWidthCostsASecondRowIndex) {
    ReceiveText t;
    t.setMode(ReceiveMode::Ascii);
    t.setMetrics(narrow(20));
    QByteArray lines;
    for (int i = 0; i < 5000; ++i)
        lines += "a line of text\n";
    appendAll(t, lines);
    const int64_t plain = t.memoryBytes();
    // At 20 pixels each line is one row; at 10 it is two, "a line of " and "text". The equality
    // further down asks that the memory for these extra rows is given back in full.
    t.setMetrics(narrow(20), 10 * kSubPixel);
    EXPECT_GT(t.memoryBytes(), plain);
    t.setMetrics(narrow(20));
    EXPECT_EQ(t.memoryBytes(), plain);
}

// Dec/Hex rows hold whole groups and agree with the plain rule applied to the rendered text.
TEST(ReceiveTextRows, GroupsMatchPlainRule) {
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        const int g = quorvel::groupChars(mode);
        // Widths start at one whole group and include those that are no multiple of g. At width 7
        // in Dec, "065 066" just fits and the blank after it hangs past the edge, so the row holds
        // two groups.
        for (int width = g; width < 60; ++width) {
            for (int n : {0, 1, 5, 37}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << int(mode) << " width " << width << " bytes " << n);
                ReceiveText t;
                t.setMode(mode);
                t.setMetrics(narrow(width));
                QByteArray bytes;
                for (int i = 0; i < n; ++i)
                    bytes += char(i * 37);
                appendAll(t, bytes);
                const QStringList expected = referenceRows(t.text().toLatin1(), t.metrics());
                EXPECT_EQ(t.rowCount(), expected.size());
                EXPECT_EQ(rowTexts(t), expected);
                for (int64_t p = 0; p < t.length(); p += 3)
                    EXPECT_EQ(t.row(t.rowOfPosition(p)).start / g % t.groupsPerRow(), 0);
            }
        }
    }
}

TEST(ReceiveTextPositions, LineBreakTakesOnePosition) {
    ReceiveText t;
    t.setMode(ReceiveMode::Ascii);
    appendAll(t, "ab\r");
    appendAll(t, "\nab"); // the LF joins the CR before it, even across appends
    EXPECT_EQ(t.length(), 5);
    EXPECT_EQ(t.text(), "ab\nab");
    EXPECT_EQ(t.text(1, 4), "b\na");
    EXPECT_TRUE(t.isLineBreak(2));
    EXPECT_FALSE(t.isLineBreak(3));
    EXPECT_EQ(t.charAt(3), 'a');
    char buf[5];
    t.copyText(0, 5, buf, ' ');
    EXPECT_EQ(QByteArray(buf, 5), "ab ab");
    // A line break is written as the given character, while 0 leaves the CR as it is stored. buf
    // has no room for a closing NUL, so its length is passed along.
    t.copyText(0, 5, buf, 0);
    EXPECT_EQ(QByteArray(buf, 5), "ab\rab");
}

// CR LF then LF is two line breaks whether or not a burst ends between them.
TEST(ReceiveTextPositions, JoinedLineBreakAcrossAppends) {
    // Splits at 2 and at 3 both leave a CR as the last stored byte, yet the LF that comes next
    // joins it in the first case and is a line break of its own in the second. The text has to
    // remember whether the CR has had its LF.
    const QByteArray bytes = "a\r\n\nb\r\rc";
    for (qsizetype split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(testing::Message() << "split at " << split);
        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        appendAll(t, bytes.left(split));
        appendAll(t, bytes.mid(split));
        EXPECT_EQ(t.text(), QStringLiteral("a\n\nb\n\nc"));
        EXPECT_EQ(t.rowCount(), 5);
    }
}

TEST(ReceiveTextPositions, GroupsRenderOnDemand) {
    ReceiveText dec;
    dec.setMode(ReceiveMode::Dec);
    // The bytes 65, 66 and 7 take four positions each. The loops ask for each range within the
    // twelve, also those that start or end inside a group.
    appendAll(dec, QByteArray("\x41\x42\x07", 3));
    EXPECT_EQ(dec.length(), 12);
    EXPECT_EQ(dec.text(), "065 066 007 ");
    for (int from = 0; from <= 12; ++from)
        for (int to = from; to <= 12; ++to)
            EXPECT_EQ(dec.text(from, to), QString("065 066 007 ").mid(from, to - from)) << from << " " << to;
    EXPECT_EQ(dec.charAt(9), '0');
    EXPECT_EQ(dec.charAt(10), '7');

    ReceiveText hex;
    hex.setMode(ReceiveMode::Hex);
    appendAll(hex, QByteArray("\x0d\xff", 2));
    EXPECT_EQ(hex.text(), "0D FF ");
    EXPECT_EQ(hex.text(2, 5), " FF");
}

struct MarkClearCase {
    const char* name;
    ReceiveMode mode;
    QByteArray bytes;
    bool keepCR, keepLF;
    bool touched;
};

// In Ascii a CR or LF whose flag is off leaves the text untouched, while a NUL touches it. In Dec
// and Hex the flags do not matter: the LF in Hex touches the text with both off.
const MarkClearCase markClearCases[] = {
    {"ascii letter", ReceiveMode::Ascii, "A", false, false, true},
    {"ascii dropped cr", ReceiveMode::Ascii, "\r", false, true, false},
    {"ascii dropped lf", ReceiveMode::Ascii, "\n", true, false, false},
    {"ascii kept cr", ReceiveMode::Ascii, "\r", true, false, true},
    {"ascii nul", ReceiveMode::Ascii, QByteArray(1, '\0'), false, false, true},
    {"dec zero", ReceiveMode::Dec, QByteArray(1, '\0'), false, false, true},
    {"hex lf", ReceiveMode::Hex, "\n", false, false, true},
};

TEST(ReceiveTextMarks, GoneWhenAnAppendTouchesTheText) {
    for (const auto& c : markClearCases) {
        SCOPED_TRACE(c.name);
        ReceiveText t;
        t.setMode(c.mode);
        appendAll(t, "xyz");
        quorvel::MarkRanges marks;
        marks.add(0, 2);
        t.setMarks(marks);
        const int64_t before = t.length();
        EXPECT_EQ(t.append(c.bytes.constData(), c.bytes.size(), c.keepCR, c.keepLF), c.touched);
        EXPECT_EQ(t.marks().empty(), c.touched);
        if (!c.touched) {
            EXPECT_EQ(t.length(), before);
        }
    }
}

TEST(ReceiveTextMarks, GoneOnClearAndModeSwitch) {
    ReceiveText t;
    appendAll(t, "xyz");
    quorvel::MarkRanges marks;
    marks.add(0, 2);
    t.setMarks(marks);
    t.clear();
    EXPECT_TRUE(t.marks().empty());
    EXPECT_EQ(t.length(), 0);
    appendAll(t, "xyz");
    t.setMarks(marks);
    // Switching the mode empties the text as well as the marks, so the mode has to be set before
    // the bytes are appended.
    t.setMode(ReceiveMode::Hex);
    EXPECT_TRUE(t.marks().empty());
    EXPECT_EQ(t.length(), 0);
    EXPECT_EQ(t.rowCount(), 0);
}

// Memory stays near one byte per received byte, whatever the mode.
TEST(ReceiveTextMemory, NearOneBytePerByte) {
    const int64_t n = 8 << 20;
    QByteArray line(79, 'x');
    line += '\n';
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex, ReceiveMode::Ascii}) {
        SCOPED_TRACE(int(mode));
        ReceiveText t;
        t.setMode(mode);
        t.setMetrics(narrow(600));
        for (int64_t i = 0; i < n; i += line.size())
            appendAll(t, line);
        EXPECT_GE(t.storedBytes(), n - line.size());
        // For 8 MiB the limit is 8.8 MiB plus 2 MiB. Dec text kept as rendered would take four
        // characters a byte, 32 MiB, so this fails if groups are stored instead of rendered when
        // asked for.
        EXPECT_LE(t.memoryBytes(), n * 11 / 10 + (2 << 20));
    }
}

} // namespace
