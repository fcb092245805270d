/*
 * Supplies and gives back the chunks behind an append-only byte store, moving from memory to a
 * file as it grows. Whenever the tail chunk is full, grow() first settles a staging chunk into the
 * file, then lets useFile() decide whether the next chunk is the staging buffer or plain memory.
 * That buffer is held either by staging_ or by the last entry of chunks_, never by both, so it is
 * freed once. A failure of the file sets spillFailed_, which keeps the store in memory until
 * clear(). The default policy and the warning are shared by all stores under one mutex.
 */
#include "core/ReceiveStore.h"

#include "core/SpillFile.h"

#include <atomic>
#include <mutex>
#include <sys/mman.h>
#include <thread>

namespace quorvel {

namespace {

// The process-wide policy and warning; one mutex for reads and writes.
struct Shared {
    std::mutex lock;
    SpillPolicy policy;
    ReceiveStore::SpillWarning warning;
    std::atomic<bool> warned{false};
};

Shared& shared() {
    static Shared s;
    return s;
}

void warnOnce(const std::string& folder, const std::string& reason) {
    Shared& s = shared();
    // The exchange lets a single thread through, even when several stores fail at the same moment.
    if (s.warned.exchange(true))
        return;
    ReceiveStore::SpillWarning warning;
    {
        // The callback is copied under the lock and called after it is released, so it may itself
        // call setSpillWarning() without deadlock.
        std::lock_guard<std::mutex> hold(s.lock);
        warning = s.warning;
    }
    if (warning)
        warning(folder, reason);
}

} // namespace

void ReceiveStore::setDefaultSpillPolicy(SpillPolicy policy) {
    std::lock_guard<std::mutex> hold(shared().lock);
    shared().policy = std::move(policy);
}

SpillPolicy ReceiveStore::defaultSpillPolicy() {
    std::lock_guard<std::mutex> hold(shared().lock);
    return shared().policy;
}

void ReceiveStore::setSpillWarning(SpillWarning warning) {
    std::lock_guard<std::mutex> hold(shared().lock);
    shared().warning = std::move(warning);
}

void ReceiveStore::rearmSpillWarning() {
    shared().warned = false;
}

ReceiveStore::ReceiveStore() = default;

ReceiveStore::ReceiveStore(SpillPolicy policy) : hasPolicy_(true), policy_(std::move(policy)) {}

ReceiveStore::~ReceiveStore() {
    clear();
}

SpillPolicy ReceiveStore::policy() const {
    return hasPolicy_ ? policy_ : defaultSpillPolicy();
}

namespace {

char* memoryChunk() {
    // Aligning the chunk to its own size lets one huge page back it; the madvise call is only a
    // hint, so its result is not checked.
    char* p = static_cast<char*>(
        std::aligned_alloc(size_t(ReceiveStore::kChunkSize), size_t(ReceiveStore::kChunkSize)));
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, size_t(ReceiveStore::kChunkSize), MADV_HUGEPAGE);
#endif
    return p;
}

} // namespace

void ReceiveStore::clear() {
    std::vector<const char*> mapped;
    for (const Chunk& c : chunks_) {
        if (c.kind == Kind::Mapped)
            mapped.push_back(c.data);
        else
            std::free(c.data);
    }
    std::free(staging_);
    staging_ = nullptr;
    // Captures nothing and takes the blocks and the file by value, so the detached thread never
    // touches a store that may be gone by then.
    auto release = [](std::vector<const char*> blocks, std::unique_ptr<SpillFile> file) {
        for (const char* block : blocks)
            SpillFile::unmapBlock(block, kChunkSize);
        file.reset();
    };
    // Closing the file drops its page cache, about a second per few GB: a
    // big file is given back away from the window's thread.
    if (int64_t(mapped.size()) > kReleaseAtOnceChunks)
        std::thread(release, std::move(mapped), std::move(file_)).detach();
    else
        release(std::move(mapped), std::move(file_));
    chunks_.clear();
    chunks_.shrink_to_fit();
    spillFailed_ = false;
    memoryChunks_ = mappedChunks_ = 0;
    size_ = 0;
    // Two equal pointers make the next push() or append() call grow().
    tail_ = tailEnd_ = nullptr;
}

bool ReceiveStore::useFile() {
    if (spillFailed_)
        return false;
    if (!file_) {
        const SpillPolicy p = policy();
        // The threshold counts only until the file is open. At 256 MiB, 128 chunks of 2 MiB stay
        // in memory and the 129th is the first staging chunk.
        if (memoryChunks_ * kChunkSize < p.threshold)
            return false;
        folder_ = p.folder.empty() ? defaultSpillFolder() : p.folder;
        auto file = std::make_unique<SpillFile>();
        std::string reason;
        if (!file->open(folder_, reason)) {
            spillFailed_ = true;
            warnOnce(folder_, reason);
            return false;
        }
        file_ = std::move(file);
    }
    if (!staging_)
        staging_ = memoryChunk();
    return true;
}

void ReceiveStore::settleStaging() {
    Chunk& last = chunks_.back();
    std::string reason;
    // On success the entry points to the mapped copy and the buffer is reused, so a pointer that
    // visit() gave into this chunk must not be kept across an append. The mapping is read-only,
    // but writes go only through tail_, which grow() moves on before the next byte.
    if (const char* block = file_->appendBlock(last.data, kChunkSize, reason)) {
        staging_ = last.data; // filled again next
        last = {const_cast<char*>(block), Kind::Mapped};
        ++mappedChunks_;
        return;
    }
    // Memory from here on; the chunks already in the file stay there.
    last.kind = Kind::Memory;
    ++memoryChunks_;
    spillFailed_ = true;
    warnOnce(folder_, reason);
}

void ReceiveStore::grow() {
    if (chunks_.size() == chunks_.capacity()) // no throw after a chunk is taken
        chunks_.reserve(std::max<size_t>(64, chunks_.capacity() * 2));
    if (!chunks_.empty() && chunks_.back().kind == Kind::Staging)
        settleStaging();
    if (useFile()) {
        chunks_.push_back({staging_, Kind::Staging});
        staging_ = nullptr;
    } else {
        // If this allocation throws, tail_ still equals tailEnd_, so the stored bytes stay intact
        // and the next append tries again.
        chunks_.push_back({memoryChunk(), Kind::Memory});
        ++memoryChunks_;
    }
    tail_ = chunks_.back().data;
    tailEnd_ = tail_ + kChunkSize;
}

} // namespace quorvel
