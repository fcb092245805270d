#pragma once
// What a series looks like at a width of some pixel columns: per column the
// first, last, least and greatest value of the points whose x falls in it.
// Drawing a vertical stroke from least to greatest in each column and joining
// one column's last value to the next one's first gives the same picture as
// drawing every point, at a cost of O(columns * log n) searches plus the
// block summaries (PlotSeries::summary), never a walk over every point.

#include "core/PlotSeries.h"

#include <optional>
#include <vector>

namespace quorvel {

struct PlotColumn {
    int64_t count = 0; // points in the column; the rest is meaningless when 0
    double first = 0, last = 0, min = 0, max = 0;
    bool operator==(const PlotColumn&) const = default;
};

struct PlotDecimated {
    std::vector<PlotColumn> columns;
    // The nearest point left of x0 and right of x1 (for the strokes that
    // leave the picture), as (x, value).
    std::optional<std::pair<double, double>> before, after;
    // Min, max, sum and count of all points in [x0, x1).
    PlotSummary shown;
};

// Column c holds the points with x in [x0 + c * w, x0 + (c + 1) * w), w =
// (x1 - x0) / columns. Needs columns > 0 and x1 > x0.
void decimate(const PlotSeries& series, PlotX kind, double x0, double x1, int columns, PlotDecimated& out);

} // namespace quorvel
