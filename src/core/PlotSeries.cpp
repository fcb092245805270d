#include "core/PlotSeries.h"

#include <algorithm>

namespace quorvel {

PlotSeries::PlotSeries(int64_t capacity) : capacity_(std::max<int64_t>(capacity, 1)) {
    // A block's slot is reused only once the block has left the ring: the
    // kept points span at most capacity / span + 2 blocks.
    for (int l = 0; l < kLevels; ++l) {
        size_t n = 1;
        while (n < size_t((capacity_ >> kShift[l]) + 2))
            n <<= 1;
        blocks_[l].ring.resize(n);
        blocks_[l].mask = int64_t(n) - 1;
    }
}

void PlotSeries::push(const PlotPoint& p) {
    if (size_ < capacity_) {
        if (points_.size() < size_t(capacity_))
            points_.push_back(p);
        else
            points_[size_t((start_ + size_) % capacity_)] = p;
        ++size_;
    } else {
        points_[size_t(start_)] = p;
        start_ = (start_ + 1) % capacity_;
    }
    for (int l = 0; l < kLevels; ++l) {
        PlotSummary& s = blocks_[l].at(pushed_ >> kShift[l]);
        if ((pushed_ & ((int64_t(1) << kShift[l]) - 1)) == 0)
            s = PlotSummary{};
        s.add(p.value);
    }
    ++pushed_;
}

void PlotSeries::clear() {
    points_.clear();
    start_ = size_ = pushed_ = 0;
}

int64_t PlotSeries::lowerBound(double x, PlotX kind, int64_t from) const {
    int64_t lo = std::clamp<int64_t>(from, 0, size_), hi = size_;
    // Gallop: the answer is usually near from.
    for (int64_t step = 1; lo + step < size_; step *= 2) {
        if (this->x(lo + step - 1, kind) >= x) {
            hi = lo + step - 1;
            break;
        }
        lo += step;
    }
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (this->x(mid, kind) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

PlotSummary PlotSeries::summary(int64_t from, int64_t to) const {
    PlotSummary s;
    from = std::max<int64_t>(from, 0);
    to = std::min(to, size_);
    // Blocks are numbered by absolute index; only blocks wholly inside the
    // range are used, and those hold kept points only.
    const int64_t base = pushed_ - size_;
    int64_t i = base + from;
    const int64_t end = base + to;
    while (i < end) {
        // The largest block that starts at i and ends by end.
        int level = kLevels - 1;
        for (; level >= 0; --level) {
            const int64_t span = int64_t(1) << kShift[level];
            if ((i & (span - 1)) == 0 && i + span <= end)
                break;
        }
        if (level >= 0) {
            s.add(blocks_[level].at(i >> kShift[level]));
            i += int64_t(1) << kShift[level];
        } else {
            s.add(at(i - base).value);
            ++i;
        }
    }
    return s;
}

int64_t PlotSeries::memoryBytes() const {
    int64_t bytes = int64_t(points_.capacity() * sizeof(PlotPoint));
    for (const Blocks& b : blocks_)
        bytes += int64_t(b.ring.capacity() * sizeof(PlotSummary));
    return bytes;
}

} // namespace quorvel
