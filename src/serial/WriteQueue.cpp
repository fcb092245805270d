/*
 * Runs queued sends on one thread, in the order they were pushed. run() takes a job under the
 * lock, writes it unlocked through writeParts(), then stores a SendResult for takeResult(). ready_
 * announces results, and announced_ holds back further calls until a take finds the queue empty.
 * stop() joins the thread and drops unstarted jobs, but leaves finished results to be taken.
 */
#include "serial/WriteQueue.h"

#include <utility>

namespace quorvel {

Deadline writeDeadline(std::size_t count) {
    const WriteTimeouts t;
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(int64_t{t.perByteMs} * static_cast<int64_t>(count) + t.constantMs);
}

WriteQueue::~WriteQueue() {
    stop();
}

void WriteQueue::start(SerialDevice* device, ResultsReady ready, const PortThreadStart& startThread) {
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
        results_.clear();
        writing_ = false;
        announced_ = false;
    }
    // Must be false before the thread starts, or run() would return at once.
    stop_ = false;
    ready_ = std::move(ready);
    try {
        thread_ = startPortThread(startThread, [this, device] { run(device); });
    } catch (...) {
        // With no thread to take jobs, this lets waitIdle() return instead of blocking.
        stop_ = true;
        throw;
    }
}

void WriteQueue::push(QList<QByteArray> parts) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(parts));
    }
    changed_.notify_all();
}

void WriteQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_.load() || (jobs_.empty() && !writing_); });
}

std::optional<SendResult> WriteQueue::takeResult() {
    std::lock_guard lock(mutex_);
    if (results_.empty()) {
        // Take until nullopt: stopping after the last result leaves announced_ set, and the next
        // result would not call ready_.
        announced_ = false;
        return std::nullopt;
    }
    SendResult result = results_.front();
    results_.pop_front();
    return result;
}

std::size_t WriteQueue::resultsWaiting() {
    std::lock_guard lock(mutex_);
    return results_.size();
}

void WriteQueue::remindIfWaiting() {
    std::lock_guard lock(mutex_);
    if (!results_.empty())
        announceLocked();
    else
        announced_ = false;
}

void WriteQueue::announceLocked() {
    // The caller holds mutex_ while ready_ runs, so ready_ must not call takeResult() directly,
    // which takes the same lock.
    announced_ = true;
    if (ready_)
        ready_();
}

void WriteQueue::requestStop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread between testing its condition and going to sleep cannot
        // miss the notification.
        stop_ = true;
    }
    changed_.notify_all();
}

void WriteQueue::stop() {
    requestStop();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    jobs_.clear();
    writing_ = false;
}

SendResult WriteQueue::writeParts(SerialDevice* device, const QList<QByteArray>& parts) {
    SendResult result;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        if (stop_.load()) {
            result.cancelled = true;
            break;
        }
        const auto size = static_cast<std::size_t>(part.size());
        const IoResult r = device->write(part.constData(), size, writeDeadline(size));
        // Added before the error check: if 100 bytes went out and the next part fails after 20,
        // count is 120.
        result.count += static_cast<qint64>(r.count);
        if (r.error) {
            if (stop_.load())
                result.cancelled = true;
            else
                result.error = r.error;
            break;
        }
    }
    return result;
}

void WriteQueue::run(SerialDevice* device) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_.load() || !jobs_.empty(); });
        if (stop_.load())
            return; // what is still queued is settled by the owner
        const QList<QByteArray> parts = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the pop, so waitIdle() never sees an empty queue while this
        // job is unwritten.
        writing_ = true;
        lock.unlock();
        const SendResult result = writeParts(device, parts);
        lock.lock();
        writing_ = false;
        results_.push_back(result);
        changed_.notify_all();
        if (!announced_)
            announceLocked();
    }
}

} // namespace quorvel
