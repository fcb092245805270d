/*
 * Checks that a list of style changes over text positions answers which style and which run hold
 * at a position. The tests feed runs through add in rising order of start, then read them back by
 * position or by index. A run reaches up to the start of the next, and the last one has no end.
 * Positions before the first run have the default style and no run index.
 */
#include "core/StyleRuns.h"

#include <gtest/gtest.h>

using quorvel::AnsiColour;
using quorvel::StyleRuns;
using quorvel::TextStyle;

namespace {

TextStyle fg(int i, bool bold = false) {
    TextStyle s;
    s.foreground = AnsiColour::indexed(uint8_t(i));
    s.bold = bold;
    return s;
}

// Copies the runs out by index so that a whole list can be compared in one expectation.
std::vector<StyleRuns::Run> all(const StyleRuns& r) {
    std::vector<StyleRuns::Run> out;
    for (size_t i = 0; i < r.size(); ++i)
        out.push_back(r.run(i));
    return out;
}

TEST(StyleRuns, StyleAtPositions) {
    StyleRuns r;
    r.add(5, fg(1));
    r.add(10, TextStyle{});
    r.add(12, fg(2, true));
    struct {
        int64_t pos;
        TextStyle style;
        size_t run;
    } rows[] = {
        {0, {}, StyleRuns::npos},
        {4, {}, StyleRuns::npos},
        {5, fg(1), 0},
        {9, fg(1), 0},
        {10, {}, 1},
        {11, {}, 1},
        {12, fg(2, true), 2},
        {1000, fg(2, true), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pos);
        EXPECT_EQ(r.styleAt(row.pos), row.style);
        EXPECT_EQ(r.runAt(row.pos), row.run);
    }
}

TEST(StyleRuns, KeepsOnlyChanges) {
    StyleRuns r;
    r.add(0, TextStyle{}); // the default before any run: nothing
    r.add(3, fg(1));
    r.add(7, fg(1)); // restated: nothing
    r.add(9, fg(2));
    r.add(9, fg(3)); // same start: replaces
    // Run 9 would now repeat fg(1), in force since 3, so it is dropped instead of replaced.
    r.add(9, fg(1)); // back to the style in force: the run goes
    r.add(11, fg(4));
    // Start 8 becomes 11, where a run already starts, so fg(5) replaces fg(4) there.
    r.add(8, fg(5)); // a start behind the last is raised to it
    EXPECT_EQ(all(r), (std::vector<StyleRuns::Run>{{3, fg(1)}, {11, fg(5)}}));
}

TEST(StyleRuns, MemoryFollowsChangesAndDistinctStyles) {
    // Neighbouring styles differ because i % 3 changes at each step, so no run is merged away and
    // run i starts at i * 50.
    StyleRuns r;
    for (int64_t i = 0; i < 100000; ++i)
        r.add(i * 50, fg(int(i % 3)));
    EXPECT_EQ(r.size(), 100000u);
    for (int64_t i :
         {int64_t(1), int64_t(4095), int64_t(4096), int64_t(4097), int64_t(65536), int64_t(99999)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.runAt(i * 50), size_t(i));
        // One position earlier still belongs to the run before: for i = 4096, position 204799 is
        // in run 4095.
        EXPECT_EQ(r.runAt(i * 50 - 1), size_t(i - 1));
        EXPECT_EQ(r.styleAt(i * 50 + 49), fg(int(i % 3)));
    }
    // The bound is 800000 + 36864 = 836864 bytes, so there is no room for a full style in each
    // run.
    EXPECT_LT(r.memoryBytes(), 100000 * 8 + 32768 + 4096)
        << "one word per run, less than a block spare, a few styles";
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.styleAt(10), TextStyle{});
    r.add(2, fg(7));
    EXPECT_EQ(r.styleAt(2), fg(7)) << "usable again after clear";
}

// If the two colours compared equal, the second add would count as a restated style and be
// dropped.
TEST(StyleRuns, RgbAndIndexedStayApart) {
    StyleRuns r;
    TextStyle red;
    red.foreground = AnsiColour::rgb(0xCD, 0, 0); // the value of index 1
    r.add(0, fg(1));
    r.add(1, red);
    EXPECT_EQ(r.styleAt(0), fg(1));
    EXPECT_EQ(r.styleAt(1), red);
}

} // namespace
