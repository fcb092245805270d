/*
 * Runs the device's configure() calls one after another on a separate thread. request() puts its
 * request in the single slot next_ and wakes run(), which takes it, applies it and hands the error
 * to done_.
 */
#include "serial/LineConfigurer.h"

#include <utility>

namespace quorvel {

LineConfigurer::~LineConfigurer() {
    stop();
}

void LineConfigurer::start(SerialDevice* device, Done done, const PortThreadStart& startThread) {
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        next_.reset();
    }
    done_ = std::move(done);
    thread_ = startPortThread(startThread, [this, device] { run(device); });
}

void LineConfigurer::request(const LineRequest& request) {
    {
        std::lock_guard lock(mutex_);
        next_ = request;
    }
    changed_.notify_all();
}

void LineConfigurer::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        next_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void LineConfigurer::run(SerialDevice* device) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || next_.has_value(); });
        if (stop_)
            return;
        const LineRequest request = *std::exchange(next_, std::nullopt);
        // Unlocked during the configure, so request() can store a newer request meanwhile.
        lock.unlock();
        const int error = device->configure(request);
        lock.lock();
        // Called with mutex_ held, so done_ must not call request() or stop(). After a stop the
        // outcome is dropped.
        if (!stop_ && done_)
            done_(error);
    }
}

} // namespace quorvel
