#include "settings/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int maxLinkDepth = 40; // the kernel's own limit for path lookups

// Follows links until a non-link (or a missing path) is reached.
int resolve(const QByteArray& path, QByteArray& target) {
    target = path;
    for (int depth = 0; depth < maxLinkDepth; ++depth) {
        struct stat st;
        if (::lstat(target.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(target.constData(), buffer, sizeof buffer);
        if (n < 0)
            return errno;
        if (n == static_cast<ssize_t>(sizeof buffer))
            return ENAMETOOLONG;
        QByteArray link(buffer, n);
        if (!link.startsWith('/')) {
            const qsizetype slash = target.lastIndexOf('/');
            link = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + link;
        }
        target = link;
    }
    return ELOOP;
}

// The process's umask, read without changing it (umask(2) can only be read
// by setting it, which would race with other threads creating files).
mode_t currentUmask() {
    // /proc files claim size 0, so read them to the end rather than by size.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("\nUmask:");
        if (at >= 0) {
            const qsizetype end = text.indexOf('\n', at + 1);
            bool ok = false;
            const uint mask = text.mid(at + 7, end - at - 7).trimmed().toUInt(&ok, 8);
            if (ok)
                return static_cast<mode_t>(mask & 0777);
        }
    }
    return 022;
}

ssize_t plainWrite(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}

int writeAll(int fd, const QByteArray& data, const ChunkWriter& writer) {
    const char* p = data.constData();
    size_t left = static_cast<size_t>(data.size());
    while (left > 0) {
        const ssize_t n = writer ? writer(fd, p, left) : plainWrite(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno ? errno : EIO;
        }
        if (n == 0 || static_cast<size_t>(n) > left)
            return EIO; // a writer that makes no progress would loop for ever
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The rename is done; a folder that cannot be synced only weakens the
    // guarantee against a power cut, it does not undo the write.
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

QString resolveSymlinks(const QString& path) {
    QByteArray target;
    resolve(QFile::encodeName(path), target);
    return QFile::decodeName(target);
}

int replaceFileContents(const QString& path, const QByteArray& data, const ChunkWriter& writer) {
    if (path.isEmpty())
        return ENOENT;
    QByteArray target;
    if (const int err = resolve(QFile::encodeName(path), target))
        return err;

    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists && S_ISDIR(old.st_mode))
        return EISDIR;
    if (exists && !S_ISREG(old.st_mode))
        return EINVAL;

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");

    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;

    int err = 0;
    if (exists) {
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            err = errno;
        else if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd, old.st_uid, old.st_gid); // only root may give files away
    } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
        err = errno;
    }
    if (!err)
        err = writeAll(fd, data, writer);
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(temp.constData());
        return err;
    }
    syncFolder(folder);
    return 0;
}

} // namespace quorvel
