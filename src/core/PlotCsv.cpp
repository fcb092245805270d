/*
 * Writes several series as one table by merging them on their sample numbers. Each round finds the
 * lowest sample not yet written, then emits one row, advancing only the series that have a point
 * there. The text goes to out one line at a time from a reused buffer, so a view passed to out is
 * valid during that call only.
 */
#include "core/PlotCsv.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel {

namespace {

void appendQuoted(std::string& line, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void appendNumber(std::string& line, double v) {
    char digits[32];
    // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    line.append(digits, r.ptr);
}

} // namespace

void writePlotCsv(const PlotStore& store, PlotX x, const std::function<void(std::string_view)>& out) {
    const int n = store.seriesCount();
    std::string line = x == PlotX::Sample ? "sample" : "time_s";
    for (int s = 0; s < n; ++s) {
        line += ',';
        appendQuoted(line, store.name(s));
    }
    line += '\n';
    out(line);
    // Per series, the index of its next unwritten point. With samples 1, 3 in one series and 2, 3
    // in another, the rows are 1, 2 and 3, and only the last fills both columns.
    std::vector<int64_t> next(size_t(n), 0);
    for (;;) {
        // The lowest sample at the series' heads, and its time.
        int64_t sample = INT64_MAX;
        double time = 0;
        for (int s = 0; s < n; ++s) {
            const PlotSeries& series = store.series(s);
            if (next[size_t(s)] < series.size() && series.at(next[size_t(s)]).sample < sample) {
                sample = series.at(next[size_t(s)]).sample;
                time = series.at(next[size_t(s)]).timeMs;
            }
        }
        // No series had a point left to lower the start value, so the table is complete.
        if (sample == INT64_MAX)
            return;
        line.clear();
        if (x == PlotX::Sample) {
            appendNumber(line, double(sample));
        } else {
            char t[32];
            std::snprintf(t, sizeof t, "%.3f", (time - store.originMs()) / 1000.0);
            line += t;
        }
        for (int s = 0; s < n; ++s) {
            line += ',';
            const PlotSeries& series = store.series(s);
            int64_t& i = next[size_t(s)];
            if (i < series.size() && series.at(i).sample == sample)
                appendNumber(line, series.at(i++).value);
        }
        line += '\n';
        out(line);
    }
}

} // namespace quorvel
