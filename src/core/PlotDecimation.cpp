/*
 * Reduces a series to one summary per pixel column in a single sweep from left to right. The end
 * index of one column is the start of the next, so no point is counted twice, and the points just
 * outside the sweep become before and after.
 */
#include "core/PlotDecimation.h"

namespace quorvel {

void decimate(const PlotSeries& series, PlotX kind, double x0, double x1, int columns, PlotDecimated& out) {
    out.columns.assign(size_t(columns), PlotColumn{});
    out.before.reset();
    out.after.reset();
    out.shown = PlotSummary{};
    const double w = (x1 - x0) / columns;
    int64_t from = series.lowerBound(x0, kind);
    if (from > 0)
        out.before = {{series.x(from - 1, kind), series.at(from - 1).value}};
    for (int c = 0; c < columns; ++c) {
        // The last edge is x1 itself, as the computed sum could round to either side of it and
        // lose or gain a point.
        const double edge = c + 1 == columns ? x1 : x0 + (c + 1) * w;
        const int64_t to = series.lowerBound(edge, kind, from);
        if (to > from) {
            const PlotSummary s = series.summary(from, to);
            PlotColumn& col = out.columns[size_t(c)];
            col.count = s.count;
            col.first = series.at(from).value;
            col.last = series.at(to - 1).value;
            col.min = s.min;
            col.max = s.max;
            out.shown.add(s);
        }
        from = to;
    }
    if (from < series.size())
        out.after = {{series.x(from, kind), series.at(from).value}};
}

} // namespace quorvel
