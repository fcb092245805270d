// One client's stream of a shared port: its output goes out without the
// owner's event loop turning (the tests read the far end on their own
// thread and never turn it), in order, bounded, held while the client asks
// so, and a client found gone by a write ends the stream.

#include "serial/ShareStream.h"
#include "Wait.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel {
namespace {

using test::waitUntil;

// The stream's fd and the client's end of it: a raw pty (the stream has the
// master, left open by it) or a socket pair (the stream owns its end).
struct Link {
    int streamFd = -1;
    int clientFd = -1;
    bool socket = false;
    ~Link() {
        if (!socket && streamFd >= 0)
            ::close(streamFd);
        if (clientFd >= 0)
            ::close(clientFd);
    }
};

std::unique_ptr<Link> makeLink(bool socket) {
    auto link = std::make_unique<Link>();
    link->socket = socket;
    if (socket) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        link->streamFd = fds[0];
        link->clientFd = fds[1];
        return link;
    }
    link->streamFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (link->streamFd < 0 || ::grantpt(link->streamFd) != 0 || ::unlockpt(link->streamFd) != 0 ||
        ::ptsname_r(link->streamFd, name, sizeof name) != 0)
        return nullptr;
    link->clientFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (link->clientFd < 0 || ::tcgetattr(link->clientFd, &t) != 0)
        return nullptr;
    ::cfmakeraw(&t);
    if (::tcsetattr(link->clientFd, TCSANOW, &t) != 0)
        return nullptr;
    return link;
}

// Reads on this thread, the owner's loop standing still, until count bytes
// came or the deadline passed.
std::string clientReads(int fd, std::size_t count, int timeoutMs = 10000) {
    std::string got;
    char buffer[65536];
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    return got;
}

// Chunk i of a run: every byte value, and no two chunks alike.
std::string chunk(int i, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        s[k] = char(k * 7 + std::size_t(i) * 31 + k / 251);
    return s;
}

class ShareStreamOutput : public ::testing::TestWithParam<bool> {};

TEST_P(ShareStreamOutput, GoesOutInOrderWithoutTheOwnersLoop) {
    auto link = makeLink(GetParam());
    ASSERT_TRUE(link);
    ShareStream stream(link->streamFd, link->socket);
    // Far more than a pty (about 15 KiB) or a socket pair holds.
    std::string all;
    for (int i = 0; i < 64; ++i) {
        const std::string piece = chunk(i, 64 * 1024);
        ASSERT_TRUE(stream.put(piece.data(), piece.size()));
        all += piece;
    }
    const std::string got = clientReads(link->clientFd, all.size());
    ASSERT_EQ(got.size(), all.size());
    EXPECT_TRUE(got == all) << "the bytes or their order changed";
    EXPECT_FALSE(stream.isEnded());
}

std::string linkName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Socket" : "Pty";
}

INSTANTIATE_TEST_SUITE_P(PtyAndSocket, ShareStreamOutput, ::testing::Values(false, true), linkName);

TEST(ShareStreamHold, HeldOutputWaitsUpToTheBoundAndAllOfItGoesOnRelease) {
    auto link = makeLink(true);
    ASSERT_TRUE(link);
    ShareStream stream(link->streamFd, true);
    stream.setHeld(true);
    const std::size_t piece = std::size_t(1) << 20;
    std::string kept;
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string c = chunk(i, piece);
        if (!stream.put(c.data(), c.size()))
            break;
        kept += c;
        ++accepted;
    }
    EXPECT_EQ(std::size_t(accepted) * piece, ShareStream::kOutputLimit);
    EXPECT_EQ(stream.pending(), ShareStream::kOutputLimit);
    char byte;
    EXPECT_EQ(::read(link->clientFd, &byte, 1), -1) << "held output went out";

    stream.setHeld(false);
    const std::string got = clientReads(link->clientFd, kept.size());
    ASSERT_EQ(got.size(), kept.size());
    EXPECT_TRUE(got == kept) << "the bytes or their order changed";
    EXPECT_TRUE(waitUntil([&] { return stream.pending() == 0; }));
}

TEST(ShareStreamEnd, AClientFoundGoneByAWriteEndsTheStream) {
    auto link = makeLink(true);
    ASSERT_TRUE(link);
    ShareStream stream(link->streamFd, true);
    int ends = 0;
    int error = 0;
    QObject::connect(&stream, &ShareStream::ended, [&](int e) {
        ++ends;
        error = e;
    });
    stream.setReading(false); // only the writer can find it gone
    const std::string c = chunk(0, 4 << 20);
    ASSERT_TRUE(stream.put(c.data(), c.size()));
    ::close(link->clientFd);
    link->clientFd = -1;
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(error, EPIPE);
    EXPECT_TRUE(stream.isEnded());
    EXPECT_TRUE(stream.put(c.data(), c.size())) << "an ended stream takes output and drops it";
    stream.finish();
}

} // namespace
} // namespace quorvel
