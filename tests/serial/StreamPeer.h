#pragma once
// The other end of a socket:// port in the tests: a raw TCP peer on a free
// 127.0.0.1 port that accepts one connection, sends a stream whose every
// byte tells its position, and ends the connection as the test says: an
// orderly close (FIN), a reset (RST), or not at all.
//
// The stream is a run of 64-bit little-endian counters 0, 1, 2, ...: a lost,
// doubled or reordered piece shows at once, and a few bytes say where in the
// stream they are. All members are thread-safe; the peer runs on a thread of
// its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

class StreamPeer {
public:
    enum class Ending { None, Close, Reset };
    static constexpr uint64_t kEndless = UINT64_MAX;

    // Sends `bytes` bytes of the stream (kEndless: until destroyed) once the
    // connection is there, then ends it with `ending` (None: stays open
    // until end() or destruction).
    StreamPeer(uint64_t bytes, Ending ending);
    ~StreamPeer();
    StreamPeer(const StreamPeer&) = delete;
    StreamPeer& operator=(const StreamPeer&) = delete;

    std::string url() const;
    // Ends the connection after what was asked for has been sent.
    void end(Ending ending);
    // Bytes handed to the socket so far.
    uint64_t sent() const { return sent_.load(); }
    // Bytes the other side has acknowledged so far (asked while connected).
    uint64_t acknowledged() const;
    // Waiting for room in a full send queue: the other side's receive queue
    // is full, so nothing moves until it reads.
    bool blocked() const { return blocked_.load(); }
    // The connection has been closed or reset by this side.
    bool ended() const { return ended_.load(); }

    // The stream's byte at a position.
    static char byteAt(uint64_t position);
    // Where in the stream these bytes (at least 24) are; nothing when they
    // are no piece of it.
    static std::optional<uint64_t> positionOf(const char* bytes, std::size_t size);

private:
    void run();
    bool waitFor(int fd, short events); // false: told to stop or to end
    bool sendChunk(int client, std::vector<char>& chunk, uint64_t& position);
    void finish(int client);

    uint16_t port_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1; // eventfd: stop, or the ending was chosen
    uint64_t bytes_;
    std::atomic<int> ending_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> blocked_{false};
    std::atomic<int> client_{-1};
    std::thread thread_;
};

} // namespace quorvel::test
