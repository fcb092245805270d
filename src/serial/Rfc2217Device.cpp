#include "serial/Rfc2217Device.h"

#include "serial/BackgroundWork.h"
#include "serial/FdIo.h"
#include "serial/TcpLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

using rfc2217::Session;

// Data taken off the socket by the owner thread (waiting for answers) waits
// here for the watcher; beyond this the socket is left alone.
constexpr std::size_t kStashLimit = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kReceiveChunk = 64 * 1024;
// Written data goes out in pieces, so a FLOWCONTROL-SUSPEND takes hold soon.
constexpr std::size_t kSendChunk = 16 * 1024;
// How long a control message may wait for room on the way out.
constexpr std::chrono::seconds kControlSendTime{1};
// The owner thread's look at answers the watcher may have taken in.
constexpr int kAnswerPollMs = 10;

// Connect and negotiate; owned by the job, so one left behind at the
// deadline cleans up after itself.
struct OpenJob {
    HostPort where;
    Deadline deadline;
    int fd = -1;
    int error = ETIMEDOUT;
    Session session;
    std::string stash;

    ~OpenJob() {
        if (fd >= 0)
            ::close(fd);
    }

    void run() {
        error = connectTcp(where, deadline, fd);
        if (!error)
            error = negotiate();
    }

    int negotiate() {
        std::size_t sent = 0;
        const std::string greeting = session.start();
        if (int e = sendAll(fd, greeting.data(), greeting.size(), deadline, sent))
            return e;
        std::string buffer(kReceiveChunk, '\0');
        for (;;) {
            const std::string owed = session.takeOutgoing();
            if (int e = sendAll(fd, owed.data(), owed.size(), deadline, sent))
                return e;
            switch (session.negotiation()) {
            case Session::Negotiation::Ready: {
                const std::string masks = session.notificationMasks();
                return sendAll(fd, masks.data(), masks.size(), deadline, sent);
            }
            case Session::Negotiation::Refused:
                return EPROTONOSUPPORT;
            case Session::Negotiation::Pending:
                break;
            }
            const int left = msUntil(deadline);
            if (left <= 0)
                return ETIMEDOUT;
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, left);
            if (n < 0 && errno != EINTR)
                return errno;
            if (n <= 0)
                continue;
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got == 0)
                return connectionError(fd);
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return errno;
            }
            const std::size_t data = session.receive(buffer.data(), static_cast<std::size_t>(got));
            stash.append(buffer.data(), data);
        }
    }
};

// Whether data cut after `sent` bytes stops inside an escaped IAC pair.
bool cutInsideIac(const std::string& encoded, std::size_t sent) {
    const auto iacs = std::count(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(sent),
                                 static_cast<char>(telnet::IAC));
    return iacs % 2 != 0;
}

} // namespace

Rfc2217Device::Rfc2217Device(Rfc2217Timeouts timeouts) : timeouts_(timeouts) {}

Rfc2217Device::~Rfc2217Device() {
    close();
}

int Rfc2217Device::open(const QString& path) {
    if (fd_ >= 0)
        return EBUSY;
    auto job = std::make_shared<OpenJob>();
    if (!parsePortUrl(path, "rfc2217", job->where))
        return EINVAL;
    job->deadline = std::chrono::steady_clock::now() + timeouts_.connect;
    const int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd < 0)
        return errno;
    const bool finished = runInBackground([job] { job->run(); }, job->deadline);
    if (!finished || job->error) {
        ::close(efd);
        return finished ? job->error : ETIMEDOUT;
    }
    if (int e = cancel_.open()) {
        ::close(efd);
        return e;
    }
    std::lock_guard lock(mutex_);
    fd_ = std::exchange(job->fd, -1);
    eventFd_ = efd;
    session_ = std::move(job->session);
    // The present line state is read at open; changes before it are no news.
    session_.takeEvents();
    stash_ = std::move(job->stash);
    stashPos_ = 0;
    owed_.clear();
    goneError_ = 0;
    woken_ = false;
    return 0;
}

void Rfc2217Device::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    if (eventFd_ >= 0)
        ::close(eventFd_);
    fd_ = eventFd_ = -1;
    session_ = Session();
    stash_.clear();
    stashPos_ = 0;
    owed_.clear();
    goneError_ = 0;
    cancel_.close();
}

void Rfc2217Device::kick() {
    signalEventFd(eventFd_);
}

bool Rfc2217Device::pumpLocked(bool once) {
    if (goneError_)
        return false;
    char buffer[kReceiveChunk];
    const bool wasSuspended = session_.suspended();
    bool again = true;
    while (again && stash_.size() - stashPos_ < kStashLimit) {
        again = !once;
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            const std::size_t data = session_.receive(buffer, static_cast<std::size_t>(got));
            if (stashPos_ == stash_.size()) {
                stash_.clear();
                stashPos_ = 0;
            }
            stash_.append(buffer, data);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        goneError_ = got == 0 ? connectionError(fd_) : errno;
        break;
    }
    owed_ += session_.takeOutgoing();
    if (session_.suspended() != wasSuspended || goneError_)
        flowChanged_.notify_all();
    return goneError_ == 0;
}

unsigned Rfc2217Device::takePendingLocked() {
    unsigned events = session_.takeEvents();
    if (stashPos_ < stash_.size())
        events |= devData;
    if (goneError_)
        events |= devGone;
    return events;
}

WaitResult Rfc2217Device::wait(int timeoutMs) {
    if (fd_ < 0)
        return {devGone, EBADF};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        WaitResult result;
        {
            std::lock_guard lock(mutex_);
            // One piece at a time: read() takes the rest straight into its buffer.
            if (stashPos_ == stash_.size())
                pumpLocked(true);
            result.events = takePendingLocked();
            result.error = goneError_;
        }
        flushOwed();
        if (woken_.exchange(false))
            result.events |= devWake;
        if (result.events)
            return result;

        int timeout = -1;
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            timeout = std::max(0, timeoutMs - static_cast<int>(spent.count()));
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
            return {devGone, errno};
        if (n > 0 && (fds[1].revents & POLLIN)) {
            drainEventFd(eventFd_);
        }
        if (n == 0)
            return {};
    }
}

void Rfc2217Device::wake() {
    if (eventFd_ < 0)
        return;
    woken_ = true;
    kick();
}

IoResult Rfc2217Device::read(char* buffer, std::size_t size) {
    if (fd_ < 0)
        return {0, EBADF};
    IoResult result;
    {
        std::lock_guard lock(mutex_);
        const std::size_t stashed = std::min(size, stash_.size() - stashPos_);
        std::memcpy(buffer, stash_.data() + stashPos_, stashed);
        stashPos_ += stashed;
        result.count = stashed;
        const bool wasSuspended = session_.suspended();
        while (result.count < size && !goneError_) {
            const ssize_t got = ::recv(fd_, buffer + result.count, size - result.count, MSG_DONTWAIT);
            if (got > 0) {
                result.count += session_.receive(buffer + result.count, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            goneError_ = got == 0 ? connectionError(fd_) : errno;
        }
        owed_ += session_.takeOutgoing();
        if (session_.suspended() != wasSuspended || goneError_)
            flowChanged_.notify_all();
        if (result.count == 0 && goneError_)
            result.error = goneError_;
    }
    flushOwed();
    return result;
}

void Rfc2217Device::flushOwed() {
    std::unique_lock send(sendMutex_, std::try_to_lock);
    if (!send.owns_lock())
        return;
    std::size_t sent = 0;
    // Whatever does not fit now stays owed for the next sender.
    sendLocked({}, true, std::chrono::steady_clock::now(), sent);
}

int Rfc2217Device::sendLocked(const std::string& bytes, bool message, Deadline deadline, std::size_t& sent) {
    sent = 0;
    std::string owed;
    {
        std::lock_guard lock(mutex_);
        owed.swap(owed_);
    }
    if (!owed.empty()) {
        std::size_t done = 0;
        const int e = sendAll(fd_, owed.data(), owed.size(), deadline, done);
        if (e) {
            std::lock_guard lock(mutex_);
            owed_.insert(0, owed, done, std::string::npos);
            if (!bytes.empty() && message)
                owed_ += bytes; // sent after what is owed, never torn from it
            return e;
        }
    }
    if (bytes.empty())
        return 0;
    // Control messages are not cut short by a cancel; data is.
    const int e = sendAll(fd_, bytes.data(), bytes.size(), deadline, sent, message ? -1 : cancel_.fd());
    if ((e == ETIMEDOUT || e == ECANCELED) && sent < bytes.size()) {
        std::lock_guard lock(mutex_);
        if (message)
            owed_.insert(0, bytes, sent, std::string::npos);
        else if (cutInsideIac(bytes, sent))
            owed_.insert(0, 1, static_cast<char>(telnet::IAC));
    }
    return e;
}

int Rfc2217Device::sendControl(const std::string& bytes, Deadline deadline) {
    std::lock_guard send(sendMutex_);
    std::size_t sent = 0;
    const int e = sendLocked(bytes, true, deadline, sent);
    // A message left owed goes out with the next sender; it is not lost.
    return e == ETIMEDOUT ? 0 : e;
}

int Rfc2217Device::configure(const LineRequest& r) {
    if (fd_ < 0)
        return EBADF;
    if (r.dataBits < 5 || r.dataBits > 8 || r.speed <= 0)
        return EINVAL;
    const auto deadline = std::chrono::steady_clock::now() + timeouts_.answer;
    std::string messages;
    {
        std::lock_guard lock(mutex_);
        if (goneError_)
            return goneError_;
        messages = session_.beginConfigure(r);
    }
    rtsToggle_ = r.flow.ControlRTS == rtsToggle;
    int result = sendControl(messages, deadline);
    while (!result) {
        {
            std::lock_guard lock(mutex_);
            result = session_.configureResult();
            if (result != EINPROGRESS)
                break;
            const std::size_t before = stash_.size() - stashPos_;
            if (!pumpLocked(false)) {
                result = goneError_;
                break;
            }
            result = session_.configureResult();
            // The watcher must hear of what was taken in for it.
            if (stash_.size() - stashPos_ != before || session_.hasEvents())
                kick();
            if (result != EINPROGRESS)
                break;
            result = 0;
        }
        flushOwed();
        const int left = msUntil(deadline);
        if (left <= 0) {
            std::lock_guard lock(mutex_);
            result = session_.refused() ? EINVAL : ETIMEDOUT;
            break;
        }
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, std::min(left, kAnswerPollMs));
    }
    std::lock_guard lock(mutex_);
    session_.endConfigure();
    return result;
}

IoResult Rfc2217Device::write(const char* buffer, std::size_t size, Deadline deadline) {
    if (fd_ < 0)
        return {0, EBADF};
    std::lock_guard send(sendMutex_);
    const bool toggle = rtsToggle_;
    auto sendRts = [&](bool on, Deadline until) {
        const rfc2217::Message m = rfc2217::rtsMessage(on);
        {
            std::lock_guard lock(mutex_);
            session_.sentUnawaited(m);
        }
        std::size_t sent = 0;
        return sendLocked(rfc2217::encode(m), true, until, sent);
    };
    IoResult result;
    if (toggle)
        result.error = sendRts(true, deadline);
    std::string encoded;
    encoded.reserve(2 * kSendChunk);
    while (!result.error && result.count < size) {
        {
            // Held back while the server says so; the watcher or this loop hears the resume.
            std::unique_lock lock(mutex_);
            while (session_.suspended() && !goneError_ && !cancel_.raised() &&
                   std::chrono::steady_clock::now() < deadline) {
                pumpLocked(false);
                if (stashPos_ < stash_.size() || session_.hasEvents())
                    kick();
                if (!session_.suspended())
                    break;
                flowChanged_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                     std::chrono::milliseconds(kAnswerPollMs)));
            }
            if (goneError_) {
                result.error = goneError_;
                break;
            }
            if (cancel_.raised()) {
                result.error = ECANCELED;
                break;
            }
            if (session_.suspended()) {
                result.error = ETIMEDOUT;
                break;
            }
        }
        const std::size_t piece = std::min(kSendChunk, size - result.count);
        encoded.clear();
        telnet::escapeInto(encoded, buffer + result.count, piece);
        std::size_t sent = 0;
        result.error = sendLocked(encoded, false, deadline, sent);
        if (!result.error)
            result.count += piece;
    }
    if (toggle)
        sendRts(false, std::max(deadline, std::chrono::steady_clock::now() + kControlSendTime));
    return result;
}

void Rfc2217Device::cancelWrite() {
    cancel_.raise();
    // A write held back by the server waits on flowChanged_.
    { std::lock_guard lock(mutex_); }
    flowChanged_.notify_all();
}

int Rfc2217Device::purge(bool input, bool output) {
    if (fd_ < 0)
        return EBADF;
    const int e = sendControl(rfc2217::purgeMessage(input, output),
                              std::chrono::steady_clock::now() + kControlSendTime);
    if (input) {
        std::lock_guard lock(mutex_);
        // What has arrived so far is dropped; notifications in it still count.
        stash_.clear();
        stashPos_ = 0;
        pumpLocked(false);
        stash_.clear();
        stashPos_ = 0;
        if (session_.hasEvents())
            kick();
    }
    return e;
}

ModemLines Rfc2217Device::modemLines() {
    std::lock_guard lock(mutex_);
    return session_.modemLines();
}

unsigned Rfc2217Device::takeLineErrors() {
    std::lock_guard lock(mutex_);
    return session_.takeLineErrors();
}

} // namespace quorvel
