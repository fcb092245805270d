/*
 * Tests the ring of plot points and its reduction to a fixed number of columns. Random points go
 * both into a series and into a plain vector, whose tail stands for what the ring should still
 * hold. A simple walk over that tail then gives the expected columns, the neighbours on either
 * side of the window and the totals, for many random windows.
 */
#include "core/PlotSeries.h"
#include "core/PlotDecimation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// What the columns must hold, from every point in turn.
PlotDecimated reference(const std::vector<PlotPoint>& points, PlotX kind, double x0, double x1, int columns) {
    PlotDecimated d;
    d.columns.assign(size_t(columns), PlotColumn{});
    const double w = (x1 - x0) / columns;
    int c = 0; // points come in rising x
    for (const PlotPoint& p : points) {
        const double x = kind == PlotX::Sample ? double(p.sample) : p.timeMs;
        // Overwritten by each later point left of the window, so the nearest one remains.
        if (x < x0) {
            d.before = {{x, p.value}};
            continue;
        }
        // The window excludes x1, so a point exactly there counts as after it, and only the first
        // such point is kept.
        if (x >= x1) {
            if (!d.after)
                d.after = {{x, p.value}};
            continue;
        }
        // Moves to the column containing x and never back, which relies on rising x. With x0 = 0
        // and width 2, x = 4 goes past the edges 2 and 4 and lands in column 2. The bound on c
        // keeps rounding at the right edge from leading past the last column.
        while (c + 1 < columns && x >= x0 + (c + 1) * w)
            ++c;
        PlotColumn& col = d.columns[size_t(c)];
        // The first point sets the minimum and maximum too, because the zeros of an empty column
        // are not real values.
        if (col.count == 0)
            col.first = col.min = col.max = p.value;
        col.last = p.value;
        col.min = std::min(col.min, p.value);
        col.max = std::max(col.max, p.value);
        ++col.count;
        d.shown.add(p.value);
    }
    return d;
}

// The ring wraps when more points are pushed than its capacity.
struct Scenario {
    const char* name;
    int64_t capacity;
    int64_t pushed;
};

// Random walks, more points than the ring keeps in most rows, so blocks that
// left the ring and blocks cut by its oldest point are both met.
TEST(PlotDecimation, EqualsThePlainReferenceOnRandomData) {
    const Scenario scenarios[] = {
        {"ring not full", 100000, 30000},
        {"ring wrapped", 20000, 75011},
        {"ring smaller than a large block", 1000, 9999},
        {"tiny ring", 3, 50},
    };
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937_64 rng(7);
    for (const Scenario& s : scenarios) {
        PlotSeries series(s.capacity);
        std::vector<PlotPoint> all;
        double t = 1.7e12, v = 0;
        int64_t sample = 0;
        for (int64_t i = 0; i < s.pushed; ++i) {
            sample += 1 + int64_t(rng() % 3); // gaps, as a series missing in some lines
            t += double(rng() % 4);           // equal times, as lines of one burst
            v += std::uniform_real_distribution<double>(-1, 1)(rng);
            const PlotPoint p{sample, t, v};
            series.push(p);
            all.push_back(p);
        }
        // The newest points, at most as many as the capacity: with 75011 pushed into a ring of
        // 20000, this starts at index 55011.
        const std::vector<PlotPoint> kept(all.end() - std::min<int64_t>(s.pushed, s.capacity), all.end());
        ASSERT_EQ(series.size(), int64_t(kept.size()));
        for (int round = 0; round < 40; ++round) {
            const PlotX kind = round % 2 ? PlotX::Time : PlotX::Sample;
            const double lo = kind == PlotX::Sample ? double(kept.front().sample) : kept.front().timeMs;
            const double hi = kind == PlotX::Sample ? double(kept.back().sample) : kept.back().timeMs;
            // Reaches a tenth of the range beyond both ends, so some windows have no point before
            // or after them.
            std::uniform_real_distribution<double> where(lo - (hi - lo) * 0.1, hi + (hi - lo) * 0.1);
            double x0 = where(rng), x1 = where(rng);
            if (x1 < x0)
                std::swap(x0, x1);
            // Equal ends would give columns of zero width.
            if (x1 == x0)
                x1 = x0 + 1;
            const int columns = 1 + int(rng() % 1500);
            SCOPED_TRACE(std::string(s.name) + ", round " + std::to_string(round));
            PlotDecimated got;
            decimate(series, kind, x0, x1, columns, got);
            const PlotDecimated want = reference(kept, kind, x0, x1, columns);
            // Columns must match exactly, empty ones included, and there can be far more columns
            // than points.
            ASSERT_EQ(got.columns, want.columns);
            EXPECT_EQ(got.before, want.before);
            EXPECT_EQ(got.after, want.after);
            EXPECT_EQ(got.shown.count, want.shown.count);
            EXPECT_EQ(got.shown.min, want.shown.min);
            EXPECT_EQ(got.shown.max, want.shown.max);
            // Only the sum has a tolerance, since adding the same numbers in another order rounds
            // differently; count, minimum and maximum do not depend on the order.
            EXPECT_NEAR(got.shown.sum, want.shown.sum, 1e-6 * (1 + std::abs(want.shown.sum)));
        }
    }
}

// Ten points into a ring of four leave samples 6 to 9, with index 0 the oldest. The first sample
// not below 7.5 is 8, at index 2; if no point reaches the bound, the result is the size.
TEST(PlotSeries, KeepsTheLastPointsInOrder) {
    PlotSeries s(4);
    for (int i = 0; i < 10; ++i)
        s.push({i, double(i), double(i * 10)});
    ASSERT_EQ(s.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.at(i).sample, 6 + i);
    EXPECT_EQ(s.lowerBound(7.5, PlotX::Sample), 2);
    EXPECT_EQ(s.lowerBound(100, PlotX::Time), 4);
    s.clear();
    EXPECT_EQ(s.size(), 0);
}

} // namespace
