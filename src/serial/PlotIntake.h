#pragma once
// PlotIntake: a traffic sink that feeds the plot's store on a thread of its
// own, so the receive path pays for a copy of the bytes and nothing more.
//
// Principles of operation
// - received() appends the chunk and its arrival time to an inbox under a
//   short lock and wakes the parser thread if it sleeps. The inbox holds at
//   most kInboxBytes; a chunk that does not fit is dropped and counted
//   (droppedBytes), so a flood faster than the parser costs bounded memory
//   and never holds the window thread back.
// - The parser thread takes the whole inbox at once and feeds the store one
//   chunk at a time, each under the store's lock, so a reader waits at most
//   one chunk's parse.
// - Readers (the plot window's paint, legend and export) work on the store
//   inside withStore(), under the same lock. generation() tells a reader
//   cheaply whether anything changed.
// - reset() drops the store's data and what waits in the inbox, and starts
//   reading in the new form. The destructor stops the thread (one flag, one
//   wake, one join).
// Constructing throws std::system_error when the thread cannot start.

#include "core/PlotStore.h"
#include "serial/Traffic.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class PlotIntake : public TrafficSink {
public:
    static constexpr size_t kInboxBytes = 64 << 20;

    explicit PlotIntake(int64_t pointsPerSeries = PlotStore::kDefaultPoints, PlotForm form = {},
                        size_t inboxBytes = kInboxBytes);
    ~PlotIntake() override;

    void received(const char* data, int64_t n, int64_t arrivalMs) override;
    // Leaves the traffic it was added to, if that still exists.
    void leaveTraffic() { detachFromTraffic(); }

    // Runs f(const PlotStore&) under the store's lock and returns its result.
    template <class F> auto withStore(F&& f) const {
        std::lock_guard lock(storeMutex_);
        return f(static_cast<const PlotStore&>(store_));
    }
    void reset(PlotForm form, int64_t pointsPerSeries);
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    int64_t droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }
    // Returns once everything handed in so far is in the store.
    void drain();

private:
    struct Chunk {
        size_t end; // in the inbox's bytes
        int64_t arrivalMs;
    };
    void run();

    mutable std::mutex storeMutex_;
    PlotStore store_;

    std::mutex inboxMutex_;
    std::condition_variable wake_;    // the parser: work or stop
    std::condition_variable drained_; // drain(): the parser went idle
    const size_t inboxLimit_;
    std::vector<char> inbox_;
    std::vector<Chunk> chunks_;
    bool stop_ = false;
    bool busy_ = false;              // the parser holds a taken inbox
    std::atomic<uint64_t> epoch_{0}; // bumped by reset(): a taken inbox of an older one is dropped
    std::atomic<uint64_t> generation_{0};
    std::atomic<int64_t> dropped_{0};
    std::thread thread_;
};

} // namespace quorvel
