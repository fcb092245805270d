#pragma once
// Received bytes waiting to be read: filled by the watcher thread, emptied
// by the window thread. Bytes are kept in large chunks so that a flood costs
// one copy in and one copy out, and the total is bounded: the filler asks
// room() and takes no more from its source than fits.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvel {

class InputQueue {
public:
    explicit InputQueue(std::size_t limit, std::size_t chunkSize = 64 * 1024);

    // Keeps what fits under the limit and returns how many bytes that was.
    std::size_t append(const char* data, std::size_t size);
    // Moves up to size bytes, oldest first, into out; returns how many.
    std::size_t take(char* out, std::size_t size);
    std::size_t size() const { return total_.load(std::memory_order_acquire); }
    // How many bytes append() would keep now.
    std::size_t room() const;
    std::size_t limit() const { return limit_.load(std::memory_order_relaxed); }
    // A new bound; bytes beyond it stay until taken (room() is 0 meanwhile).
    void setLimit(std::size_t limit) { limit_.store(limit, std::memory_order_relaxed); }
    void clear();

private:
    std::atomic<std::size_t> limit_;
    const std::size_t chunkSize_;
    mutable std::mutex mutex_;
    std::deque<std::vector<char>> chunks_;
    std::size_t head_ = 0; // bytes already taken from the front chunk
    std::atomic<std::size_t> total_{0};
};

} // namespace quorvel
