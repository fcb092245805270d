/*
 * Stores style changes as packed words and tells which style holds at a position. add() turns the
 * style into a table index and appends a run; styleAt() finds the run and goes back through the
 * same table, so an index must keep its meaning while runs use it.
 */
#include "core/StyleRuns.h"

#include <algorithm>

namespace quorvel {

namespace {
uint64_t quickHash(const TextStyle& s) {
    const uint64_t v =
        uint64_t(s.foreground.bits()) << 32 ^ uint64_t(s.background.bits()) << 2 ^ uint64_t(s.bold) ^ uint64_t(s.sent) << 1;
    return v * 0x9E3779B97F4A7C15ull >> 40;
}
} // namespace

size_t StyleRuns::Key::operator()(const TextStyle& s) const {
    return size_t(quickHash(s));
}

uint32_t StyleRuns::indexOf(const TextStyle& style) {
    if (styles_.empty()) {
        styles_.push_back(TextStyle{});
        index_.emplace(TextStyle{}, 0);
    }
    // A log repeats a handful of styles: a small direct-mapped cache answers
    // most lookups with one comparison.
    uint32_t& cached = recent_[quickHash(style) & (recent_.size() - 1)];
    // The slot may hold another style with the same low hash bits, so the full comparison decides.
    // A fresh slot holds 0, the default style.
    if (styles_[cached] == style)
        return cached;
    uint32_t i = 0;
    const auto it = index_.find(style);
    if (it != index_.end()) {
        i = it->second;
    } else if (styles_.size() <= kIndexMask) {
        i = uint32_t(styles_.size());
        styles_.push_back(style);
        index_.emplace(style, i);
    }
    cached = i;
    return i;
}

void StyleRuns::add(int64_t start, const TextStyle& style) {
    start = std::clamp<int64_t>(start, 0, kMaxPosition);
    const uint32_t i = indexOf(style);
    if (!runs_.empty()) {
        const int64_t lastStart = startOf(runs_.back());
        if (start <= lastStart) {
            runs_.pop_back();
            start = lastStart;
        }
    }
    // Read after the pop, since the run before may already have the new style: in an empty object,
    // red at 10 and then the default at 10 leave no run.
    const uint32_t inForce = runs_.empty() ? 0 : uint32_t(runs_.back() & kIndexMask);
    if (i == inForce)
        return;
    runs_.push_back(uint64_t(start) << kIndexBits | i);
}

size_t StyleRuns::runAt(int64_t pos) const {
    // The number of runs starting at or before pos, less one.
    size_t low = 0, high = runs_.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (startOf(runs_[mid]) <= pos)
            low = mid + 1;
        else
            high = mid;
    }
    // With runs at 0 and 10, position 5 ends with low at 1 and gives run 0.
    return low == 0 ? npos : low - 1;
}

TextStyle StyleRuns::styleAt(int64_t pos) const {
    const size_t i = runAt(pos);
    return i == npos ? TextStyle{} : styles_[runs_[i] & kIndexMask];
}

void StyleRuns::clear() {
    runs_.clear();
    styles_.clear();
    styles_.shrink_to_fit();
    index_.clear();
    // indexOf() reads styles_ through these slots unchecked, so an old index would reach past the
    // emptied table.
    recent_.fill(0);
}

int64_t StyleRuns::memoryBytes() const {
    return runs_.memoryBytes() +
           int64_t(styles_.capacity() * sizeof(TextStyle) + index_.bucket_count() * sizeof(void*) +
                   index_.size() * (sizeof(TextStyle) + 4 + 2 * sizeof(void*)));
}

} // namespace quorvel
