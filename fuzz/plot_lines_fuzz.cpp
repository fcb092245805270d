// Received text through the plot's line parser and store. The first byte
// picks the burst length (low six bits); the rest is read twice, whole and in
// bursts, and both reads must give the same lines. Every value must be
// finite, every name short and printable, positions rising; the store fed the
// same bursts keeps its bounds (series count, points per series, times that
// never go back).

#include "core/PlotStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Line {
    std::vector<std::string> names;
    std::vector<int> positions;
    std::vector<double> values;
    bool operator==(const Line&) const = default;
};

std::vector<Line> read(const char* data, size_t size, size_t burst) {
    PlotLineParser parser;
    std::vector<Line> lines;
    for (size_t at = 0; at < size; at += burst) {
        parser.feed(data + at, std::min(burst, size - at), [&](std::span<const PlotItem> items) {
            check(!items.empty());
            Line line;
            int lastPosition = 0;
            for (const PlotItem& i : items) {
                check(std::isfinite(i.value));
                if (i.name.empty()) {
                    check(i.position > lastPosition);
                    lastPosition = i.position;
                } else {
                    check(i.name.size() <= 32);
                    for (char c : i.name)
                        check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
                }
                line.names.emplace_back(i.name);
                line.positions.push_back(i.position);
                line.values.push_back(i.value);
            }
            lines.push_back(std::move(line));
        });
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t burst = 1 + (data[0] & 0x3F);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    check(read(text, n, n ? n : 1) == read(text, n, burst));

    PlotStore store(16);
    int64_t ms = 1000;
    for (size_t at = 0; at < n; at += burst) {
        store.feed(text + at, std::min(burst, n - at), ms);
        ms += (at / burst) % 3 == 2 ? -7 : 5; // a clock that sometimes goes back
    }
    check(store.seriesCount() <= PlotStore::kMaxSeries);
    for (int s = 0; s < store.seriesCount(); ++s) {
        const PlotSeries& series = store.series(s);
        check(series.size() <= 16);
        for (int64_t i = 1; i < series.size(); ++i) {
            check(series.at(i).sample > series.at(i - 1).sample);
            check(series.at(i).timeMs >= series.at(i - 1).timeMs);
        }
        const PlotSummary all = series.summary(0, series.size());
        check(all.count == series.size());
    }
    return 0;
}
