// Finding text in the display's text, in steps, in every mode.

#include "core/ReceiveText.h"
#include "core/TextFind.h"

#include <gtest/gtest.h>
#include <random>

namespace quorvel {
namespace {

using Direction = TextFind::Direction;
using State = TextFind::State;

// The display's text in a mode, read the way the window will hand it over.
struct Display {
    ReceiveText text;
    // The longest single read since it was last set to 0; the stepped test uses it to check how
    // much a step asks for.
    int64_t longestRead = 0;
    Display(ReceiveMode mode, const QByteArray& bytes) {
        ReceiveMetrics m;
        m.advance.fill(kSubPixel);
        m.wrapWidth = 80 * kSubPixel;
        text.setMetrics(m);
        text.setMode(mode);
        text.append(bytes.constData(), bytes.size(), true, true);
    }
    // The reader passed to TextFind captures this display's address, so the display must outlive
    // the search and stay where it is. The text length is taken once, here, so append nothing
    // while a search is in use.
    TextFind find(const TextFind::Request& r) {
        return TextFind([this](int64_t from, int64_t to) {
            longestRead = std::max(longestRead, to - from);
            return text.text(from, to);
        }, text.length(), r);
    }
};

struct ModeCase {
    const char* name;
    ReceiveMode mode;
    const char* needle;
    bool matchCase;
    // Positions count characters of the shown text, not received bytes. In Dec a byte takes four
    // characters, so the sixth byte's "105 " starts at 5 * 4 = 20; in Hex it takes three, so "0D
    // 0A" from the third byte starts at 6.
    std::vector<int64_t> forwardFromZero; // every match start, in order
};

TEST(TextFind, FindsInEveryModesRendering) {
    // "Hi\r\nhi A" shows as "Hi\nhi A" (CR LF is one break), "072 105 013 010 104 105 032 065 ",
    // "48 69 0D 0A 68 69 20 41 ".
    const QByteArray bytes("Hi\r\nhi A");
    const ModeCase cases[] = {
        {"ascii, any case", ReceiveMode::Ascii, "hi", false, {0, 3}},
        {"ascii, match case", ReceiveMode::Ascii, "hi", true, {3}},
        {"ascii, across the line break", ReceiveMode::Ascii, "i\nh", true, {1}},
        {"dec group", ReceiveMode::Dec, "105 ", true, {4, 20}},
        {"dec across groups", ReceiveMode::Dec, "013 010", true, {8}},
        {"hex upper digits", ReceiveMode::Hex, "0D 0A", true, {6}},
        {"hex lower case only without match case", ReceiveMode::Hex, "0d 0a", false, {6}},
        {"hex lower case with match case", ReceiveMode::Hex, "0d 0a", true, {}},
        {"hex inside groups", ReceiveMode::Hex, "9 2", true, {16}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(c.mode, bytes);
        std::vector<int64_t> found;
        int64_t from = 0;
        // Collects the matches by searching again from one past the last start, which lets
        // overlapping ones count. A wrapped result means none is left at or after from. For "hi"
        // in any case: from 0 finds 0, from 1 finds 3, from 4 wraps to 0 and ends the loop.
        for (;;) {
            TextFind f = d.find({QString::fromLatin1(c.needle), Direction::Forward, c.matchCase, from});
            if (f.run(3) != State::Found || f.wrapped())
                break;
            found.push_back(f.matchStart());
            from = f.matchStart() + 1;
        }
        EXPECT_EQ(found, c.forwardFromZero);
    }
}

// A plain scan over the whole text: the oracle for the stepped search.
int64_t plainFind(const QString& text, const QString& needle, Direction dir, int64_t from, bool& wrapped) {
    // Forward takes the first match starting at or after from; backward takes the last one
    // starting strictly before it. Only when that fails is the rest of the text tried, and a match
    // there counts as wrapped.
    wrapped = false;
    if (dir == Direction::Forward) {
        qsizetype at = text.indexOf(needle, from);
        if (at < 0 && from > 0) {
            at = text.indexOf(needle, 0);
            wrapped = at >= 0 && at < from;
            if (!wrapped)
                at = -1;
        }
        return at;
    }
    // At from 0 nothing can lie before, and from - 1 would be -1, which Qt reads as the last
    // character, so the call is skipped.
    qsizetype at = from > 0 ? text.lastIndexOf(needle, from - 1) : -1;
    if (at < 0) {
        at = text.lastIndexOf(needle);
        wrapped = at >= from;
        if (!wrapped)
            at = -1;
    }
    return at;
}

TEST(TextFind, StepsOfAnySizeFindWhatAPlainScanFinds) {
    // A fixed seed gives the same text on every run, so a failure can be repeated. Four different
    // characters make short needles frequent and partial matches common.
    std::mt19937 rng(7);
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append("abc\n"[rng() % 4]);
    Display d(ReceiveMode::Ascii, bytes);
    // Taken from the display, not from the bytes, so that the oracle's positions and the search's
    // refer to the same text.
    const QString whole = d.text.text();
    for (const char* needle : {"abca", "cc", "a\nb", "bbbb", "cab\nc"}) {
        // Steps shorter than the needle make matches straddle the step edges; 4096 is more than
        // the 3000 bytes appended.
        for (int64_t step : {1, 2, 3, 5, 64, 4096}) {
            for (Direction dir : {Direction::Forward, Direction::Backward}) {
                // Both ends, the middle, and two short of the end, where none of the longer
                // needles fits any more, so a forward search has to wrap.
                for (int64_t from : {int64_t(0), int64_t(1), int64_t(1499), int64_t(whole.size() - 2), int64_t(whole.size())}) {
                    SCOPED_TRACE(testing::Message() << needle << " step " << step << " from " << from
                                                    << (dir == Direction::Forward ? " forward" : " backward"));
                    bool wrapped = false;
                    const int64_t expected = plainFind(whole, QString::fromLatin1(needle), dir, from, wrapped);
                    // Reset for each search, as the bound below depends on its step and needle. A
                    // step may look at that many starts plus the rest of a needle beginning at the
                    // last: step 5 with "abca" allows 5 + 4 - 1 = 8 characters.
                    d.longestRead = 0;
                    TextFind f = d.find({QString::fromLatin1(needle), dir, true, from});
                    const State s = f.run(step);
                    ASSERT_EQ(s == State::Found, expected >= 0);
                    if (expected >= 0) {
                        EXPECT_EQ(f.matchStart(), expected);
                        EXPECT_EQ(f.wrapped(), wrapped);
                    }
                    // No step reads more than its share: the window stays free.
                    EXPECT_LE(d.longestRead, step + qsizetype(std::strlen(needle)) - 1);
                }
            }
        }
    }
}

TEST(TextFind, WrapsAroundOnceAndSaysSo) {
    // The words start at 0, 4, 8 and 12.
    Display d(ReceiveMode::Ascii, "one two one two");
    // Forward past the last "one": around to the first.
    TextFind next = d.find({QStringLiteral("one"), Direction::Forward, true, 9});
    ASSERT_EQ(next.run(), State::Found);
    EXPECT_EQ(next.matchStart(), 0);
    EXPECT_TRUE(next.wrapped());
    // Backward before the first "two": around to the last.
    TextFind previous = d.find({QStringLiteral("two"), Direction::Backward, true, 4});
    ASSERT_EQ(previous.run(), State::Found);
    EXPECT_EQ(previous.matchStart(), 12);
    EXPECT_TRUE(previous.wrapped());
    // Backward from a match's start finds the one before it, not itself.
    TextFind before = d.find({QStringLiteral("one"), Direction::Backward, true, 8});
    ASSERT_EQ(before.run(), State::Found);
    EXPECT_EQ(before.matchStart(), 0);
    EXPECT_FALSE(before.wrapped());
    // The only match is found again from beyond it.
    TextFind only = d.find({QStringLiteral("one two one"), Direction::Forward, true, 5});
    // The match covers 0 to 10 and so spans the start at 5. After wrapping, the search must read
    // past its starting point to see the whole of it.
    ASSERT_EQ(only.run(), State::Found);
    EXPECT_EQ(only.matchStart(), 0);
    EXPECT_TRUE(only.wrapped());
}

TEST(TextFind, NothingToFind) {
    // Shows as "41 42 ", six characters. The needles are an empty one, one that is absent and one
    // longer than the whole text.
    Display d(ReceiveMode::Hex, "AB");
    for (const char* needle : {"", "41 41", "41 42 43 44 45"}) {
        SCOPED_TRACE(needle);
        TextFind f = d.find({QString::fromLatin1(needle), Direction::Forward, false, 0});
        EXPECT_EQ(f.run(1), State::NotFound);
        EXPECT_EQ(f.step(), State::NotFound); // stays done
    }
    Display empty(ReceiveMode::Ascii, "");
    EXPECT_EQ(empty.find({QStringLiteral("a"), Direction::Backward, false, 0}).run(), State::NotFound);
}

} // namespace
} // namespace quorvel
