/*
 * Turns port URLs into connected TCP sockets and moves bytes out over them, with failures reported
 * as errno values. parsePortUrl() yields the host and port that connectTcp() resolves; it then
 * tries the addresses in the resolver's order and tunes the socket that connects. Connecting and
 * sending share one pattern: try without blocking, and poll for no longer than what is left until
 * the deadline. No state is kept here between calls, so the caller owns the returned fd and passes
 * it to sendAll() and connectionError().
 */
#include "serial/TcpLink.h"

#include "serial/ConnectionEnds.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

// A dead peer is noticed after about 10 s idle + 3 probes 3 s apart.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 3;
constexpr int kKeepCount = 3;
// Sent data that stays unacknowledged this long ends the connection.
constexpr unsigned kUserTimeoutMs = 20000;

int resolveError(int gai) {
    switch (gai) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return ENOENT;
    case EAI_AGAIN:
    case EAI_FAIL:
        return EHOSTUNREACH;
    case EAI_MEMORY:
        return ENOMEM;
    // Only here does errno hold the cause; connectTcp() zeroes it before each lookup, so a
    // leftover value is not taken for one.
    case EAI_SYSTEM:
        return errno ? errno : EHOSTUNREACH;
    default:
        return EINVAL;
    }
}

// Results are not checked: a refused option leaves the connection usable with the system's
// setting.
void tune(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

// One address: a non-blocking connect, waited for until the deadline.
int connectOne(const addrinfo& a, Deadline deadline, int& out) {
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0)
        return errno;
    int e = 0;
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        e = errno;
        // An interrupted connect goes on in the kernel, so it is waited for like one in progress,
        // not started again.
        if (e == EINPROGRESS || e == EINTR) {
            // Stands if the loop runs out of time; each other way out overwrites it.
            e = ETIMEDOUT;
            for (;;) {
                const int left = msUntil(deadline);
                if (left <= 0)
                    break;
                pollfd p{fd, POLLOUT, 0};
                const int n = ::poll(&p, 1, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    e = errno;
                    break;
                }
                if (n > 0) {
                    int so = 0;
                    socklen_t len = sizeof so;
                    // Writable only means the attempt is over. SO_ERROR tells how: 0 is connected,
                    // else the connect's errno.
                    e = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len) != 0 ? errno : so;
                    break;
                }
            }
        }
    }
    if (e) {
        ::close(fd);
        return e;
    }
    tune(fd);
    out = fd;
    return 0;
}

} // namespace

bool hasScheme(const QString& name, const char* scheme) {
    const QString prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
    return name.startsWith(prefix, Qt::CaseInsensitive);
}

bool parsePortUrl(const QString& url, const char* scheme, HostPort& out) {
    if (!hasScheme(url, scheme))
        return false;
    QString rest = url.mid(static_cast<qsizetype>(qstrlen(scheme)) + 3);
    // Cut before the port is looked for, since a colon in the options would mislead lastIndexOf().
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0)
        rest.truncate(q);
    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        // "[::1]:51234": the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        host = rest.mid(1, close - 1);
        port = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return false;
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return false; // an IPv6 address needs its brackets
    }
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')))
        return false;
    bool ok = false;
    const uint value = port.toUInt(&ok, 10);
    // toUInt() fails on an empty port but accepts a leading plus, hence the extra test. The range
    // 1 to 65535 makes the cast below lossless; out is written only once everything has passed.
    if (!ok || value == 0 || value > 65535 || port.startsWith(QLatin1Char('+')))
        return false;
    out.host = host.toStdString();
    out.port = static_cast<uint16_t>(value);
    return true;
}

int connectTcp(const HostPort& where, Deadline deadline, int& fd) {
    fd = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(where.port);
    errno = 0;
    const int gai = ::getaddrinfo(where.host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) {
        // AI_ADDRCONFIG hides loopback-only addresses on a machine without a network.
        hints.ai_flags = AI_NUMERICSERV;
        errno = 0;
        if (const int again = ::getaddrinfo(where.host.c_str(), service.c_str(), &hints, &list); again != 0)
            return resolveError(again);
    }
    // getaddrinfo() takes no deadline and may return after it has passed.
    if (msUntil(deadline) <= 0) {
        ::freeaddrinfo(list);
        return ETIMEDOUT;
    }
    int error = EHOSTUNREACH;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        error = connectOne(*a, deadline, fd);
        // A refused or unreachable address lets the next one try, and the last one's error is
        // returned. A time-out ends the search, as the addresses share one deadline.
        if (error == 0 || error == ETIMEDOUT)
            break;
    }
    ::freeaddrinfo(list);
    return error;
}

// The deadline and cancelFd are looked at only when the socket has no room, so data that fits goes
// out even after the deadline.
int sendAll(int fd, const char* data, std::size_t size, Deadline deadline, std::size_t& sent, int cancelFd) {
    sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        const int left = msUntil(deadline);
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        // Without a cancelFd only the first entry is polled, and the second's revents stays 0 for
        // the test below.
        if (::poll(p, cancelFd >= 0 ? 2 : 1, left) < 0 && errno != EINTR)
            return errno;
        if (p[1].revents & POLLIN)
            return ECANCELED;
    }
    return 0;
}

// Reading SO_ERROR also clears it, so a second call on the same socket would not find that error
// again and would take the end for an orderly close.
int connectionError(int fd) {
    int so = 0;
    socklen_t len = sizeof so;
    if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len) == 0 && so != 0)
        return so;
    // An orderly close: the number is the same as a reset's, so the advice
    // hears from the record which it was.
    if (HostPort peer; fd >= 0 && peerOf(fd, peer))
        recordConnectionEnd(peer, ConnectionEnd::ClosedByPeer);
    return ECONNRESET;
}

} // namespace quorvel
