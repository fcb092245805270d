#pragma once
// Append-only byte storage in fixed-size chunks: appending never moves what
// is stored (no copy of the whole on growth), random access is O(1), and
// memory stays the stored bytes plus less than one chunk. Chunks are one
// huge page each where the system offers them: a flood then costs one page
// fault per 2 MiB instead of one per 4 KiB.
//
// Runs of any length: once the chunks in memory reach the spill threshold
// (256 MiB unless set), the store fills one more chunk in memory, over and
// over: each time it is full it goes to a nameless file in the cache folder
// (SpillFile) and is mapped back read-only. Appending stays a copy into the
// same huge page (no page fault per 4 KiB of a file mapping), the program's
// own memory stays bounded, and the page cache holds the rest. When that
// folder cannot be used or its disk is full, the store goes on in memory
// until it is emptied, and the spill warning (set by the window) is called
// once per program run with the folder and the reason. Nothing is lost either
// way. clear() hands a big file and its mappings to a short-lived thread
// that gives them back, since dropping gigabytes of page cache takes a while.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace quorvel {

class SpillFile;

struct SpillPolicy {
    // Bytes kept in memory before new chunks come from the file.
    int64_t threshold = int64_t(256) << 20;
    // Empty: defaultSpillFolder(), looked up when the file is opened.
    std::string folder;
};

class ReceiveStore {
public:
    static constexpr int kChunkBits = 21;
    static constexpr int64_t kChunkSize = int64_t(1) << kChunkBits;
    // clear() gives back a file of up to this many chunks at once, a bigger
    // one on a thread of its own.
    static constexpr int64_t kReleaseAtOnceChunks = 64;

    // The policy of every store that has none of its own (process-wide).
    static void setDefaultSpillPolicy(SpillPolicy policy);
    static SpillPolicy defaultSpillPolicy();
    // Called, on the thread that appends, the first time per program run that
    // a store cannot use its folder; folder and reason (the system's words).
    using SpillWarning = std::function<void(const std::string& folder, const std::string& reason)>;
    static void setSpillWarning(SpillWarning warning);
    // Lets the next failure warn again (tests).
    static void rearmSpillWarning();

    ReceiveStore();
    explicit ReceiveStore(SpillPolicy policy);
    ~ReceiveStore();
    ReceiveStore(const ReceiveStore&) = delete;
    ReceiveStore& operator=(const ReceiveStore&) = delete;

    int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Frees every chunk and gives the file back (in the background).
    void clear();

    uint8_t at(int64_t i) const {
        return uint8_t(chunks_[size_t(i >> kChunkBits)].data[size_t(i & (kChunkSize - 1))]);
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
            f(chunks_[size_t(from >> kChunkBits)].data + off, k);
            from += k;
        }
    }

    void copy(int64_t from, int64_t n, char* dst) const {
        visit(from, from + n, [&](const char* p, int64_t k) {
            std::memcpy(dst, p, size_t(k));
            dst += k;
        });
    }

    // Bytes held, chunk slack and chunk table included, file-backed chunks too.
    int64_t memoryBytes() const {
        return int64_t(chunks_.size()) * kChunkSize + int64_t(chunks_.capacity() * sizeof(chunks_[0]));
    }
    // Of those, the bytes in the program's own memory (not the file's).
    int64_t anonymousBytes() const { return memoryBytes() - mappedChunks_ * kChunkSize; }
    // Full chunks in the file.
    int64_t mappedChunks() const { return mappedChunks_; }

private:
    enum class Kind : uint8_t {
        Memory,  // aligned_alloc, owned
        Staging, // the one chunk that is filled before it goes to the file
        Mapped,  // in the file, mapped read-only
    };
    struct Chunk {
        char* data;
        Kind kind;
    };

    // Adds a chunk: the staging chunk beyond the threshold, else (or when the
    // file fails) one in memory. Throws std::bad_alloc when memory runs out.
    void grow();
    // Writes the full staging chunk at the end to the file; keeps it in
    // memory if that fails.
    void settleStaging();
    bool useFile();
    SpillPolicy policy() const;

    std::vector<Chunk> chunks_;
    int64_t size_ = 0;
    char* tail_ = nullptr;
    char* tailEnd_ = nullptr;
    int64_t memoryChunks_ = 0;
    int64_t mappedChunks_ = 0;
    bool hasPolicy_ = false;
    SpillPolicy policy_;
    std::string folder_;
    std::unique_ptr<SpillFile> file_;
    char* staging_ = nullptr;  // owned while not in chunks_
    bool spillFailed_ = false; // until clear(): no second try per fill
};

} // namespace quorvel
