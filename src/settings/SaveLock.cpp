/*
 * Serialises saves with a lock on the target's folder and clears away temporary files that
 * interrupted saves left there. Both parts resolve symbolic links first, so they work on the same
 * folder even when path is a link. The constructor polls for the lock until a deadline and records
 * the outcome, and the caller has to look at held() before it starts the clean-up.
 */
#include "settings/SaveLock.h"

#include "settings/AtomicWrite.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel {

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
QByteArray folderOf(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return slash > 0 ? target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

QByteArray nameOf(const QByteArray& target) {
    return target.mid(target.lastIndexOf('/') + 1);
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The exact length matters: "x.INI.tmp-aB3xY9" belongs to "x.INI", while a longer or shorter
// ending is left alone.
bool isTemporaryName(const QByteArray& name, const QByteArray& target) {
    const QByteArray prefix = target + ".tmp-";
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!isLetterOrDigit(name[i]))
            return false;
    return true;
}

} // namespace

SaveLock::SaveLock(const QString& path, std::chrono::milliseconds wait) {
    const QByteArray folder = folderOf(QFile::encodeName(resolveSymlinks(path)));
    // The folder is locked because the file itself is swapped by each save, and a lock on the old
    // one would not stop whoever opens the new one. O_CLOEXEC keeps a started program from
    // inheriting the descriptor, which would hold the lock beyond our close.
    fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // flock has no time-out of its own; saves hold the lock for milliseconds,
    // so asking again every few milliseconds costs nothing.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno == EINTR)
            continue;
        // Only a lock held elsewhere is worth another try; other errors end the wait at once. The
        // deadline is tested after the attempt, so a wait of 0 still tries once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            error_ = errno;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SaveLock::~SaveLock() {
    // Tests fd_ and not held_, as the folder stays open after a failed wait.
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

bool isTemporaryFileOf(const QString& fileName, const QString& targetName) {
    return isTemporaryName(QFile::encodeName(fileName), QFile::encodeName(targetName));
}

int removeStaleTemporaryFiles(const QString& path) {
    const QByteArray target = QFile::encodeName(resolveSymlinks(path));
    const QByteArray folder = folderOf(target);
    const QByteArray name = nameOf(target);
    // A folder that cannot be opened counts as nothing removed.
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (!isTemporaryName(entryName, name))
            continue;
        struct stat st;
        // Only regular files: a link or folder of that name is nobody's left-over.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Check and removal go through the open folder's descriptor, so both act on the folder
        // being listed even if its path changes meanwhile.
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace quorvel
