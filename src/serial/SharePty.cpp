#include "serial/SharePty.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The folder, made 0700 when missing; an existing one must be ours and
// closed to others, or the link could be swapped under us.
int ensureFolder(const QByteArray& dir) {
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return EPERM;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return errno;
    return 0;
}

} // namespace

QString SharePty::folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/quorvel");
    return QStringLiteral("/tmp/quorvel-%1").arg(::geteuid());
}

int SharePty::open() {
    close();
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::close(fd);
        path_.clear();
        link_.clear();
        return error;
    };
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0)
        return fail(errno);
    char name[PATH_MAX];
    if (::ptsname_r(fd, name, sizeof name) != 0)
        return fail(errno);
    // Only the user: grantpt leaves it readable by the tty group.
    if (::chmod(name, 0600) != 0)
        return fail(errno);
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail(errno);
    ::cfmakeraw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(errno);
    // Opened and closed once, so the master says when nobody has it open.
    const int side = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side < 0)
        return fail(errno);
    ::close(side);

    const QByteArray dir = QFile::encodeName(folder());
    if (int e = ensureFolder(dir))
        return fail(e);
    const QByteArray link = dir + "/port";
    if (::unlink(link.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    if (::symlink(name, link.constData()) != 0)
        return fail(errno);
    master_ = fd;
    path_ = QString::fromLocal8Bit(name);
    link_ = QFile::decodeName(link);
    return 0;
}

void SharePty::close() {
    if (master_ < 0)
        return;
    // Another run may have taken the link over since.
    const QByteArray link = QFile::encodeName(link_);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QByteArray(target, int(n)) == path_.toLocal8Bit())
        ::unlink(link.constData());
    ::close(master_);
    master_ = -1;
    path_.clear();
    link_.clear();
}

bool SharePty::hasClient() const {
    if (master_ < 0)
        return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & POLLHUP) == 0;
}

void SharePty::flush() {
    if (master_ >= 0)
        ::tcflush(master_, TCIOFLUSH);
}

} // namespace quorvel
