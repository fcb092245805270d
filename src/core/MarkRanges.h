#pragma once
// The red ranges of the receive display: sorted, disjoint, non-adjacent
// half-open ranges of text positions. Memory follows the number of ranges.
//
// Ranges are kept in fixed-size chunks that are shared between copies and
// never change once full: adding at the end never moves what is there (no
// copy of millions of ranges when a vector would grow), and a copy costs one
// pointer per chunk, so a marking in steps can show what it found so far at
// any step. Only the last chunk is ever written; a copy that shares it gets a
// chunk of its own first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

struct MarkRange {
    int64_t start;
    int64_t end; // exclusive
    bool operator==(const MarkRange&) const = default;
};

class MarkRanges {
public:
    static constexpr size_t kChunkRanges = 4096;

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const MarkRange& operator[](size_t i) const { return (*chunks_[i / kChunkRanges])[i % kChunkRanges]; }
    const MarkRange& front() const { return (*this)[0]; }
    const MarkRange& back() const { return chunks_.back()->back(); }
    // All ranges in one vector (tests, small sets).
    std::vector<MarkRange> toVector() const;
    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    // Adds [start, end); O(1) when it starts at or after the last range's
    // start, which is how a search finds them; else a union over all.
    void add(int64_t start, int64_t end);

    // The union of both.
    static MarkRanges unite(const MarkRanges& a, const MarkRanges& b);

    bool contains(int64_t pos) const;
    // Index of the first range that ends after pos (size() when none).
    size_t firstEndingAfter(int64_t pos) const;

    bool operator==(const MarkRanges& other) const;

private:
    using Chunk = std::vector<MarkRange>;
    void push(const MarkRange& r);
    Chunk& lastChunkToWrite();

    std::vector<std::shared_ptr<Chunk>> chunks_; // all full but the last
    size_t size_ = 0;
};

} // namespace quorvel
