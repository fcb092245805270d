#include "serial/ShareStream.h"

#include "serial/FdIo.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvel {

namespace {

// Writes as much of data as the kernel takes now; sent grows by what went.
// Returns errno of a failure, 0 otherwise (a full buffer included). A short
// write means the buffer is full: asking again would only be told so (and a
// pty's write, even one that moves nothing, wakes the kernel's tty worker).
int writeSome(int fd, bool socket, const char* data, std::size_t size, std::size_t& sent) {
    while (sent < size) {
        const std::size_t asked = size - sent;
        const ssize_t n =
            socket ? ::send(fd, data + sent, asked, MSG_NOSIGNAL) : ::write(fd, data + sent, asked);
        if (n > 0) {
            sent += std::size_t(n);
            if (std::size_t(n) < asked)
                return 0;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        } else {
            return n < 0 ? errno : EPIPE;
        }
    }
    return 0;
}

} // namespace

ShareStream::ShareStream(int fd, bool ownsFd, QObject* parent)
    : QObject(parent), fd_(fd), ownsFd_(ownsFd), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, this, [this] { readSome(); });
    try {
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        told_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0 || told_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        // Told through an fd and atomics, not a queued call: the failure
        // crosses threads by nothing but what it says.
        failure_ = std::make_unique<QSocketNotifier>(told_, QSocketNotifier::Read);
        connect(failure_.get(), &QSocketNotifier::activated, this, [this] {
            drainEventFd(told_);
            if (failed_)
                end(writeError_);
        });
        writer_ = std::thread([this] { writerLoop(); });
    } catch (...) {
        readable_.setEnabled(false);
        failure_.reset();
        for (int own : {wake_, told_})
            if (own >= 0)
                ::close(own);
        if (ownsFd_)
            ::close(fd_);
        throw;
    }
}

ShareStream::~ShareStream() {
    stopWriter();
    readable_.setEnabled(false);
    failure_.reset();
    ::close(wake_);
    ::close(told_);
    if (ownsFd_)
        ::close(fd_);
}

bool ShareStream::put(const char* data, std::size_t size) {
    if (ended_ || size == 0 || failed_ || stopping_)
        return true; // after an end, or with the end on its way
    if (pending_ + size > kOutputLimit)
        return false;
    int error = 0;
    {
        std::lock_guard lock(mutex_);
        std::size_t sent = 0;
        // A socket takes what fits at once, and cheaply: with nothing waiting
        // before it, that needs no hand-over. Each write to a pty wakes the
        // kernel's worker, which the owner thread leaves to the writer.
        if (ownsFd_ && !writerBusy_ && !held_)
            error = writeSome(fd_, ownsFd_, data, size, sent);
        if (error == 0 && sent < size) {
            queue_.append(data + sent, size - sent);
            pending_ += size - sent;
            if (!std::exchange(writerBusy_, true))
                signalEventFd(wake_);
        }
    }
    if (error)
        end(error);
    return true;
}

void ShareStream::setReading(bool on) {
    if (!ended_)
        readable_.setEnabled(on);
}

void ShareStream::setHeld(bool held) {
    if (held_.exchange(held) && !held)
        signalEventFd(wake_);
}

void ShareStream::finish() {
    stopWriter();
    if (ended_)
        return;
    ended_ = true;
    readable_.setEnabled(false);
    failure_->setEnabled(false);
}

void ShareStream::stopWriter() {
    if (!writer_.joinable())
        return;
    stopping_ = true;
    signalEventFd(wake_);
    writer_.join();
}

void ShareStream::writerLoop() {
    std::string hand; // taken from queue_ at once, sent from at on
    std::size_t at = 0;
    bool hangUpSeen = false; // the last wait said the other side hung up
    bool hungUp = false;     // ... and nothing more went: a pty whose program is gone
    for (;;) {
        if (at == hand.size()) {
            hand.clear();
            at = 0;
            std::lock_guard lock(mutex_);
            if (!queue_.empty())
                hand.swap(queue_);
            else
                writerBusy_ = false;
        }
        if (stopping_)
            break;
        const bool wantOut = !held_ && !failed_ && !hungUp && at < hand.size();
        if (wantOut) {
            const std::size_t before = at;
            const int error = writeSome(fd_, ownsFd_, hand.data(), hand.size(), at);
            pending_ -= at - before;
            if (error) {
                writeError_ = error;
                failed_ = true;
                signalEventFd(told_);
                continue;
            }
            if (at == hand.size())
                continue;
            if (at == before && hangUpSeen) {
                hungUp = true; // the owner reads the end and stops this thread
                continue;
            }
        }
        pollfd p[2] = {{wake_, POLLIN, 0}, {fd_, POLLOUT, 0}};
        if (::poll(p, wantOut ? 2 : 1, -1) < 0)
            continue; // EINTR
        if (p[0].revents)
            drainEventFd(wake_);
        hangUpSeen = wantOut && (p[1].revents & (POLLHUP | POLLERR)) != 0;
    }
    // Stopping: a last pass, as far as the kernel takes it without waiting.
    if (held_ || failed_ || hungUp)
        return;
    if (writeSome(fd_, ownsFd_, hand.data(), hand.size(), at) != 0 || at < hand.size())
        return;
    std::lock_guard lock(mutex_);
    std::size_t sent = 0;
    writeSome(fd_, ownsFd_, queue_.data(), queue_.size(), sent);
}

void ShareStream::readSome() {
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    const ssize_t n = ::read(fd_, buffer.data(), std::size_t(buffer.size()));
    if (n > 0) {
        buffer.truncate(int(n));
        emit arrived(buffer);
    } else if (n == 0) {
        end(0);
    } else if (errno != EAGAIN && errno != EINTR) {
        end(errno); // a pty's master reads EIO once the program closed its side
    }
}

void ShareStream::end(int error) {
    if (ended_)
        return;
    ended_ = true;
    readable_.setEnabled(false);
    failure_->setEnabled(false);
    emit ended(error);
}

} // namespace quorvel
