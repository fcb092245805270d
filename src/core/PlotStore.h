#pragma once
// The plot's data: the series by name in the order they first appeared, each
// keeping its last pointsPerSeries points, fed from received bytes in the
// chosen form.
//
// Text lines give one sample per line holding a value; each value goes to
// its series ("1", "2", ... by position, or its name). Bytes give one sample
// per value, all in series "1". A series named twice in a line keeps its
// first value. Lines completed in one burst arrived at some
// time since the burst before: their times are spread evenly over that gap
// (up to a second), so a time axis does not stack them in one column. Times
// never go backwards, even when the clock does.
//
// At most kMaxSeries series: a name beyond that is ignored, so garbage text
// cannot grow the store without bound. Not thread-safe: the owner locks.

#include "core/PlotBytes.h"
#include "core/PlotLineParser.h"
#include "core/PlotSeries.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

enum class PlotSource { TextLines, Bytes };

struct PlotForm {
    PlotSource source = PlotSource::TextLines;
    PlotByteForm bytes = PlotByteForm::U8;
    bool operator==(const PlotForm&) const = default;
};

class PlotStore {
public:
    static constexpr int kMaxSeries = 32;
    static constexpr int64_t kDefaultPoints = 1'000'000;

    explicit PlotStore(int64_t pointsPerSeries = kDefaultPoints, PlotForm form = {});

    // Drops every series and starts reading in form.
    void reset(PlotForm form);
    void reset() { reset(form_); }
    PlotForm form() const { return form_; }
    int64_t pointsPerSeries() const { return points_; }
    // Takes effect at the next reset.
    void setPointsPerSeries(int64_t n) { points_ = n; }

    void feed(const char* data, size_t n, int64_t arrivalMs);

    int seriesCount() const { return int(series_.size()); }
    const std::string& name(int i) const { return series_[size_t(i)].name; }
    const PlotSeries& series(int i) const { return *series_[size_t(i)].points; }
    // Samples so far (value lines, or values); the next sample's number.
    int64_t samples() const { return samples_; }
    // The time of the first sample since the reset, and of the last (ms
    // since the epoch); 0 before the first.
    double originMs() const { return originMs_; }
    double lastTimeMs() const { return lastTime_; }
    // Bumped by every change, for a reader that redraws only on news.
    uint64_t generation() const { return generation_; }
    int64_t memoryBytes() const;

private:
    struct Named {
        std::string name;
        std::unique_ptr<PlotSeries> points;
        int64_t lastSample = -1; // the sample of its last value
    };
    struct Pending {
        int64_t line;
        int series;
        double value;
    };
    int seriesFor(std::string_view name, size_t slot);
    void commit(int64_t lines, int64_t arrivalMs);

    int64_t points_;
    PlotForm form_;
    PlotLineParser lines_;
    PlotByteDecoder bytes_;
    std::vector<Named> series_;
    std::vector<int> lastSeries_; // the series of each item of the last line: the likely one
    std::vector<Pending> pending_;
    std::vector<double> values_;
    int64_t samples_ = 0;
    double lastTime_ = 0;
    double originMs_ = 0;
    uint64_t generation_ = 0;
};

} // namespace quorvel
