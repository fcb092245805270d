/*
 * Pairs a flag with an eventfd under one mutex, so raise() cannot signal a descriptor number that
 * close() has just released.
 */
#include "serial/WriteCancel.h"

#include "serial/FdIo.h"
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

WriteCancel::~WriteCancel() {
    close();
}

int WriteCancel::open() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return errno;
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    raised_ = false;
    return 0;
}

void WriteCancel::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    raised_ = false;
}

void WriteCancel::raise() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return;
    // Set before the eventfd is signalled, so a writer woken by it already finds raised() true.
    raised_ = true;
    signalEventFd(fd_);
}

} // namespace quorvel
