#pragma once
// TCP plumbing shared by the network port back-ends: port URLs, connecting
// with a deadline, and sending with one.
//
// Every call returns errno values (0 = success). A host name that does not
// resolve gives ENOENT, as a device path that does not exist does; a name
// server that cannot be asked gives EHOSTUNREACH; a connect or a resolution
// still running at the deadline gives ETIMEDOUT.

#include "serial/SerialDevice.h"

#include <QString>
#include <cstdint>
#include <string>

namespace quorvel {

struct HostPort {
    std::string host; // a name, an IPv4 address or an IPv6 address without brackets
    uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};

// "scheme://HOST:PORT[?options]" with the scheme given (without "://", any
// case); HOST may be bracketed IPv6. Options are accepted and ignored. False
// when the name is not of that form.
bool parsePortUrl(const QString& url, const char* scheme, HostPort& out);
// True when the name starts with "scheme://" (any case).
bool hasScheme(const QString& name, const char* scheme);

// Resolves and connects, trying each address in turn, within the deadline
// (blocking: meant for a helper thread). On success fd is a non-blocking
// TCP socket with Nagle off and keep-alive probes on.
int connectTcp(const HostPort& where, Deadline deadline, int& fd);

// Sends all bytes unless the deadline passes (ETIMEDOUT), the connection
// fails, or cancelFd (an eventfd, -1: none) turns readable while it waits for
// room (ECANCELED); sent says how many went out either way.
int sendAll(int fd, const char* data, std::size_t size, Deadline deadline, std::size_t& sent,
            int cancelFd = -1);

// The errno a read of 0 (a closed or failed connection) is reported with: the
// socket's own error where it has one, else ECONNRESET, the peer having
// closed it, which is recorded (ConnectionEnds.h).
int connectionError(int fd);

} // namespace quorvel
