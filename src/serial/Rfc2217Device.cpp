/*
 * Drives a remote serial port over one TCP socket on which data and control messages are mixed.
 * Whichever thread receives runs the bytes through session_ under mutex_; data taken in ahead of a
 * read() waits in the stash. Control bytes, and the data that must not overtake them, go out under
 * sendMutex_, with unsent control bytes kept in owed_. Where both locks are needed, mutex_ comes
 * before sendMutex_, and configureMutex_ before either. Three event descriptors wake the watcher
 * in wait(), a configure() awaiting answers and a write() held by flow control.
 */
#include "serial/Rfc2217Device.h"

#include "serial/BackgroundWork.h"
#include "serial/ConnectionEnds.h"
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

constexpr std::size_t kStashLimit = Rfc2217Device::kStashLimit;
constexpr std::size_t kReceiveChunk = 64 * 1024;
// What one look at the socket takes at most, so the receive mutex is never held long.
constexpr std::size_t kPumpBudget = 16 * kReceiveChunk;
// The read part of the stash is dropped once it is this large and no smaller
// than the unread part, so moving the rest costs no more than reading it did.
constexpr std::size_t kCompactFrom = 256 * 1024;
// A stash grown past this (while a configure read past the limit) is given back once empty.
constexpr std::size_t kStashKeep = 2 * kStashLimit + kReceiveChunk;
// Written data goes out in pieces, so a FLOWCONTROL-SUSPEND takes hold soon.
constexpr std::size_t kSendChunk = 16 * 1024;

// Connect and negotiate; owned by the job, so one left behind at the
// deadline cleans up after itself.
struct OpenJob {
    HostPort where;
    Deadline deadline;
    int fd = -1;
    // Stands until run() stores a real outcome.
    int error = ETIMEDOUT;
    Session session;
    // Line data that arrived between the negotiation's messages; open() moves it into the device
    // so the first read() gets it.
    std::string stash;

    // open() swaps the descriptor for -1 when it takes it over, so only a connection nobody took
    // is closed here.
    ~OpenJob() {
        if (fd >= 0)
            ::close(fd);
    }

    void run() {
        error = connectTcp(where, deadline, fd);
        if (!error)
            error = negotiate();
    }

    // Returns 0 or an errno value. The loop sends what is owed, looks at the state, then waits for
    // more, all against the one deadline.
    int negotiate() {
        std::size_t sent = 0;
        const std::string greeting = session.start();
        if (int e = sendAll(fd, greeting.data(), greeting.size(), deadline, sent))
            return e;
        std::string buffer(kReceiveChunk, '\0');
        for (;;) {
            // Sent before waiting: with a reply still held here, both sides could wait for each
            // other until the deadline.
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
            // A timeout or an interrupted poll goes round again, where the remaining time is
            // checked.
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
            // The session strips the protocol bytes in place and returns the length of the data
            // left at the front, so only that part is stashed.
            const std::size_t data = session.receive(buffer.data(), static_cast<std::size_t>(got));
            stash.append(buffer.data(), data);
            // The agreement is behind more data than the device keeps: it is not read in.
            if (stash.size() >= kStashLimit && session.negotiation() == Session::Negotiation::Pending)
                return ENOBUFS;
        }
    }
};

// Data bytes among the first `sent` bytes of an escaped piece (an IAC pair is
// one); `cut` tells whether they end between the two bytes of a pair.
std::size_t dataBytesIn(const std::string& encoded, std::size_t from, std::size_t sent, bool& cut) {
    // `from` must be the start of a data byte, never the second half of a pair; write() keeps to
    // that. For 41 FF FF 42 with 2 bytes sent, the count is 2 and `cut` is true, because the
    // second FF has not left yet.
    std::size_t count = 0;
    bool second = false;
    for (std::size_t i = from; i < from + sent; ++i) {
        if (second) {
            second = false;
            continue;
        }
        ++count;
        second = static_cast<unsigned char>(encoded[i]) == telnet::IAC;
    }
    cut = second;
    return count;
}

// Setting -1 makes a repeated call harmless and lets the other methods recognise a closed device.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Rfc2217Device::Rfc2217Device(Rfc2217Timeouts timeouts) : timeouts_(timeouts) {}

Rfc2217Device::~Rfc2217Device() {
    close();
}

int Rfc2217Device::open(const QString& path) {
    if (fd_ >= 0)
        return EBUSY;
    // Shared with the background thread: after a timeout the job lives on until that thread is
    // through with it.
    auto job = std::make_shared<OpenJob>();
    if (!parsePortUrl(path, "rfc2217", job->where))
        return EINVAL;
    job->deadline = std::chrono::steady_clock::now() + timeouts_.connect;
    // One each for the watcher, the answers to configure() and flow control changes. They are made
    // before connecting, so running out of descriptors is found early.
    int wakers[3] = {-1, -1, -1};
    const auto closeWakers = [&wakers] {
        for (int& fd : wakers)
            closeFd(fd);
    };
    for (int& fd : wakers) {
        fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            closeWakers();
            return e;
        }
    }
    const bool finished = runInBackground([job] { job->run(); }, job->deadline);
    // When the job did not finish it is still being worked on by the other thread, so its error is
    // not read and ETIMEDOUT is returned instead.
    if (!finished || job->error) {
        closeWakers();
        return finished ? job->error : ETIMEDOUT;
    }
    if (int e = cancel_.open()) {
        closeWakers();
        return e;
    }
    std::lock_guard lock(mutex_);
    std::lock_guard send(sendMutex_);
    // Takes the socket out of the job, whose destructor would otherwise close it.
    fd_ = std::exchange(job->fd, -1);
    peer_ = {};
    peerOf(fd_, peer_);
    eventFd_ = wakers[0];
    answerFd_ = wakers[1];
    flowFd_ = wakers[2];
    session_ = std::move(job->session);
    // The present line state is read at open; changes before it are no news.
    session_.takeEvents();
    // Data received while negotiating becomes the start of the stream, ahead of anything read from
    // the socket later.
    stash_ = std::move(job->stash);
    stashPos_ = 0;
    configuring_ = false;
    goneError_ = 0;
    sendError_ = 0;
    owed_.clear();
    hasOwed_ = false;
    woken_ = false;
    return 0;
}

void Rfc2217Device::close() {
    std::lock_guard lock(mutex_);
    std::lock_guard send(sendMutex_);
    closeFd(fd_);
    closeFd(eventFd_);
    closeFd(answerFd_);
    closeFd(flowFd_);
    session_ = Session();
    // Swapping with an empty string gives the memory back, which clear() is not bound to do.
    std::string().swap(stash_);
    stashPos_ = 0;
    configuring_ = false;
    goneError_ = 0;
    sendError_ = 0;
    owed_.clear();
    hasOwed_ = false;
    cancel_.close();
}

// Makes the watcher's poll return and look again. Unlike wake() it does not set woken_, so no
// devWake is reported.
void Rfc2217Device::kick() {
    signalEventFd(eventFd_);
}

std::size_t Rfc2217Device::stashedBytes() {
    std::lock_guard lock(mutex_);
    return stash_.size() - stashPos_;
}

std::size_t Rfc2217Device::stashCapacity() {
    std::lock_guard lock(mutex_);
    return stash_.capacity();
}

// True as well when no configure() is running, so the stash limit in pumpLocked() is lifted only
// while answers are really awaited.
bool Rfc2217Device::answeredLocked() const {
    return !configuring_ || session_.configureResult() != EINPROGRESS;
}

// Bytes before stashPos_ have been read already. With 300 KiB read and 200 KiB unread the front is
// cut off, moving 200 KiB; with 300 KiB read and 400 KiB unread it stays until more has been read.
void Rfc2217Device::keepLocked(const char* data, std::size_t size) {
    if (stashPos_ == stash_.size()) {
        if (stash_.capacity() > kStashKeep)
            std::string().swap(stash_);
        stash_.clear();
        stashPos_ = 0;
    } else if (stashPos_ >= kCompactFrom && stashPos_ >= stash_.size() - stashPos_) {
        stash_.erase(0, stashPos_);
        stashPos_ = 0;
    }
    stash_.append(data, size);
}

// Takes what the socket has now, without blocking, up to the budget. Returns false once the
// connection is gone; data taken in before that stays in the stash and can still be read.
bool Rfc2217Device::pumpLocked(std::size_t budget, std::size_t& taken) {
    taken = 0;
    if (goneError_)
        return false;
    // The state before receiving is remembered so that afterReceiveLocked() signals the other
    // threads on a change only.
    const bool wasSuspended = session_.suspended();
    const bool wasAnswered = answeredLocked();
    char buffer[kReceiveChunk];
    // Past the stash limit only while a configure() still waits for its answers.
    while (taken < budget && (!stashFullLocked() || !answeredLocked())) {
        const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, budget - taken), MSG_DONTWAIT);
        if (got > 0) {
            taken += static_cast<std::size_t>(got);
            const std::size_t data = session_.receive(buffer, static_cast<std::size_t>(got));
            keepLocked(buffer, data);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Kept until close() or the next open(), so later calls report the same cause without
        // touching the socket again.
        goneError_ = connectionLost(fd_, static_cast<long>(got), peer_);
        break;
    }
    afterReceiveLocked(wasSuspended, wasAnswered);
    return goneError_ == 0;
}

// For threads other than the watcher. Once they have emptied the socket, the watcher's poll has no
// reason to return for that data, so it is woken by hand.
bool Rfc2217Device::pumpForWatcherLocked(std::size_t budget, std::size_t& taken) {
    const std::size_t unread = stash_.size() - stashPos_;
    const bool alive = pumpLocked(budget, taken);
    // The watcher must hear of what was taken in for it.
    if (stash_.size() - stashPos_ != unread || session_.hasEvents() || !alive)
        kick();
    return alive;
}

// Must follow every round of receiving, since the session may then owe replies or have changed
// state. mutex_ is held here and sendMutex_ is taken inside it, which sets the lock order for the
// whole class.
void Rfc2217Device::afterReceiveLocked(bool wasSuspended, bool wasAnswered) {
    if (std::string replies = session_.takeOutgoing(); !replies.empty()) {
        std::lock_guard send(sendMutex_);
        owed_ += replies;
        hasOwed_ = true;
        flushOwedLocked();
        if (hasOwed_)
            kick(); // the watcher waits for room and sends the rest
    }
    // A lost connection signals both waiting sides as well, so they return with the error instead
    // of sitting out their deadlines.
    if (session_.suspended() != wasSuspended || goneError_)
        signalEventFd(flowFd_);
    if (configuring_ && (answeredLocked() != wasAnswered || goneError_))
        signalEventFd(answerFd_);
}

unsigned Rfc2217Device::takePendingLocked() {
    // A failure found while sending becomes the reason for the loss, unless receiving found one
    // first.
    if (!goneError_)
        goneError_ = sendError_.load();
    unsigned events = session_.takeEvents();
    // Data and loss can be reported together, so what arrived before the end is not hidden by the
    // loss.
    if (stashPos_ < stash_.size())
        events |= devData;
    if (goneError_)
        events |= devGone;
    return events;
}

// Looks first and polls after, so anything already taken in is reported without waiting. A
// negative timeout waits without limit, and 0 looks once.
WaitResult Rfc2217Device::wait(int timeoutMs) {
    if (fd_ < 0)
        return {devGone, EBADF};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        WaitResult result;
        {
            std::lock_guard lock(mutex_);
            // One piece at a time: read() takes the rest straight into its buffer.
            std::size_t taken = 0;
            // Receives only when nothing is unread, so a slow reader does not make the stash grow
            // from here.
            if (stashPos_ == stash_.size())
                pumpLocked(kReceiveChunk, taken);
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
            // Each round waits for the rest of the time only: a 1000 ms wait woken after 300 ms
            // polls for another 700.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            timeout = std::max(0, timeoutMs - static_cast<int>(spent.count()));
        }
        // Owed bytes the socket had no room for wait for the watcher too.
        const short out = hasOwed_ ? POLLOUT : 0;
        pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | out), 0}, {eventFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
            return {devGone, errno};
        if (n > 0 && (fds[1].revents & POLLIN))
            drainEventFd(eventFd_);
        if (n == 0)
            return {};
    }
}

void Rfc2217Device::wake() {
    if (eventFd_ < 0)
        return;
    // Set before the signal, so the watcher finds the flag when it comes round.
    woken_ = true;
    kick();
}

IoResult Rfc2217Device::read(char* buffer, std::size_t size) {
    if (fd_ < 0)
        return {0, EBADF};
    IoResult result;
    {
        std::lock_guard lock(mutex_);
        // Stashed bytes are older than anything in the socket and must come first. If they fill
        // the buffer, the socket is not touched.
        const std::size_t stashed = std::min(size, stash_.size() - stashPos_);
        std::memcpy(buffer, stash_.data() + stashPos_, stashed);
        stashPos_ += stashed;
        result.count = stashed;
        const bool wasSuspended = session_.suspended();
        const bool wasAnswered = answeredLocked();
        while (result.count < size && !goneError_) {
            const ssize_t got = ::recv(fd_, buffer + result.count, size - result.count, MSG_DONTWAIT);
            if (got > 0) {
                // Received straight behind the stashed bytes and stripped in place. Of 100 bytes
                // holding a 7-byte message, 93 are counted, and the next receive overwrites the
                // rest.
                result.count += session_.receive(buffer + result.count, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            goneError_ = connectionLost(fd_, static_cast<long>(got), peer_);
        }
        afterReceiveLocked(wasSuspended, wasAnswered);
        // The error is given only when there is no data; otherwise the caller gets the bytes now
        // and the error with the next call.
        if (result.count == 0 && goneError_)
            result.error = goneError_;
    }
    flushOwed();
    return result;
}

int Rfc2217Device::flushOwed() {
    // A look at the flag spares taking the lock when nothing is owed, the usual case.
    if (!hasOwed_)
        return 0;
    std::lock_guard send(sendMutex_);
    return flushOwedLocked();
}

// The caller holds sendMutex_. A full socket is no error: 0 is returned, the unsent tail stays in
// owed_ and hasOwed_ tells of it.
int Rfc2217Device::flushOwedLocked() {
    std::size_t done = 0;
    int error = 0;
    while (done < owed_.size()) {
        const ssize_t n = ::send(fd_, owed_.data() + done, owed_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The connection failed: nothing more goes out, the watcher reports it.
        error = n < 0 ? errno : EIO;
        // Stored for the others: sendControl() refuses from now on, and takePendingLocked() passes
        // the error on as the loss of the connection.
        sendError_ = error;
        owed_.clear();
        done = 0;
        kick();
        break;
    }
    owed_.erase(0, done);
    hasOwed_ = !owed_.empty();
    return error;
}

int Rfc2217Device::sendControl(const std::string& bytes) {
    std::lock_guard send(sendMutex_);
    if (const int e = sendError_.load())
        return e;
    // Added behind what is still owed, so messages keep their order and one sent halfway is
    // completed before the next begins.
    owed_ += bytes;
    hasOwed_ = !owed_.empty();
    const int e = flushOwedLocked();
    // What found no room goes out with the next sender; it is not lost.
    if (hasOwed_)
        kick();
    return e;
}

int Rfc2217Device::configure(const LineRequest& r) {
    // One configuration at a time, because the session tracks the answers to a single request.
    std::lock_guard one(configureMutex_);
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
        // The session is told before anything is sent; otherwise another thread could take in an
        // answer that the session does not expect yet.
        messages = session_.beginConfigure(r);
        configuring_ = true;
    }
    rtsToggle_ = r.flow.ControlRTS == rtsToggle;
    int result = sendControl(messages);
    bool wokeReadable = false;
    while (!result) {
        // The connection is ending: its close waits for this thread.
        if (cancel_.raised()) {
            result = ECANCELED;
            break;
        }
        // Taken before looking, so an answer another thread takes in later still wakes the poll.
        drainEventFd(answerFd_);
        std::size_t taken = 0;
        {
            std::lock_guard lock(mutex_);
            // Looked at before receiving, since the watcher or a writer may already have taken in
            // the last answer.
            result = session_.configureResult();
            if (result != EINPROGRESS)
                break;
            if (!pumpForWatcherLocked(kPumpBudget, taken)) {
                result = goneError_;
                break;
            }
            result = session_.configureResult();
            if (result != EINPROGRESS)
                break;
            // Still in progress is no error; 0 keeps the loop going.
            result = 0;
        }
        // Counts the rounds in which poll reported the socket readable but nothing was taken in,
        // as when another thread was quicker.
        if (wokeReadable && taken == 0)
            ++idleAnswerWakes_;
        if (const int e = flushOwed()) {
            result = e;
            break;
        }
        const int left = msUntil(deadline);
        if (left <= 0) {
            std::lock_guard lock(mutex_);
            // At the deadline, a refusal noted by the session is told apart from a server that did
            // not answer.
            result = session_.refused() ? EINVAL : ETIMEDOUT;
            break;
        }
        const short out = hasOwed_ ? POLLOUT : 0;
        pollfd fds[3] = {{fd_, static_cast<short>(POLLIN | out), 0}, {answerFd_, POLLIN, 0}, {cancel_.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 3, left);
        if (n < 0 && errno != EINTR) {
            result = errno;
            break;
        }
        wokeReadable = n > 0 && (fds[0].revents & POLLIN);
    }
    // Each way out of the loop comes through here, so the lifted stash limit and the session's
    // waiting state end with this call.
    std::lock_guard lock(mutex_);
    configuring_ = false;
    session_.endConfigure();
    return result;
}

// Returns 0 as soon as the server allows sending. Otherwise it waits for the resume, reading the
// socket itself because no other thread may be doing so.
int Rfc2217Device::waitForFlow(Deadline deadline) {
    for (;;) {
        // Taken before looking, so a change another thread takes in later still wakes the poll.
        drainEventFd(flowFd_);
        bool room = false;
        {
            std::lock_guard lock(mutex_);
            if (goneError_)
                return goneError_;
            if (!session_.suspended())
                return 0;
            // With the stash full the socket is left out of the poll; poll ignores a descriptor of
            // -1. Watching it anyway would spin, as its data could not be taken in.
            room = !stashFullLocked();
        }
        if (cancel_.raised())
            return ECANCELED;
        const int left = msUntil(deadline);
        if (left <= 0)
            return ETIMEDOUT;
        // The resume may sit behind data nobody reads; with the stash full it
        // waits there until the watcher has made room.
        pollfd fds[3] = {{room ? fd_ : -1, POLLIN, 0}, {flowFd_, POLLIN, 0}, {cancel_.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 3, left);
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0 && fds[0].revents) {
            std::lock_guard lock(mutex_);
            std::size_t taken = 0;
            pumpForWatcherLocked(kPumpBudget, taken);
        }
    }
}

int Rfc2217Device::sendRts(bool on) {
    const rfc2217::Message m = rfc2217::rtsMessage(on);
    {
        // Noted before sending, so the session knows of the message before any answer can arrive.
        // The lock is released again before sendControl() takes the other one.
        std::lock_guard lock(mutex_);
        session_.sentUnawaited(m);
    }
    return sendControl(rfc2217::encode(m));
}

// Returns how many bytes of the caller's buffer went out, also along with an error, so the caller
// knows where to go on. Escaping is not counted.
IoResult Rfc2217Device::write(const char* buffer, std::size_t size, Deadline deadline) {
    if (fd_ < 0)
        return {0, EBADF};
    if (cancel_.raised())
        return {0, ECANCELED};
    // Copied once, so RTS is switched off again exactly when it was switched on, even if a
    // configure() changes the mode meanwhile.
    const bool toggle = rtsToggle_;
    IoResult result;
    if (toggle)
        result.error = sendRts(true);
    std::string piece; // escaped data not sent yet, from `at` on
    std::size_t at = 0;
    // In the worst case each byte is an IAC and doubles: 16384 bytes become 32768.
    piece.reserve(2 * kSendChunk);
    while (!result.error && result.count < size) {
        // Held back while the server says so; any thread that reads hears the resume.
        if ((result.error = waitForFlow(deadline)))
            break;
        bool full = false;
        {
            std::lock_guard send(sendMutex_);
            if ((result.error = flushOwedLocked()))
                break;
            // Control messages owed go first; data waits for them, not they for it.
            full = hasOwed_;
            if (!full) {
                // The next piece is escaped only when the last has left completely. result.count
                // then covers all earlier pieces and is the right offset into the buffer.
                if (at == piece.size()) {
                    piece.clear();
                    at = 0;
                    telnet::escapeInto(piece, buffer + result.count, std::min(kSendChunk, size - result.count));
                }
                const ssize_t n =
                    ::send(fd_, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    bool cut = false;
                    result.count += dataBytesIn(piece, at, static_cast<std::size_t>(n), cut);
                    at += static_cast<std::size_t>(n);
                    // owed_ is empty here, since data is sent only when nothing was owed, so
                    // assign() overwrites no message. Without this step a control message could
                    // slip between the two bytes and break the pair. Skipping the byte in the
                    // piece keeps it from being sent twice.
                    if (cut) {
                        // The pair's second byte leaves before anything else; its byte counts as written.
                        owed_.assign(1, static_cast<char>(telnet::IAC));
                        hasOwed_ = true;
                        ++at;
                        if ((result.error = flushOwedLocked()))
                            break;
                    }
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    full = true;
                } else if (n < 0 && errno != EINTR) {
                    result.error = errno;
                    sendError_ = errno;
                    // The watcher may be asleep in poll; it is woken to report the loss.
                    kick();
                    break;
                }
            }
        }
        // As long as the socket takes data the loop goes straight on, asking for flow control
        // again before each piece. Only a full socket leads to the poll below.
        if (!full)
            continue;
        if (cancel_.raised()) {
            result.error = ECANCELED;
            break;
        }
        const int left = msUntil(deadline);
        if (left <= 0) {
            result.error = ETIMEDOUT;
            break;
        }
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {cancel_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, left) < 0 && errno != EINTR) {
            result.error = errno;
            break;
        }
    }
    // Done after a failed write too, so RTS does not stay on; the result of the write itself is
    // what is returned.
    if (toggle)
        sendRts(false);
    return result;
}

// A configure() waiting for answers and a write held by flow control poll the same object, so they
// end with ECANCELED too.
void Rfc2217Device::cancelWrite() {
    cancel_.raise();
}

// The server is asked first, then local input is dropped even if that request failed; the return
// value tells about the request only.
int Rfc2217Device::purge(bool input, bool output) {
    if (fd_ < 0)
        return EBADF;
    const int e = sendControl(rfc2217::purgeMessage(input, output));
    if (input) {
        std::lock_guard lock(mutex_);
        // What has arrived so far is dropped; notifications in it still count.
        stashPos_ = stash_.size();
        // With the stash marked as read there is room again, so what waits in the socket can be
        // taken in and dropped as well.
        std::size_t taken = 0;
        pumpLocked(kStashLimit, taken);
        stashPos_ = stash_.size();
        // The dropped bytes may have carried a line change or shown the end of the connection,
        // which the watcher would otherwise learn of late.
        if (session_.hasEvents() || goneError_)
            kick();
    }
    return e;
}

// Answered from what the session has heard so far, without a round trip to the server.
ModemLines Rfc2217Device::modemLines() {
    std::lock_guard lock(mutex_);
    return session_.modemLines();
}

unsigned Rfc2217Device::takeLineErrors() {
    std::lock_guard lock(mutex_);
    return session_.takeLineErrors();
}

} // namespace quorvel
