#include "serial/SocketDevice.h"

#include "serial/BackgroundWork.h"
#include "serial/ConnectionEnds.h"
#include "serial/FdIo.h"
#include "serial/TcpLink.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Owned by the connect job, so a job left behind at the deadline cleans up itself.
struct ConnectJob {
    HostPort where;
    Deadline deadline;
    int fd = -1;
    int error = ETIMEDOUT;
    ~ConnectJob() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

SocketDevice::SocketDevice(std::chrono::milliseconds connectTimeout) : connectTimeout_(connectTimeout) {}

SocketDevice::~SocketDevice() {
    close();
}

int SocketDevice::open(const QString& path) {
    if (fd_ >= 0)
        return EBUSY;
    auto job = std::make_shared<ConnectJob>();
    if (!parsePortUrl(path, "socket", job->where))
        return EINVAL;
    job->deadline = std::chrono::steady_clock::now() + connectTimeout_;
    const int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wfd < 0)
        return errno;
    const bool finished = runInBackground([job] { job->error = connectTcp(job->where, job->deadline, job->fd); },
                                          job->deadline);
    if (!finished || job->error) {
        ::close(wfd);
        return finished ? job->error : ETIMEDOUT;
    }
    if (int e = cancel_.open()) {
        ::close(wfd);
        return e;
    }
    fd_ = std::exchange(job->fd, -1);
    wakeFd_ = wfd;
    // Asked now: a reset socket has no peer any more.
    peer_ = {};
    peerOf(fd_, peer_);
    woken_ = false;
    goneError_ = 0;
    return 0;
}

void SocketDevice::close() {
    if (fd_ >= 0)
        ::close(fd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
    cancel_.close();
}

int SocketDevice::configure(const LineRequest& r) {
    if (fd_ < 0)
        return EBADF;
    return r.dataBits < 5 || r.dataBits > 8 || r.speed <= 0 ? EINVAL : 0;
}

WaitResult SocketDevice::wait(int timeoutMs) {
    if (fd_ < 0)
        return {devGone, EBADF};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n >= 0)
            break;
        if (errno != EINTR)
            return {devGone, errno};
    }
    WaitResult result;
    if (fds[1].revents & POLLIN) {
        drainEventFd(wakeFd_);
    }
    if (woken_.exchange(false))
        result.events |= devWake;
    // A closed or failed connection reads as readable; read() tells which.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        result.events |= devData;
    return result;
}

void SocketDevice::wake() {
    if (wakeFd_ < 0)
        return;
    woken_ = true;
    signalEventFd(wakeFd_);
}

IoResult SocketDevice::read(char* buffer, std::size_t size) {
    if (fd_ < 0)
        return {0, EBADF};
    if (const int e = goneError_.load())
        return {0, e};
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return {static_cast<std::size_t>(n), 0};
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return {0, 0};
        return {0, lost(n)};
    }
}

int SocketDevice::lost(ssize_t n) {
    const int e = connectionLost(fd_, static_cast<long>(n), peer_);
    int none = 0;
    goneError_.compare_exchange_strong(none, e);
    return goneError_.load();
}

IoResult SocketDevice::write(const char* buffer, std::size_t size, Deadline deadline) {
    if (fd_ < 0)
        return {0, EBADF};
    if (cancel_.raised())
        return {0, ECANCELED};
    IoResult result;
    result.error = sendAll(fd_, buffer, size, deadline, result.count, cancel_.fd());
    return result;
}

void SocketDevice::cancelWrite() {
    cancel_.raise();
}

int SocketDevice::purge(bool input, bool /*output*/) {
    if (fd_ < 0)
        return EBADF;
    // What has arrived is dropped; what was sent is on its way already. Only
    // what had arrived when the purge began: a peer that floods would keep
    // this (the window's) thread reading for as long as it sends.
    if (input) {
        int queued = 0;
        if (::ioctl(fd_, FIONREAD, &queued) != 0)
            return errno;
        char sink[65536];
        for (std::size_t left = static_cast<std::size_t>(std::max(queued, 0)); left > 0;) {
            const ssize_t n = ::recv(fd_, sink, std::min(left, sizeof sink), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                lost(n); // the socket's error is gone once read: keep it for read()
            if (n <= 0)
                break;
            left -= static_cast<std::size_t>(n);
        }
    }
    return 0;
}

} // namespace quorvel
