#pragma once
// The "stop writing" signal of one open device (SerialDevice::cancelWrite):
// a flag plus an eventfd that a write waiting for room polls beside its
// device. Once raised it stays raised (the eventfd is never drained), so every
// later write ends at once too, until close().
//
// open()/close() run on the owner thread while no write runs; raise() may
// run on any thread, also beside close().

#include <atomic>
#include <mutex>

namespace quorvel {

class WriteCancel {
public:
    WriteCancel() = default;
    ~WriteCancel();
    WriteCancel(const WriteCancel&) = delete;
    WriteCancel& operator=(const WriteCancel&) = delete;

    // Lowered and ready; errno from eventfd() on failure.
    int open();
    void close();
    // Does nothing while closed.
    void raise();
    bool raised() const { return raised_.load(); }
    // Readable (POLLIN) once raised; -1 while closed.
    int fd() const { return fd_; }

private:
    std::mutex mutex_; // raise() against close()
    int fd_ = -1;
    std::atomic<bool> raised_{false};
};

} // namespace quorvel
