#include "core/StyleRuns.h"

#include <algorithm>

namespace quorvel {

size_t StyleRuns::Key::operator()(const TextStyle& s) const {
    const uint64_t v = uint64_t(s.foreground.bits()) << 32 ^ uint64_t(s.background.bits()) << 1 ^ uint64_t(s.bold);
    return size_t(v * 0x9E3779B97F4A7C15ull >> 16);
}

uint32_t StyleRuns::indexOf(const TextStyle& style) {
    if (styles_.empty()) {
        styles_.push_back(TextStyle{});
        index_.emplace(TextStyle{}, 0);
    }
    // A log repeats a handful of styles: look at the recent ones first.
    for (uint32_t i : recent_)
        if (styles_[i] == style)
            return i;
    uint32_t i = 0;
    const auto it = index_.find(style);
    if (it != index_.end()) {
        i = it->second;
    } else if (styles_.size() <= kIndexMask) {
        i = uint32_t(styles_.size());
        styles_.push_back(style);
        index_.emplace(style, i);
    }
    recent_[nextRecent_++ % recent_.size()] = i;
    return i;
}

void StyleRuns::add(int64_t start, const TextStyle& style) {
    start = std::clamp<int64_t>(start, 0, kMaxPosition);
    const uint32_t i = indexOf(style);
    if (!runs_.empty()) {
        const int64_t lastStart = int64_t(runs_.back() >> kIndexBits);
        if (start <= lastStart) {
            runs_.pop_back();
            start = lastStart;
        }
    }
    const uint32_t inForce = runs_.empty() ? 0 : uint32_t(runs_.back() & kIndexMask);
    if (i == inForce)
        return;
    runs_.push_back(uint64_t(start) << kIndexBits | i);
}

size_t StyleRuns::runAt(int64_t pos) const {
    // First run starting after pos, then one back.
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                                     [](int64_t p, uint64_t r) { return p < int64_t(r >> kIndexBits); });
    return it == runs_.begin() ? npos : size_t(it - runs_.begin()) - 1;
}

TextStyle StyleRuns::styleAt(int64_t pos) const {
    const size_t i = runAt(pos);
    return i == npos ? TextStyle{} : styles_[runs_[i] & kIndexMask];
}

void StyleRuns::clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    styles_.clear();
    styles_.shrink_to_fit();
    index_.clear();
    recent_.fill(0);
}

int64_t StyleRuns::memoryBytes() const {
    return int64_t(runs_.capacity() * sizeof(uint64_t) + styles_.capacity() * sizeof(TextStyle) +
                   index_.bucket_count() * sizeof(void*) + index_.size() * (sizeof(TextStyle) + 4 + 2 * sizeof(void*)));
}

} // namespace quorvel
