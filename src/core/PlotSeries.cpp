#include "core/PlotSeries.h"

#include <algorithm>

namespace quorvel {

PlotSeries::PlotSeries(int64_t capacity) : capacity_(std::max<int64_t>(capacity, 1)) {
    // A block's slot is reused only once the block has left the ring: the
    // kept points span at most capacity / span + 2 blocks.
    small_.span = kSmall;
    small_.ring.resize(size_t(capacity_ / kSmall + 2));
    large_.span = kLarge;
    large_.ring.resize(size_t(capacity_ / kLarge + 2));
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
    for (Blocks* b : {&small_, &large_}) {
        PlotSummary& s = b->at(pushed_ / b->span);
        if (pushed_ % b->span == 0)
            s = PlotSummary{};
        s.add(p.value);
    }
    ++pushed_;
}

void PlotSeries::clear() {
    points_.clear();
    start_ = size_ = pushed_ = 0;
}

int64_t PlotSeries::lowerBound(double x, PlotX kind) const {
    int64_t lo = 0, hi = size_;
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
        if (i % kLarge == 0 && i + kLarge <= end) {
            s.add(large_.at(i / kLarge));
            i += kLarge;
        } else if (i % kSmall == 0 && i + kSmall <= end) {
            s.add(small_.at(i / kSmall));
            i += kSmall;
        } else {
            s.add(at(i - base).value);
            ++i;
        }
    }
    return s;
}

int64_t PlotSeries::memoryBytes() const {
    return int64_t(points_.capacity() * sizeof(PlotPoint) +
                   (small_.ring.capacity() + large_.ring.capacity()) * sizeof(PlotSummary));
}

} // namespace quorvel
