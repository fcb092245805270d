#include "core/MarkRanges.h"

#include <algorithm>

namespace quorvel {

void MarkRanges::add(int64_t start, int64_t end) {
    if (start >= end)
        return;
    if (ranges_.empty() || start > ranges_.back().end) {
        ranges_.push_back({start, end});
        return;
    }
    if (start >= ranges_.back().start) {
        ranges_.back().end = std::max(ranges_.back().end, end);
        return;
    }
    MarkRanges one;
    one.ranges_.push_back({start, end});
    *this = unite(*this, one);
}

MarkRanges MarkRanges::unite(const MarkRanges& a, const MarkRanges& b) {
    MarkRanges out;
    out.ranges_.reserve(a.size() + b.size());
    auto i = a.ranges_.begin(), j = b.ranges_.begin();
    while (i != a.ranges_.end() || j != b.ranges_.end()) {
        const MarkRange& r =
            (j == b.ranges_.end() || (i != a.ranges_.end() && i->start <= j->start)) ? *i++ : *j++;
        if (!out.ranges_.empty() && r.start <= out.ranges_.back().end)
            out.ranges_.back().end = std::max(out.ranges_.back().end, r.end);
        else
            out.ranges_.push_back(r);
    }
    out.ranges_.shrink_to_fit();
    return out;
}

size_t MarkRanges::firstEndingAfter(int64_t pos) const {
    return size_t(std::upper_bound(ranges_.begin(), ranges_.end(), pos,
                                   [](int64_t p, const MarkRange& r) { return p < r.end; }) -
                  ranges_.begin());
}

bool MarkRanges::contains(int64_t pos) const {
    const size_t i = firstEndingAfter(pos);
    return i < ranges_.size() && ranges_[i].start <= pos;
}

} // namespace quorvel
