#pragma once
// The colours of the receive display's text: runs of positions sharing a
// style, each from its start to the next run's start (the last to the end of
// the text). Text before the first run has the default style.
//
// Memory follows the number of style changes, not the text: a run is one
// 64-bit word (start in the upper 40 bits, up to 2^40 positions; style index
// in the lower 24) in blocks of 32 KiB that never move, and every distinct
// style is kept once in a table. Adding
// runs in rising order costs O(1) amortised; looking one up is a binary
// search. No call fails except by running out of memory; a style past the
// 2^24th distinct one is shown in the default style.

#include "core/TextStyle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorvel {

class StyleRuns {
public:
    struct Run {
        int64_t start;
        TextStyle style;
        bool operator==(const Run&) const = default;
    };
    static constexpr size_t npos = size_t(-1);
    static constexpr int64_t kMaxPosition = (int64_t(1) << 40) - 1;

    // The text from `start` on has `style`. A start before the last run's is
    // raised to it; a start equal to it replaces that run; a style equal to
    // the one in force adds nothing.
    void add(int64_t start, const TextStyle& style);

    bool empty() const { return runs_.empty(); }
    size_t size() const { return runs_.size(); }
    Run run(size_t i) const { return {startOf(runs_[i]), styles_[runs_[i] & kIndexMask]}; }
    // Index of the run in force at pos, npos before the first run.
    size_t runAt(int64_t pos) const;
    TextStyle styleAt(int64_t pos) const;

    void clear();
    // Heap bytes held (runs and style table, hash table estimated).
    int64_t memoryBytes() const;

private:
    static constexpr int kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
    uint32_t indexOf(const TextStyle& style);
    static int64_t startOf(uint64_t run) { return int64_t(run >> kIndexBits); }

    // Append-only words in fixed blocks: growing never copies what is held,
    // and the slack is less than one block.
    class Words {
    public:
        static constexpr int kBlockBits = 12;
        static constexpr size_t kBlock = size_t(1) << kBlockBits;
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        uint64_t operator[](size_t i) const { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
        uint64_t back() const { return (*this)[size_ - 1]; }
        void push_back(uint64_t w) {
            if (size_ == blocks_.size() * kBlock)
                blocks_.emplace_back(new uint64_t[kBlock]);
            blocks_[size_ >> kBlockBits][size_ & (kBlock - 1)] = w;
            ++size_;
        }
        void pop_back() { --size_; }
        void clear() {
            blocks_.clear();
            blocks_.shrink_to_fit();
            size_ = 0;
        }
        int64_t memoryBytes() const {
            return int64_t(blocks_.size() * kBlock * sizeof(uint64_t) + blocks_.capacity() * sizeof(void*));
        }

    private:
        std::vector<std::unique_ptr<uint64_t[]>> blocks_;
        size_t size_ = 0;
    };

    struct Key {
        size_t operator()(const TextStyle& s) const;
    };
    Words runs_;
    std::vector<TextStyle> styles_; // styles_[0] is the default
    std::unordered_map<TextStyle, uint32_t, Key> index_;
    std::array<uint32_t, 16> recent_{}; // indices into styles_, by quick hash
};

} // namespace quorvel
