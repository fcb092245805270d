#include "FarSide.h"

#include "Wait.h"

#include <QFile>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <random>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel::test {

FarSide::FarSide() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        ::close(fd);
        return;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    slavePath_ = QString::fromLocal8Bit(::ptsname(fd));
    master_ = fd;
}

FarSide::~FarSide() {
    stop_ = true;
    if (relay_.joinable())
        relay_.join();
    if (relayed_ >= 0)
        ::close(relayed_);
    if (running()) {
        process_.kill();
        process_.waitForFinished(2000);
    }
    if (master_ >= 0)
        ::close(master_);
}

bool FarSide::run(const QString& program, const QStringList& arguments, int on) {
    int fd = on;
    int pair[2] = {-1, -1};
    if (fd < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        fd = pair[1];
    }
    process_.setWorkingDirectory(folder_.path());
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([fd] {
        ::dup2(fd, STDIN_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    });
    process_.start(program, arguments);
    const bool started = process_.waitForStarted(5000);
    if (pair[1] >= 0) {
        ::close(pair[1]);
        relayed_ = pair[0];
        relay_ = std::thread([this] { relay(relayed_); });
    }
    return started;
}

// Copies both ways until the program's side has closed and everything it
// wrote reached the master, or the far side is destroyed.
void FarSide::relay(int program) {
    char buf[65536];
    bool programOpen = true;
    auto copy = [&](int from, int to) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            // The program may have ended (a cancel): its socket then refuses
            // the write, which must not raise SIGPIPE in the test's process.
            const ssize_t w = to == program ? ::send(to, buf + done, size_t(n - done), MSG_NOSIGNAL)
                                            : ::write(to, buf + done, size_t(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    };
    while (!stop_.load() && programOpen) {
        pollfd p[2] = {{program, POLLIN, 0}, {master_, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0)
            continue;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR))
            programOpen = copy(program, master_);
        if (programOpen && (p[1].revents & POLLIN))
            copy(master_, program);
    }
}

bool FarSide::waitEnded(int timeoutMs) {
    return waitUntil([&] { return !running(); }, timeoutMs);
}

QString FarSide::errors() {
    return QString::fromLocal8Bit(process_.readAllStandardError());
}

QByteArray fileBytes(qint64 size, unsigned seed) {
    // A random block, repeated with the block's number mixed in: fast enough
    // for tens of MiB in a debug build, and no two blocks alike.
    std::mt19937 gen(seed);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (char& c : block)
        c = char(gen() & 0xFF);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(block[i % block.size()] ^ char(i / block.size()));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace quorvel::test
