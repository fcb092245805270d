#include "StreamPeer.h"

#include "LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvel::test {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// A send queue of this size (the system may give less): when the other side
// stops reading, this much waits here behind its full receive queue.
constexpr int kSendQueue = 4 * 1024 * 1024;

void fill(char* out, std::size_t size, uint64_t position) {
    for (std::size_t i = 0; i < size; ++i)
        out[i] = StreamPeer::byteAt(position + i);
}

} // namespace

StreamPeer::StreamPeer(uint64_t bytes, Ending ending) : bytes_(bytes), ending_(static_cast<int>(ending)) {
    listenFd_ = listenOnLoopback(1, port_);
    if (port_ == 0)
        return;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

StreamPeer::~StreamPeer() {
    stopping_ = true;
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    ::close(listenFd_);
}

std::string StreamPeer::url() const {
    return "socket://127.0.0.1:" + std::to_string(port_);
}

void StreamPeer::end(Ending ending) {
    ending_ = static_cast<int>(ending);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
}

uint64_t StreamPeer::acknowledged() const {
    int unacknowledged = 0;
    const int client = client_.load();
    if (client < 0 || ::ioctl(client, SIOCOUTQ, &unacknowledged) != 0)
        return 0;
    return sent_.load() - static_cast<uint64_t>(unacknowledged);
}

char StreamPeer::byteAt(uint64_t position) {
    const uint64_t counter = position / 8;
    return static_cast<char>((counter >> (8 * (position % 8))) & 0xFF);
}

std::optional<uint64_t> StreamPeer::positionOf(const char* bytes, std::size_t size) {
    if (size < 24)
        return std::nullopt;
    for (std::size_t skip = 0; skip < 8; ++skip) {
        uint64_t counter = 0;
        std::memcpy(&counter, bytes + skip, 8); // little-endian, as the machines the tests run on
        if (counter * 8 < skip)
            continue;
        const uint64_t start = counter * 8 - skip;
        bool fits = true;
        for (std::size_t i = 0; i < size && fits; ++i)
            fits = bytes[i] == byteAt(start + i);
        if (fits)
            return start;
    }
    return std::nullopt;
}

// Until fd is ready or the peer is told to stop or to end; false for the latter two.
bool StreamPeer::waitFor(int fd, short events) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            return false;
        if (fds[0].revents)
            return true;
    }
}

void StreamPeer::run() {
    if (!waitFor(listenFd_, POLLIN))
        return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &kSendQueue, sizeof kSendQueue);
    client_ = client;
    std::vector<char> chunk(kChunk);
    uint64_t position = 0;
    while (position < bytes_ && sendChunk(client, chunk, position)) {
    }
    // What was asked for is out, or the test chose the ending: the ending.
    while (ending_.load() == static_cast<int>(Ending::None) && !stopping_.load()) {
        pollfd p{stopFd_, POLLIN, 0};
        ::poll(&p, 1, -1);
        uint64_t value = 0;
        [[maybe_unused]] ssize_t ignored = ::read(stopFd_, &value, sizeof value);
    }
    finish(client);
}

// The stream from position on, one chunk of it; false when the peer was told
// to stop or to end, or the connection failed.
bool StreamPeer::sendChunk(int client, std::vector<char>& chunk, uint64_t& position) {
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), bytes_ - position));
    fill(chunk.data(), size, position);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(client, chunk.data() + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            sent_ += static_cast<uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            blocked_ = true;
            const bool room = waitFor(client, POLLOUT);
            blocked_ = false;
            if (!room)
                return false;
        } else {
            return false;
        }
    }
    position += size;
    return true;
}

void StreamPeer::finish(int client) {
    if (ending_.load() == static_cast<int>(Ending::Reset)) {
        // No lingering: close() answers with a reset instead of a FIN.
        const linger now{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    client_ = -1;
    ::close(client);
    ended_ = true;
}

} // namespace quorvel::test
