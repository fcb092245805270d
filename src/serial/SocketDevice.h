#pragma once
// socket://HOST:PORT: a raw TCP byte stream as a port.
//
// Data only: every line configuration is accepted and changes nothing, the
// modem lines read as off, there are no line errors. open() resolves and
// connects within the connect time-out without freezing the window (see
// BackgroundWork.h) and fails with ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH,
// ENETUNREACH, ENOENT (unknown host name) or EINVAL (not such a URL). The
// server closing the connection or the network failing makes the device
// gone (ECONNRESET or the socket's own error); whether an ECONNRESET was the
// server's orderly close or a reset is recorded (ConnectionEnds.h).

#include "serial/SerialDevice.h"
#include "serial/TcpLink.h"
#include "serial/WriteCancel.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/types.h>

namespace quorvel {

class SocketDevice : public SerialDevice {
public:
    explicit SocketDevice(std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));
    ~SocketDevice() override;
    SocketDevice(const SocketDevice&) = delete;
    SocketDevice& operator=(const SocketDevice&) = delete;

    int open(const QString& path) override;
    void close() override;
    int configure(const LineRequest& request) override;
    WaitResult wait(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    // Ends a write() waiting for room in the socket with ECANCELED, and every
    // later one until close().
    void cancelWrite() override;
    // Drops what had arrived when it began, no more.
    int purge(bool input, bool output) override;

private:
    // A read of n (0, or -1 with errno) ended the connection: the error it
    // stays gone with, the first one found.
    int lost(ssize_t n);

    std::chrono::milliseconds connectTimeout_;
    int fd_ = -1;
    int wakeFd_ = -1;
    WriteCancel cancel_;
    std::atomic<bool> woken_{false};
    std::atomic<int> goneError_{0};
    HostPort peer_; // as connected, for the record of how the connection ended
};

} // namespace quorvel
