#include "FarSide.h"

#include "Wait.h"

#include <QFile>
#include <fcntl.h>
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
    if (running()) {
        process_.kill();
        process_.waitForFinished(2000);
    }
    if (master_ >= 0)
        ::close(master_);
}

bool FarSide::run(const QString& program, const QStringList& arguments, int on) {
    const int fd = on >= 0 ? on : master_;
    process_.setWorkingDirectory(folder_.path());
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([fd] {
        ::dup2(fd, STDIN_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    });
    process_.start(program, arguments);
    return process_.waitForStarted(5000);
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
