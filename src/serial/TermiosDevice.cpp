#include "serial/TermiosDevice.h"

#include "serial/FdIo.h"
#include "serial/TermiosConfig.h"
#include "serial/TermiosLineWaiter.h"

#include <QFile>

// Kernel headers only: glibc's <termios.h> has no termios2 and clashes with them.
#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace quorvel {

namespace {

// How often lines and error counters are looked at where the device has them.
constexpr int kLinePollMs = 25;

static_assert(sizeof(termios2) <= 64, "saved termios buffer too small");

// Arg: a pointer, or a long for the requests that take a number.
template <typename Arg> int ioctlRetry(int fd, unsigned long request, Arg arg) {
    for (;;) {
        if (::ioctl(fd, request, arg) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Errors by which a device says it has no such feature.
bool isUnsupported(int error) {
    return error == ENOTTY || error == EINVAL;
}

} // namespace

TermiosDevice::TermiosDevice(std::shared_ptr<TermiosLineIo> lineIo)
    : lineIo_(lineIo ? std::move(lineIo) : kernelLineIo()) {}

TermiosDevice::~TermiosDevice() {
    close();
}

int TermiosDevice::open(const QString& path) {
    if (fd_ >= 0)
        return EBUSY;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;

    auto fail = [&](int error) {
        ::close(fd);
        return error;
    };
    // TIOCEXCL keeps out other openers except root; the lock holds for root too.
    int lockResult;
    do {
        lockResult = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (lockResult < 0 && errno == EINTR);
    if (lockResult < 0)
        return fail(errno);
    termios2 t{};
    if (int e = ioctlRetry(fd, TCGETS2, &t))
        return fail(e);
    ioctlRetry(fd, TIOCEXCL, 0L);
    const int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wfd < 0)
        return fail(errno);
    if (int e = cancel_.open()) {
        ::close(wfd);
        return fail(e);
    }

    fd_ = fd;
    wakeFd_ = wfd;
    locked_ = true;
    std::memcpy(savedTermios_.bytes, &t, sizeof t);
    saved_ = true;

    int bits = 0;
    hasModemLines_ = lineRequest(TIOCMGET, &bits) == 0;
    lastModem_ = hasModemLines_ ? bits : 0;
    int error = 0;
    hasCounters_ = readCounters(lastCounters_, error);
    pendingErrors_ = 0;
    // The counters are looked at anyway and catch more than the wait would.
    if (hasModemLines_ && !hasCounters_)
        lineWaiter_ = TermiosLineWaiter::start(fd_, wakeFd_, lineIo_);
    return 0;
}

int TermiosDevice::lineRequest(unsigned long request, void* arg) {
    int e;
    do {
        e = lineIo_->request(fd_, request, arg);
    } while (e == EINTR);
    return e;
}

bool TermiosDevice::waitsForLineChanges() const {
    return lineWaiter_ && lineWaiter_->waiting();
}

void TermiosDevice::close() {
    if (fd_ < 0)
        return;
    lineWaiter_.reset();
    // Pending output would make close() wait for the driver's drain time.
    ioctlRetry(fd_, TCFLSH, static_cast<long>(TCOFLUSH));
    if (saved_)
        ioctlRetry(fd_, TCSETS2, savedTermios_.bytes);
    ioctlRetry(fd_, TIOCNXCL, 0L);
    if (locked_)
        ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
    cancel_.close();
    locked_ = saved_ = false;
    hasModemLines_ = hasCounters_ = false;
}

int TermiosDevice::setQueueSizes(int inputSize, int outputSize) {
    // The tty layer sizes its own buffers; only nonsense is refused.
    if (inputSize < 0 || outputSize < 0)
        return EINVAL;
    return fd_ < 0 ? EBADF : 0;
}

int TermiosDevice::configure(const LineRequest& r) {
    if (fd_ < 0)
        return EBADF;
    if (int e = checkLineRequest(r))
        return e;
    termios2 found{};
    if (int e = ioctlRetry(fd_, TCGETS2, &found))
        return e;
    termios2 t{};
    buildTermios(r, found, t);

    {
        std::lock_guard lock(requestMutex_);
        request_ = {t.c_iflag,  t.c_oflag,    t.c_cflag,     t.c_lflag,      t.c_ispeed,
                    t.c_ospeed, t.c_cc[VMIN], t.c_cc[VTIME], t.c_cc[VSTART], t.c_cc[VSTOP]};
    }
    if (int e = ioctlRetry(fd_, TCSETS2, &t))
        return e;

    const bool rtsOn = r.flow.ControlRTS == rtsEnable || r.flow.ControlRTS == rtsHandshake;
    if (int e = setModemBits(TIOCM_RTS, rtsOn))
        return e;
    // There is no DTR handshake in the tty layer: the line is simply held on.
    if (int e = setModemBits(TIOCM_DTR, r.flow.ControlDTR != dtrDisable))
        return e;
    rtsMode_ = r.flow.ControlRTS;
    return 0;
}

int TermiosDevice::setTimeouts(const WriteTimeouts& timeouts) {
    // Reads never wait (VMIN = VTIME = 0); the write time-out is the caller's deadline.
    if (timeouts.perByteMs < 0 || timeouts.constantMs < 0)
        return EINVAL;
    return fd_ < 0 ? EBADF : 0;
}

int TermiosDevice::setModemBits(int bits, bool on) {
    if (!hasModemLines_)
        return 0;
    const int e = lineRequest(on ? TIOCMBIS : TIOCMBIC, &bits);
    return isUnsupported(e) ? 0 : e;
}

bool TermiosDevice::readCounters(Counters& out, int& error) {
    serial_icounter_struct c{};
    error = lineRequest(TIOCGICOUNT, &c);
    if (error)
        return false;
    out = {c.cts, c.dsr, c.frame, c.overrun, c.parity, c.brk, c.buf_overrun};
    return true;
}

WaitResult TermiosDevice::wait(int timeoutMs) {
    return waitFor(timeoutMs, POLLIN);
}

// A hang-up still ends the wait: poll reports it whatever was asked for.
WaitResult TermiosDevice::waitPastData(int timeoutMs) {
    return waitFor(timeoutMs, 0);
}

WaitResult TermiosDevice::waitFor(int timeoutMs, short dataEvents) {
    WaitResult result;
    if (fd_ < 0)
        return {devGone, EBADF};
    pollfd fds[2] = {{fd_, dataEvents, 0}, {wakeFd_, POLLIN, 0}};
    int timeout = timeoutMs;
    // Without a line waiter (or counters, which nothing announces) the lines are looked at.
    if ((hasModemLines_ && !waitsForLineChanges()) || hasCounters_)
        timeout = timeout < 0 ? kLinePollMs : std::min(timeout, kLinePollMs);
    int n;
    do {
        n = ::poll(fds, 2, timeout);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return {devGone, errno};

    if (fds[1].revents & POLLIN) {
        drainEventFd(wakeFd_);
        result.events |= devWake;
    }
    if (fds[0].revents & POLLIN)
        result.events |= devData;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        result.events |= devGone;
        result.error = EIO;
        return result;
    }
    if (const int e = lineWaiter_ ? lineWaiter_->error() : 0) {
        result.events |= devGone;
        result.error = e;
        return result;
    }

    const bool announced = lineWaiter_ && lineWaiter_->takeChange();
    unsigned lineEvents = 0;
    if (hasModemLines_) {
        int bits = 0;
        const int e = lineRequest(TIOCMGET, &bits);
        if (e && !isUnsupported(e)) {
            result.events |= devGone;
            result.error = e;
            return result;
        }
        // A refused look (no lines after all) is no change.
        if (!e) {
            if ((bits ^ lastModem_) & TIOCM_CTS)
                lineEvents |= devCTS;
            if ((bits ^ lastModem_) & TIOCM_DSR)
                lineEvents |= devDSR;
            lastModem_ = bits;
        }
    }
    if (hasCounters_) {
        Counters c;
        int e = 0;
        if (readCounters(c, e)) {
            // A change and its undoing between two looks still counts as a change.
            if (c.cts != lastCounters_.cts)
                lineEvents |= devCTS;
            if (c.dsr != lastCounters_.dsr)
                lineEvents |= devDSR;
            unsigned errors = 0;
            if (c.frame != lastCounters_.frame)
                errors |= ceFrame;
            if (c.overrun != lastCounters_.overrun)
                errors |= ceOverrun;
            if (c.brk != lastCounters_.brk)
                errors |= ceBreak;
            if (c.bufOverrun != lastCounters_.bufOverrun)
                errors |= ceRxOver;
            // Parity errors are not reported: parity checking is never on.
            lastCounters_ = c;
            if (errors) {
                pendingErrors_ |= errors;
                result.events |= devLineError;
            }
        } else if (!isUnsupported(e)) {
            result.events |= devGone;
            result.error = e;
        }
    }
    // The line waiter saw a change that has been undone since: which line is unknown.
    if (announced && !lineEvents)
        lineEvents = devCTS | devDSR;
    result.events |= lineEvents;
    return result;
}

void TermiosDevice::wake() {
    if (wakeFd_ < 0)
        return;
    signalEventFd(wakeFd_);
}

IoResult TermiosDevice::read(char* buffer, std::size_t size) {
    if (fd_ < 0)
        return {0, EBADF};
    return readAvailable(fd_, buffer, size);
}

int TermiosDevice::writeAll(const char* buffer, std::size_t size, Deadline deadline, std::size_t& written) {
    written = 0;
    while (written < size) {
        if (cancel_.raised())
            return ECANCELED;
        const ssize_t n = ::write(fd_, buffer + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        const int left = msUntil(deadline);
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {cancel_.fd(), POLLIN, 0}};
        const int r = ::poll(p, 2, left);
        if (r < 0 && errno != EINTR)
            return errno;
        if (p[1].revents & POLLIN)
            return ECANCELED;
        if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p[0].revents & POLLOUT))
            return EIO;
    }
    return 0;
}

int TermiosDevice::drainOutput(Deadline deadline) {
    // tcdrain() has no time limit; a stopped line must not hang the window.
    // The driver's queue empties before the UART's FIFO and shift register do;
    // where the driver tells (TIOCSERGETLSR), RTS waits for the last stop bit.
    for (;;) {
        int queued = 0;
        if (int e = ioctlRetry(fd_, TIOCOUTQ, &queued))
            return isUnsupported(e) ? 0 : e;
        if (queued <= 0) {
            unsigned status = 0;
            if (int e = lineRequest(TIOCSERGETLSR, &status))
                return isUnsupported(e) ? 0 : e;
            if (status & TIOCSER_TEMT)
                return 0;
        }
        if (cancel_.raised())
            return ECANCELED;
        if (msUntil(deadline) <= 0)
            return ETIMEDOUT;
        pollfd p{cancel_.fd(), POLLIN, 0};
        ::poll(&p, 1, 1);
    }
}

IoResult TermiosDevice::write(const char* buffer, std::size_t size, Deadline deadline) {
    if (fd_ < 0)
        return {0, EBADF};
    const bool toggle = rtsMode_ == rtsToggle;
    if (toggle)
        setModemBits(TIOCM_RTS, true);
    IoResult result;
    result.error = writeAll(buffer, size, deadline, result.count);
    if (toggle) {
        if (!result.error)
            result.error = drainOutput(deadline);
        setModemBits(TIOCM_RTS, false);
    }
    if (result.error == ETIMEDOUT)
        ioctlRetry(fd_, TCFLSH, static_cast<long>(TCOFLUSH));
    return result;
}

void TermiosDevice::cancelWrite() {
    cancel_.raise();
}

int TermiosDevice::purge(bool input, bool output) {
    if (fd_ < 0)
        return EBADF;
    if (!input && !output)
        return 0;
    const long which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ioctlRetry(fd_, TCFLSH, which);
}

ModemLines TermiosDevice::modemLines() {
    if (fd_ < 0 || !hasModemLines_)
        return {};
    int bits = 0;
    if (lineRequest(TIOCMGET, &bits))
        return {};
    return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0};
}

unsigned TermiosDevice::takeLineErrors() {
    return std::exchange(pendingErrors_, 0u);
}

TermiosRequest TermiosDevice::lastRequest() const {
    std::lock_guard lock(requestMutex_);
    return request_;
}

} // namespace quorvel
