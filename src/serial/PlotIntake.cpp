/*
 * Moves received bytes from the traffic thread to a parser thread that feeds the plot store.
 * received() appends under the inbox lock, run() swaps the whole inbox out and parses it with only
 * the store lock held, and drain() waits for the parser to go idle. The epoch lets reset()
 * invalidate a batch that run() has already taken.
 */
#include "serial/PlotIntake.h"

#include <cstring>

namespace quorvel {

PlotIntake::PlotIntake(int64_t pointsPerSeries, PlotForm form, size_t inboxBytes)
    : store_(pointsPerSeries, form), inboxLimit_(inboxBytes), thread_([this] { run(); }) {}

PlotIntake::~PlotIntake() {
    detachFromTraffic();
    {
        std::lock_guard lock(inboxMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PlotIntake::received(const char* data, int64_t n, int64_t arrivalMs) {
    bool wake = false;
    {
        std::lock_guard lock(inboxMutex_);
        // The sum may reach the limit exactly; a chunk that would pass it is dropped whole, never
        // split.
        if (inbox_.size() + size_t(n) > inboxLimit_) {
            dropped_.fetch_add(n, std::memory_order_relaxed);
            return;
        }
        // A busy parser needs no wake: it tests chunks_ again under this lock before it sleeps.
        wake = chunks_.empty() && !busy_;
        inbox_.insert(inbox_.end(), data, data + n);
        // The end is cumulative: chunks of 100 and 50 bytes store 100 and 150, so the second
        // covers bytes 100 to 149.
        chunks_.push_back({inbox_.size(), arrivalMs});
    }
    if (wake)
        wake_.notify_one();
}

void PlotIntake::reset(PlotForm form, int64_t pointsPerSeries) {
    std::lock_guard inbox(inboxMutex_);
    inbox_.clear();
    chunks_.clear();
    // Taken while the inbox lock is held; run() never holds both locks at once, so the two cannot
    // deadlock.
    std::lock_guard store(storeMutex_);
    epoch_.fetch_add(1, std::memory_order_relaxed);
    store_.setPointsPerSeries(pointsPerSeries);
    store_.reset(form);
    generation_.fetch_add(1, std::memory_order_release);
}

void PlotIntake::drain() {
    std::unique_lock lock(inboxMutex_);
    drained_.wait(lock, [this] { return chunks_.empty() && !busy_; });
}

void PlotIntake::run() {
    std::vector<char> bytes;
    std::vector<Chunk> chunks;
    std::unique_lock lock(inboxMutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !chunks_.empty(); });
        if (stop_)
            return;
        bytes.swap(inbox_);
        chunks.swap(chunks_);
        const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
        busy_ = true;
        lock.unlock();
        size_t from = 0;
        for (const Chunk& c : chunks) {
            std::lock_guard store(storeMutex_);
            // Bytes taken before a reset never reach the reset store: reset()
            // bumps the epoch under this lock.
            if (epoch != epoch_.load(std::memory_order_relaxed))
                break;
            store_.feed(bytes.data() + from, c.end - from, c.arrivalMs);
            from = c.end;
            generation_.fetch_add(1, std::memory_order_release);
        }
        bytes.clear();
        chunks.clear();
        lock.lock();
        busy_ = false;
        if (chunks_.empty())
            drained_.notify_all();
    }
}

} // namespace quorvel
