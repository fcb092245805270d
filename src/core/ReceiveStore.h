#pragma once
// Append-only byte storage in fixed-size chunks: appending never moves what
// is stored (no copy of the whole on growth), random access is O(1), and
// memory stays the stored bytes plus less than one chunk. Chunks are one
// huge page each where the system offers them: a flood then costs one page
// fault per 2 MiB instead of one per 4 KiB.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorvel {

class ReceiveStore {
public:
    static constexpr int kChunkBits = 21;
    static constexpr int64_t kChunkSize = int64_t(1) << kChunkBits;

    int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
        tail_ = tailEnd_ = nullptr;
    }

    uint8_t at(int64_t i) const {
        return uint8_t(chunks_[size_t(i >> kChunkBits)][size_t(i & (kChunkSize - 1))]);
    }
    uint8_t back() const { return size_ ? at(size_ - 1) : 0; }

    void push(char c) {
        if (tail_ == tailEnd_)
            grow();
        *tail_++ = c;
        ++size_;
    }

    void append(const char* p, int64_t n) {
        while (n > 0) {
            if (tail_ == tailEnd_)
                grow();
            const int64_t k = n < tailEnd_ - tail_ ? n : int64_t(tailEnd_ - tail_);
            std::memcpy(tail_, p, size_t(k));
            tail_ += k;
            size_ += k;
            p += k;
            n -= k;
        }
    }

    // Calls f(pointer, length) for the stored bytes [from, to), chunk by chunk.
    template <class F> void visit(int64_t from, int64_t to, F&& f) const {
        while (from < to) {
            const int64_t off = from & (kChunkSize - 1);
            const int64_t k = std::min(to - from, kChunkSize - off);
            f(chunks_[size_t(from >> kChunkBits)].get() + off, k);
            from += k;
        }
    }

    void copy(int64_t from, int64_t n, char* dst) const {
        visit(from, from + n, [&](const char* p, int64_t k) {
            std::memcpy(dst, p, size_t(k));
            dst += k;
        });
    }

    // Bytes held, chunk slack and chunk table included.
    int64_t memoryBytes() const {
        return int64_t(chunks_.size()) * kChunkSize + int64_t(chunks_.capacity() * sizeof(chunks_[0]));
    }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    using Chunk = std::unique_ptr<char[], Free>;

    void grow() {
        char* p = static_cast<char*>(std::aligned_alloc(size_t(kChunkSize), size_t(kChunkSize)));
        if (!p)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(p, size_t(kChunkSize), MADV_HUGEPAGE);
#endif
        chunks_.emplace_back(p);
        tail_ = chunks_.back().get();
        tailEnd_ = tail_ + kChunkSize;
    }

    std::vector<Chunk> chunks_;
    int64_t size_ = 0;
    char* tail_ = nullptr;
    char* tailEnd_ = nullptr;
};

} // namespace quorvel
