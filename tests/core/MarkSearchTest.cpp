/*
 * Renders received bytes to text, searches that text for tokens and checks the positions to be
 * coloured. Results are half-open ranges of text positions, sorted and merged where they overlap
 * or touch. Small cases state the ranges by hand, while larger ones compare with a plain indexOf
 * loop. The stepwise job must end with the same set as the search in one go, and the range set is
 * also tested alone, including copies that are changed later.
 */
#include "core/MarkSearch.h"
#include "core/MarkTokens.h"
#include "core/ReceiveText.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

using quorvel::findMarks;
using quorvel::MarkRange;
using quorvel::MarkRanges;
using quorvel::ReceiveMode;
using quorvel::ReceiveText;
using quorvel::splitMarkTokens;

namespace quorvel {
// Placed in the namespace of MarkRange so that gtest finds it by argument-dependent lookup; the
// brackets show that the end is excluded.
void PrintTo(const MarkRange& r, std::ostream* os) {
    *os << '[' << r.start << ',' << r.end << ')';
}
} // namespace quorvel

namespace {

// The field is the text as typed, still to be split into tokens. The ranges in red count positions
// in the rendered text, not received bytes: in Dec each byte takes four characters, so the second
// byte of "AB" starts at 4 and the token "5 0" covers [2,5).
struct SearchCase {
    const char* name;
    ReceiveMode mode;
    QByteArray received;
    const char16_t* field;
    std::vector<MarkRange> red;
};

// The received bytes go in with CR and LF kept.
const SearchCase searchCases[] = {
    {"dec whole groups",
     ReceiveMode::Dec,
     "AB"
     "A",
     u"065",
     {{0, 3}, {8, 11}}},                                                                    // 065 066 065
    {"dec inside groups", ReceiveMode::Dec, "ABA", u"65", {{1, 3}, {9, 11}}},               // 065 066 065
    {"dec each token its own length", ReceiveMode::Dec, "A\r", u"065,1", {{0, 3}, {5, 6}}}, // 065 013
    {"dec across the group blank", ReceiveMode::Dec, "AB", u"\"5 0\"", {{2, 5}}},           // 065 066
    {"hex groups", ReceiveMode::Hex, "\rA\r", u"0D", {{0, 2}, {6, 8}}},                     // 0D 41 0D
    {"hex is case-sensitive", ReceiveMode::Hex, "\r", u"0d", {}},
    {"ascii line break is one position", ReceiveMode::Ascii, "ab\r\nab", u"b", {{1, 2}, {4, 5}}},
    {"ascii two tokens", ReceiveMode::Ascii, "ab\nab", u"b a", {{0, 2}, {3, 5}}},
    {"ascii lone cr reads as a blank", ReceiveMode::Ascii, "ab\rab", u"\"b a\"", {{1, 4}}},
    {"ascii line break reads as a blank", ReceiveMode::Ascii, "ab\r\nab", u"\"b a\"", {{1, 4}}},
    {"ascii quoted blank colours blanks and breaks",
     ReceiveMode::Ascii,
     "a b\nc",
     u"\" \"",
     {{1, 2}, {3, 4}}},
    {"ascii case-sensitive", ReceiveMode::Ascii, "aA", u"A", {{1, 2}}},
    {"overlapping occurrences", ReceiveMode::Ascii, "AAA", u"AA", {{0, 3}}},
    {"overlapping periodic token", ReceiveMode::Ascii, "ABABAB", u"ABAB", {{0, 6}}},
    {"tokens overlapping each other", ReceiveMode::Ascii, "xABCx", u"AB BC", {{1, 4}}},
    {"adjacent occurrences merge", ReceiveMode::Ascii, "abab", u"ab", {{0, 4}}},
    {"token longer than the text", ReceiveMode::Ascii, "ab", u"abc", {}},
    {"missing token", ReceiveMode::Ascii, "ab", u"z", {}},
    {"empty tokens colour nothing", ReceiveMode::Ascii, "a,b", u",,", {}},
    {"quoted comma", ReceiveMode::Ascii, "a,b", u"\",\"", {{1, 2}}},
    {"beyond latin-1 finds nothing", ReceiveMode::Ascii, "\x80", u"\u20AC", {}},
    {"latin-1 letter", ReceiveMode::Ascii, "\xe4x", u"\u00E4", {{0, 1}}},
};

// Splits each field and searches for all its tokens together. The last argument of findMarks is
// true for Ascii only, where the rows expect a line break to match a blank. In "ab\r\nab" the CR
// LF pair takes the one position 2, so "b a" is found at [1,4).
TEST(MarkSearch, Table) {
    for (const auto& c : searchCases) {
        SCOPED_TRACE(c.name);
        ReceiveText t;
        t.setMode(c.mode);
        t.append(c.received.constData(), c.received.size(), true, true);
        const MarkRanges found =
            findMarks(t, splitMarkTokens(QString::fromUtf16(c.field)), c.mode == ReceiveMode::Ascii);
        EXPECT_EQ(found.toVector(), c.red) << t.text().toStdString();
    }
}

// The search reads the text in blocks; an occurrence across a block edge still counts.
TEST(MarkSearch, AcrossBlockEdges) {
    // Places the three letters with two, one and none of them before position 1 << 20, then with
    // one before 2 << 20.
    for (int64_t at : {int64_t(1 << 20) - 2, int64_t(1 << 20) - 1, int64_t(1 << 20), int64_t(2 << 20) - 1}) {
        SCOPED_TRACE(at);
        ReceiveText t;
        t.setMode(ReceiveMode::Ascii);
        // Two and a half times 1 << 20 characters, so the text goes on well past the last place
        // tried.
        QByteArray text((3 << 20) / 2 + (2 << 20) / 2, 'x');
        text.replace(at, 3, "QRS");
        t.append(text.constData(), text.size(), true, true);
        // QRS covers [at, at + 3) and RSx covers [at + 1, at + 4). Merged they give one range,
        // which comes out right only if both tokens are found across the edge.
        EXPECT_EQ(findMarks(t, {"QRS", "RSx"}, true).toVector(), (std::vector<MarkRange>{{at, at + 4}}));
    }
}

// The same text found by a plain per-position comparison.
TEST(MarkSearch, DecAgreesWithPlainComparison) {
    ReceiveText t;
    t.setMode(ReceiveMode::Dec);
    QByteArray bytes;
    // As 251 is prime, the values run through 0 to 250 in a scattered order and then repeat, so
    // each token occurs, "250 " included.
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 7 % 251);
    t.append(bytes.constData(), bytes.size(), false, false);
    const QString text = t.text();
    for (const QString& token :
         {QString("0"), QString("00"), QString("1 0"), QString("250 "), QString("99")}) {
        SCOPED_TRACE(token.toStdString());
        MarkRanges expected;
        // Goes on from p + 1, not from the end of the token, so overlapping occurrences count:
        // "00" in "000" is found at 0 and 1 and merges to [0,3).
        for (qsizetype p = text.indexOf(token); p >= 0; p = text.indexOf(token, p + 1))
            expected.add(p, p + token.size());
        EXPECT_EQ(findMarks(t, {token}, false), expected);
        // Without this a token that never occurs would let two empty results agree and prove
        // nothing.
        EXPECT_FALSE(expected.empty());
    }
}

// In steps, the rows in view first: whatever the step size and wherever the
// first part lies, the end result is the whole search's, and once the first
// part is done every occurrence starting in it is already found, including
// one that runs past its end.
TEST(MarkSearchJob, StepsGiveTheWholeResultAndTheFirstPartFirst) {
    ReceiveText t;
    t.setMode(ReceiveMode::Dec);
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += char(i * 7 % 251);
    t.append(bytes.constData(), bytes.size(), false, false);
    const QStringList tokens{"0", "1 0", "250 ", "99"};
    const MarkRanges whole = findMarks(t, tokens, false);
    ASSERT_FALSE(whole.empty());
    const QString text = t.text();
    // The rows in view as text positions, with the end excluded.
    struct Part {
        int64_t from, to;
    };
    // The 5000 bytes make 20,000 characters. The parts are empty at the start, at the start,
    // beginning inside a group (7001 is one past a multiple of four), reaching the end of the
    // text, and empty inside a group.
    for (const Part part : {Part{0, 0}, Part{0, 400}, Part{7001, 7400}, Part{19'000, 20'000}, Part{5, 5}}) {
        for (const int64_t step : {int64_t(1), int64_t(3), int64_t(1000), int64_t(1) << 20}) {
            SCOPED_TRACE(testing::Message() << "first part " << part.from << ".." << part.to << ", steps of " << step);
            quorvel::MarkSearchJob job(t, tokens, false, part.from, part.to);
            bool firstChecked = false;
            // The step returns true once the whole search is done. If that happens before the
            // check below has run, as it can with large steps, only the final comparison covers
            // the case.
            while (!job.step(step)) {
                // Checked once, at the first return that reports a finished part, since later
                // steps add the rest and would hide a gap.
                if (!firstChecked && job.partsDone() >= 1) {
                    firstChecked = true;
                    for (const QString& token : tokens)
                        for (qsizetype p = text.indexOf(token); p >= 0; p = text.indexOf(token, p + 1))
                            if (p >= part.from && p < part.to) {
                                // An occurrence belongs to the part by its start alone. Its first
                                // and last positions are both looked up, so one that begins just
                                // before the end of the part must already be there in full.
                                ASSERT_TRUE(job.found().contains(p)) << token.toStdString() << " at " << p;
                                ASSERT_TRUE(job.found().contains(p + token.size() - 1));
                            }
                }
            }
            EXPECT_EQ(job.found(), whole);
        }
    }
}

TEST(MarkRanges, AddAndUnite) {
    MarkRanges a;
    a.add(5, 7);
    a.add(0, 2); // out of order still merges in place
    a.add(1, 3);
    a.add(7, 8); // adjacent joins
    EXPECT_EQ(a.toVector(), (std::vector<MarkRange>{{0, 3}, {5, 8}}));
    MarkRanges b;
    b.add(3, 4);
    b.add(10, 12);
    // The range [3,4) only touches [0,3), and that is enough to join them to [0,4).
    EXPECT_EQ(MarkRanges::unite(a, b).toVector(), (std::vector<MarkRange>{{0, 4}, {5, 8}, {10, 12}}));
    // The first and last positions inside each of the two ranges.
    for (int64_t p : {0, 2, 5, 7})
        EXPECT_TRUE(a.contains(p)) << p;
    // The ends 3 and 8 are outside. Position 3 is in the united set, so this also shows that unite
    // left its first argument as it was.
    for (int64_t p : {-1, 3, 4, 8, 9})
        EXPECT_FALSE(a.contains(p)) << p;
}

} // namespace

namespace {

// Ranges [10 i, 10 i + 3) for i < n: several chunks' worth.
MarkRanges spaced(size_t n) {
    // The gap of seven between neighbours keeps them from merging, so n calls give exactly n
    // ranges and range i starts at 10 i.
    MarkRanges r;
    for (size_t i = 0; i < n; ++i)
        r.add(int64_t(10 * i), int64_t(10 * i + 3));
    return r;
}

} // namespace

// Past one chunk: lookups at the chunk edges, and a copy taken while ranges
// are still being added keeps what it saw, whichever side goes on.
TEST(MarkRanges, ManyRangesAcrossChunks) {
    constexpr size_t kPer = MarkRanges::kChunkRanges;
    // Two full chunks and five ranges more, so there is an edge between full chunks and one before
    // a partly filled chunk.
    const size_t n = 2 * kPer + 5;
    MarkRanges r = spaced(n);
    ASSERT_EQ(r.size(), n);
    // The first and last index on each side of the chunk edges, and the two ends of the set.
    for (size_t i : {size_t(0), kPer - 1, kPer, 2 * kPer - 1, 2 * kPer, n - 1}) {
        SCOPED_TRACE(i);
        const int64_t s = int64_t(10 * i);
        EXPECT_EQ(r[i], (MarkRange{s, s + 3}));
        // The lookup gives the first range whose end is greater than the position. The range
        // before ends at s - 7, so s - 1 already leads to i, and s + 2 is the last position inside
        // i. At s + 3 range i has ended and the answer is i + 1, which for the last range equals
        // the size.
        EXPECT_EQ(r.firstEndingAfter(s - 1), i);
        EXPECT_EQ(r.firstEndingAfter(s + 2), i);
        EXPECT_EQ(r.firstEndingAfter(s + 3), i + 1);
        EXPECT_TRUE(r.contains(s + 2));
        EXPECT_FALSE(r.contains(s + 3));
    }
    // Past every range the result is the size, not a valid index.
    EXPECT_EQ(r.firstEndingAfter(INT64_MAX - 1), n);

    // A named edit of a set. Each one must really alter the set built by spaced(n), because the
    // test also checks that the edited side differs from it.
    struct Change {
        const char* name;
        void (*apply)(MarkRanges&);
    } changes[] = {
        {"widen the last range", [](MarkRanges& m) { m.add(m.back().start, m.back().end + 4); }},
        {"add at the end", [](MarkRanges& m) { m.add(m.back().end + 10, m.back().end + 11); }},
        {"add out of order", [](MarkRanges& m) { m.add(5, 7); }},
        {"clear", [](MarkRanges& m) { m.clear(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Both directions matter: if the two sides share storage, a write through either one could
        // show up in the other.
        for (bool changeCopy : {false, true}) {
            SCOPED_TRACE(changeCopy ? "copy changed" : "original changed");
            MarkRanges original = spaced(n);
            MarkRanges copy = original;
            c.apply(changeCopy ? copy : original);
            // Compared with a newly built set, not with another copy that might share the same
            // storage and change along with it.
            EXPECT_EQ(changeCopy ? original : copy, spaced(n));
            EXPECT_NE(changeCopy ? copy : original, spaced(n));
        }
    }
    // Out of order into the middle of the second chunk: one sorted set again.
    MarkRanges merged = spaced(n);
    // Overlaps the end of range kPer and the start of the next one, and so bridges the gap between
    // them. The two become a single range from 10 kPer to 10 kPer + 13, and the size drops by one.
    merged.add(int64_t(10 * kPer + 2), int64_t(10 * kPer + 12));
    EXPECT_EQ(merged.size(), n - 1);
    EXPECT_EQ(merged[kPer], (MarkRange{int64_t(10 * kPer), int64_t(10 * kPer + 13)}));
    // Everything behind the merged pair moves down one index, so this place now holds what was
    // range kPer + 2.
    EXPECT_EQ(merged[kPer + 1], (MarkRange{int64_t(10 * kPer + 20), int64_t(10 * kPer + 23)}));
}

// Enough occurrences for several chunks of ranges on either side of the rows
// in view: the text before them is put in front of what was found in view.
TEST(MarkSearchJob, ManyRangesOnBothSidesOfTheView) {
    // At least every third byte is 10, which gives more than 13,000 separate occurrences of "010"
    // in 160,000 characters. The part in view lies near the middle and begins on the last digit of
    // a group.
    ReceiveText t;
    t.setMode(ReceiveMode::Dec);
    QByteArray bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += char(i % 3 == 0 ? 10 : i * 7 % 251);
    t.append(bytes.constData(), bytes.size(), false, false);
    const QString text = t.text();
    MarkRanges expected;
    for (qsizetype p = text.indexOf("010"); p >= 0; p = text.indexOf("010", p + 1))
        expected.add(p, p + 3);
    // Keeps the test meaningful if the chunk size is raised: with too few occurrences the set
    // would no longer span several chunks.
    ASSERT_GT(expected.size(), 3 * MarkRanges::kChunkRanges);
    for (const int64_t step : {int64_t(1000), int64_t(1) << 20}) {
        SCOPED_TRACE(step);
        quorvel::MarkSearchJob job(t, {"010"}, false, 80'002, 80'400);
        while (!job.step(step)) {
        }
        EXPECT_EQ(job.found(), expected);
        // Once the job is finished, its count of characters read must equal the total it
        // announced.
        EXPECT_EQ(job.charsRead(), job.charsTotal());
    }
}
