/*
 * Takes write access away with chmod first, then probes by creating a file, and falls back to a
 * read-only bind mount only when the probe still succeeds. A second probe checks the result, and
 * the destructor undoes both steps.
 */
#include "WriteProtection.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::test {

WriteProtection::WriteProtection(QString folder) : folder_(std::move(folder)) {
    if (::chmod(QFile::encodeName(folder_).constData(), 0555) != 0) {
        why_ = QStringLiteral("chmod failed: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (canCreateIn(folder_))
        mountReadOnly();
    if (ok() && canCreateIn(folder_))
        why_ = QStringLiteral("the folder stays writable");
}

WriteProtection::~WriteProtection() {
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    ::chmod(QFile::encodeName(folder_).constData(), 0755);
}

bool WriteProtection::canCreateIn(const QString& folder) {
    const QByteArray probe = QFile::encodeName(folder + "/probe");
    const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

void WriteProtection::mountReadOnly() {
    // Runs once per process, since the static keeps the result for later objects. MS_PRIVATE keeps
    // the mounts made here from reaching the namespace the process came from.
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const auto fail = [this](const char* what) {
        why_ = QString::fromLatin1(what) + QString::fromLocal8Bit(strerror(errno));
    };
    if (!ownNamespace)
        return fail("cannot make a folder read-only here: ");
    const QByteArray f = QFile::encodeName(folder_);
    if (::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0)
        return fail("bind mount refused: ");
    // Set before the remount, so the destructor detaches the bind mount even when making it
    // read-only fails.
    mounted_ = true;
    if (::mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return fail("read-only remount refused: ");
}

} // namespace quorvel::test
