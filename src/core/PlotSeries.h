#pragma once
// One plotted series: its last `capacity` points in a ring, with min, max and
// sum kept per block of 16, 256 and 4096 points, so the summary of any run of
// points costs O(run / 4096 + 2 * 45) instead of O(run).
//
// Memory: 24 bytes per point (sample number, arrival time, value) plus 32
// bytes per block: about 26.2 bytes a point, 26.2 MB for a million. The ring grows as points come, up to
// capacity.
//
// Points come in rising sample number and non-decreasing time, so both can be
// searched in O(log n). Not thread-safe: the owner locks.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel {

struct PlotPoint {
    int64_t sample = 0; // the feed's count of value lines (or values) before this one
    double timeMs = 0;  // milliseconds since the epoch
    double value = 0;
};

struct PlotSummary {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    int64_t count = 0;
    void add(double v) {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
        sum += v;
        ++count;
    }
    void add(const PlotSummary& s) {
        if (s.min < min)
            min = s.min;
        if (s.max > max)
            max = s.max;
        sum += s.sum;
        count += s.count;
    }
};

enum class PlotX { Sample, Time };

class PlotSeries {
public:
    explicit PlotSeries(int64_t capacity);

    void push(const PlotPoint& p);
    void clear();

    int64_t size() const { return size_; }
    int64_t capacity() const { return capacity_; }
    // i from 0 (the oldest kept) to size() - 1.
    const PlotPoint& at(int64_t i) const {
        int64_t k = start_ + i;
        if (k >= capacity_)
            k -= capacity_;
        return points_[size_t(k)];
    }
    double x(int64_t i, PlotX kind) const {
        const PlotPoint& p = at(i);
        return kind == PlotX::Sample ? double(p.sample) : p.timeMs;
    }
    // The first index from `from` on whose x is at least x (size() when
    // none). Searches outwards from `from` first, so stepping through
    // neighbouring ranges costs O(log step) each.
    int64_t lowerBound(double x, PlotX kind, int64_t from = 0) const;
    // Min, max, sum and count of the points [from, to).
    PlotSummary summary(int64_t from, int64_t to) const;

    int64_t memoryBytes() const;

private:
    // Levels of blocks of 16 << 4k points; each ring a power of two long.
    static constexpr int kLevels = 3;
    static constexpr int kShift[kLevels] = {4, 8, 12};
    struct Blocks {
        std::vector<PlotSummary> ring;
        int64_t mask = 0;
        PlotSummary& at(int64_t block) { return ring[size_t(block & mask)]; }
        const PlotSummary& at(int64_t block) const { return ring[size_t(block & mask)]; }
    };

    int64_t capacity_;
    std::vector<PlotPoint> points_;
    int64_t start_ = 0; // ring index of the oldest point
    int64_t size_ = 0;
    int64_t pushed_ = 0; // points ever pushed: the absolute index of the next one
    Blocks blocks_[kLevels];
};

} // namespace quorvel
