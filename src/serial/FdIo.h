#pragma once
// The small descriptor steps every back-end takes: poking and emptying an
// eventfd that wakes a waiting thread, and a read that never blocks.

#include "serial/SerialDevice.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace quorvel {

// Wakes whoever polls fd (an eventfd); a full counter still wakes them.
inline void signalEventFd(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

// Takes the wake-ups seen so far, so the next poll waits again.
inline void drainEventFd(int fd) {
    uint64_t value;
    [[maybe_unused]] ssize_t ignored = ::read(fd, &value, sizeof value);
}

// What a non-blocking descriptor has: count 0 and error 0 when nothing waits.
inline IoResult readAvailable(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return {static_cast<std::size_t>(n), 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, 0};
        return {0, errno};
    }
}

} // namespace quorvel
