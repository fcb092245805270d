/*
 * Mounts a size-limited tmpfs in the constructor and detaches it in the destructor.
 */
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace quorvel::test {

SmallTmpfs::SmallTmpfs(QString folder, const char* size) : folder_(std::move(folder)) {
    if (!QDir().mkpath(folder_)) {
        why_ = QStringLiteral("cannot create ") + folder_;
        return;
    }
    const QByteArray options = QByteArray("size=") + size;
    if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) != 0)
        why_ = QString::fromLocal8Bit(std::strerror(errno));
}

SmallTmpfs::~SmallTmpfs() {
    // An empty why_ means the mount succeeded, so a failed object never unmounts what else may be
    // at the path.
    if (ok())
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

} // namespace quorvel::test
