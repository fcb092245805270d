/*
 * Opens a pseudo-terminal master and moves bytes through it under time limits. The master is
 * non-blocking, so the loops here sleep in poll and use a deadline or a quiet period to decide
 * when to give up. The constructor reports failure only by leaving master_ at -1, so a test checks
 * ok() before using the pair.
 */
#include "Pty.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

int msLeft(const QDeadlineTimer& deadline) {
    // Poll takes a negative timeout as "wait for ever", so the value is kept at 0 or above.
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

PtyPair::PtyPair() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    // Set last, so ok() is true only once the slave is unlocked and its path is known.
    master_ = fd;
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    // The -1 keeps the destructor from closing the descriptor a second time after a test has
    // closed it.
    master_ = -1;
}

bool PtyPair::writeAll(std::string_view bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means the pty's buffer is full and EINTR that a signal came; both are retried
        // until the deadline.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, std::min(msLeft(deadline), 50));
    }
    return true;
}

std::string PtyPair::readExactly(std::size_t count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    std::string out;
    char buffer[65536];
    while (out.size() < count && !deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, std::min(msLeft(deadline), 50)) <= 0)
            continue;
        // Asks for no more than is still missing, so surplus bytes stay in the pty for the next
        // read.
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string PtyPair::readFor(int ms) {
    const QDeadlineTimer deadline(ms);
    std::string out;
    char buffer[4096];
    while (!deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0)
            continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else
            break;
    }
    return out;
}

QByteArray PtyPair::readUntilQuiet(int quietMs) {
    QByteArray got;
    pollfd p{master_, POLLIN, 0};
    // Each chunk starts the quiet time anew, so a steady sender keeps this loop going; a hang-up
    // without data ends it.
    while (::poll(&p, 1, quietMs) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

} // namespace quorvel::test
