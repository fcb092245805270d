/*
 * A serial port that hears itself: write() fills a pipe and read() empties it. The outputs are
 * looped as well, so a change of RTS is reported as devCTS and one of DTR as devDSR. wait()
 * watches the pipe and eventFd_; setLines() and wake() leave their flags in atomics before they
 * signal it.
 */
#include "serial/LoopDevice.h"

#include "serial/FdIo.h"
#include "serial/TcpLink.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int kPipeSize = 1024 * 1024;

} // namespace

LoopDevice::~LoopDevice() {
    close();
}

int LoopDevice::open(const QString& path) {
    if (readFd_ >= 0)
        return EBUSY;
    if (!hasScheme(path, "loop"))
        return EINVAL;
    int fds[2];
    // Neither end blocks, so read() returns at once when empty and write() can do its waiting in
    // poll(), where a deadline and a cancel also count.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return errno;
    // Larger than the default 64 KiB where the system allows it; the default serves too.
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
    const int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // cancel_ is opened only if the eventfd was made; either error leads to the clean-up below,
    // and the members are set only once everything has succeeded.
    const int e = efd < 0 ? errno : cancel_.open();
    if (e) {
        if (efd >= 0)
            ::close(efd);
        ::close(fds[0]);
        ::close(fds[1]);
        return e;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    eventFd_ = efd;
    rts_ = dtr_ = toggle_ = false;
    configured_ = false;
    lineEvents_ = 0;
    woken_ = false;
    return 0;
}

void LoopDevice::close() {
    // Each descriptor is set to -1, so a second close() does nothing to them and the other methods
    // report EBADF.
    for (int* fd : {&readFd_, &writeFd_, &eventFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    cancel_.close();
}

int LoopDevice::configure(const LineRequest& r) {
    if (readFd_ < 0)
        return EBADF;
    // Checked before anything is changed, so a refused request leaves the lines as they were.
    if (r.dataBits < 5 || r.dataBits > 8 || r.speed <= 0)
        return EINVAL;
    const TRTSFlowControl mode = r.flow.ControlRTS;
    toggle_ = mode == rtsToggle;
    // The first configure after open() sets the lines silently, as configured_ is still false;
    // later ones announce what changed.
    setLines(mode == rtsEnable || mode == rtsHandshake, r.flow.ControlDTR != dtrDisable, configured_);
    configured_ = true;
    return 0;
}

void LoopDevice::setLines(bool rts, bool dtr, bool announce) {
    unsigned changed = 0;
    // exchange() returns the old state, so only a real change is reported.
    if (rts_.exchange(rts) != rts)
        changed |= devCTS;
    if (dtr_.exchange(dtr) != dtr)
        changed |= devDSR;
    if (changed && announce) {
        lineEvents_ |= changed;
        signalEventFd(eventFd_);
    }
}

WaitResult LoopDevice::wait(int timeoutMs) {
    if (readFd_ < 0)
        return {devGone, EBADF};
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
    WaitResult result;
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n >= 0)
            break;
        if (errno != EINTR)
            return {devGone, errno};
    }
    if (fds[1].revents & POLLIN) {
        // Drained before the flags are taken: a flag set after this comes with a signal of its own
        // and ends the next poll. The other way round, a wake-up could be lost.
        drainEventFd(eventFd_);
    }
    if (fds[0].revents & POLLIN)
        result.events |= devData;
    if (woken_.exchange(false))
        result.events |= devWake;
    result.events |= lineEvents_.exchange(0);
    return result;
}

void LoopDevice::wake() {
    if (eventFd_ < 0)
        return;
    woken_ = true;
    signalEventFd(eventFd_);
}

IoResult LoopDevice::read(char* buffer, std::size_t size) {
    if (readFd_ < 0)
        return {0, EBADF};
    return readAvailable(readFd_, buffer, size);
}

IoResult LoopDevice::write(const char* buffer, std::size_t size, Deadline deadline) {
    if (writeFd_ < 0)
        return {0, EBADF};
    // Read once, so RTS is dropped after the write exactly when it was raised before it, even if
    // configure() changes toggle_ meanwhile.
    const bool toggle = toggle_;
    if (toggle)
        setLines(true, dtr_);
    IoResult result;
    while (result.count < size) {
        if (cancel_.raised()) {
            result.error = ECANCELED;
            break;
        }
        const ssize_t n = ::write(writeFd_, buffer + result.count, size - result.count);
        if (n > 0) {
            result.count += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            result.error = errno;
            break;
        }
        // The pipe is full. Bytes already written stay in result.count when the deadline ends the
        // write.
        const int left = msUntil(deadline);
        if (left <= 0) {
            result.error = ETIMEDOUT;
            break;
        }
        // Waits until the reader makes room, a cancel comes or the time is up; the result is not
        // needed, as the next pass checks all three again.
        pollfd p[2] = {{writeFd_, POLLOUT, 0}, {cancel_.fd(), POLLIN, 0}};
        ::poll(p, 2, left);
    }
    if (toggle)
        setLines(false, dtr_);
    return result;
}

// Also ends a write that waits in poll(), which watches cancel_ too; it then returns ECANCELED
// with the count so far.
void LoopDevice::cancelWrite() {
    cancel_.raise();
}

int LoopDevice::purge(bool input, bool /*output*/) {
    if (readFd_ < 0)
        return EBADF;
    // Nothing waits on the way out: a write hands its bytes straight to the loop.
    if (input) {
        char sink[65536];
        // Reads until the pipe is empty, where the non-blocking read fails and ends the loop.
        while (::read(readFd_, sink, sizeof sink) > 0) {
        }
    }
    return 0;
}

ModemLines LoopDevice::modemLines() {
    return {rts_.load(), dtr_.load()};
}

} // namespace quorvel
