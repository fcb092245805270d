#include "core/ReceiveStore.h"

#include "core/SpillFile.h"

#include <atomic>
#include <mutex>
#include <sys/mman.h>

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
    if (s.warned.exchange(true))
        return;
    ReceiveStore::SpillWarning warning;
    {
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

void ReceiveStore::clear() {
    for (const Chunk& c : chunks_) {
        if (c.mapped)
            SpillFile::unmapBlock(c.data, kChunkSize);
        else
            std::free(c.data);
    }
    chunks_.clear();
    chunks_.shrink_to_fit();
    file_.reset();
    spillFailed_ = false;
    anonymousChunks_ = mappedChunks_ = 0;
    size_ = 0;
    tail_ = tailEnd_ = nullptr;
}

char* ReceiveStore::mappedChunk() {
    if (spillFailed_)
        return nullptr;
    const SpillPolicy p = policy();
    if (anonymousChunks_ * kChunkSize < p.threshold)
        return nullptr;
    const std::string folder = p.folder.empty() ? defaultSpillFolder() : p.folder;
    std::string reason;
    if (!file_) {
        auto file = std::make_unique<SpillFile>();
        if (file->open(folder, reason))
            file_ = std::move(file);
    }
    char* block = file_ ? file_->mapBlock(kChunkSize, reason) : nullptr;
    if (!block) {
        // Memory from here on; the chunks already in the file stay there.
        spillFailed_ = true;
        warnOnce(folder, reason);
    }
    return block;
}

void ReceiveStore::grow() {
    if (chunks_.size() == chunks_.capacity()) // no throw after the chunk is taken
        chunks_.reserve(std::max<size_t>(64, chunks_.capacity() * 2));
    if (char* block = mappedChunk()) {
        chunks_.push_back({block, true});
        ++mappedChunks_;
    } else {
        char* p = static_cast<char*>(std::aligned_alloc(size_t(kChunkSize), size_t(kChunkSize)));
        if (!p)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(p, size_t(kChunkSize), MADV_HUGEPAGE);
#endif
        chunks_.push_back({p, false});
        ++anonymousChunks_;
    }
    tail_ = chunks_.back().data;
    tailEnd_ = tail_ + kChunkSize;
}

} // namespace quorvel
