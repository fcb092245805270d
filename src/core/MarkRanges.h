#pragma once
// The red ranges of the receive display: sorted, disjoint, non-adjacent
// half-open ranges of text positions. Memory follows the number of ranges.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

struct MarkRange {
    int64_t start;
    int64_t end; // exclusive
    bool operator==(const MarkRange&) const = default;
};

class MarkRanges {
public:
    bool empty() const { return ranges_.empty(); }
    size_t size() const { return ranges_.size(); }
    const std::vector<MarkRange>& ranges() const { return ranges_; }
    void clear() {
        ranges_.clear();
        ranges_.shrink_to_fit();
    }

    // Adds [start, end); cheapest when starts come in rising order, which is
    // how a search finds them.
    void add(int64_t start, int64_t end);

    // The union of both.
    static MarkRanges unite(const MarkRanges& a, const MarkRanges& b);

    bool contains(int64_t pos) const;
    // Index of the first range that ends after pos (size() when none).
    size_t firstEndingAfter(int64_t pos) const;

    bool operator==(const MarkRanges&) const = default;

private:
    std::vector<MarkRange> ranges_;
};

} // namespace quorvel
