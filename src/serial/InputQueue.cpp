/*
 * A bounded first-in, first-out byte store: a deque of chunks under a mutex, with head_ marking
 * how far take() has got in the front one. total_ repeats the number of bytes held as an atomic,
 * so size() and room() answer without the lock.
 */
#include "serial/InputQueue.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

InputQueue::InputQueue(std::size_t limit, std::size_t chunkSize)
    : limit_(limit), chunkSize_(std::max<std::size_t>(chunkSize, 1)) {}

std::size_t InputQueue::room() const {
    const std::size_t limit = limit_.load(std::memory_order_relaxed);
    // The inner min keeps the unsigned subtraction from wrapping after the limit was lowered:
    // limit 100 with 150 bytes held gives 0.
    return limit - std::min(limit, size());
}

std::size_t InputQueue::append(const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    const std::size_t total = total_.load(std::memory_order_relaxed);
    const std::size_t limit = limit_.load(std::memory_order_relaxed);
    const std::size_t accepted = std::min(size, limit - std::min(limit, total));
    std::size_t done = 0;
    while (done < accepted) {
        if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
            chunks_.emplace_back();
            // An append larger than chunkSize_ gets one chunk that holds all its remaining bytes.
            chunks_.back().reserve(std::max(chunkSize_, accepted - done));
        }
        auto& tail = chunks_.back();
        // Only spare capacity is filled, so a chunk never reallocates and moves its earlier bytes.
        const std::size_t n = std::min(accepted - done, tail.capacity() - tail.size());
        tail.insert(tail.end(), data + done, data + done + n);
        done += n;
    }
    total_.store(total + accepted, std::memory_order_release);
    return accepted;
}

std::size_t InputQueue::take(char* out, std::size_t size) {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < size && !chunks_.empty()) {
        auto& front = chunks_.front();
        const std::size_t n = std::min(size - done, front.size() - head_);
        std::memcpy(out + done, front.data() + head_, n);
        done += n;
        head_ += n;
        // A used-up chunk is freed and head_ starts again at 0 for the next.
        if (head_ == front.size()) {
            chunks_.pop_front();
            head_ = 0;
        }
    }
    total_.fetch_sub(done, std::memory_order_release);
    return done;
}

void InputQueue::clear() {
    std::lock_guard lock(mutex_);
    chunks_.clear();
    head_ = 0;
    total_.store(0, std::memory_order_release);
}

} // namespace quorvel
