/*
 * Moves received files from one folder into another without replacing what is there, and describes
 * the outcome as text. A free name is picked first and the move then refuses an existing target,
 * so a name taken in between leads to another try instead of an overwrite. Each file gets its own
 * PlacedFile, so one failure does not stop the rest.
 */
#include "core/ReceivedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

namespace {

// 0 or errno. Never replaces `to`.
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to) {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 1u /* NOREPLACE */) == 0)
        return 0;
    // These two can mean that the flag or the call is not supported, so link is tried instead.
    // Other errors go back as they are; EEXIST makes the caller pick a new name.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without RENAME_NOREPLACE: link refuses an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

QString candidate(const QString& name, int n) {
    if (n == 0)
        return name;
    // The number goes before the last dot: a.tar.gz with n = 1 becomes a.tar (1).gz, while
    // .profile becomes .profile (1).
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0)
        return QStringLiteral("%1 (%2)").arg(name).arg(n);
    return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

} // namespace

QString freeNameIn(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString c = candidate(name, n);
        // exists() follows links and is false for a dangling one, yet its name is taken;
        // isSymLink() catches that.
        if (!QFileInfo::exists(dir.filePath(c)) && !QFileInfo(dir.filePath(c)).isSymLink())
            return c;
    }
}

QList<PlacedFile> placeReceivedFiles(const QString& from, const QString& to) {
    QList<PlacedFile> placed;
    const QDir source(from);
    const QDir target(to);
    const QFileInfoList files = source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        PlacedFile p;
        p.received = file.fileName();
        p.size = file.size();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QString name = freeNameIn(to, p.received);
            const int error = moveWithoutReplacing(QFile::encodeName(file.absoluteFilePath()),
                                                   QFile::encodeName(target.filePath(name)));
            if (error == 0) {
                p.savedAs = name;
                // An earlier round may have left the text of EEXIST here.
                p.failure.clear();
                break;
            }
            p.failure = QString::fromLocal8Bit(std::strerror(error));
            if (error != EEXIST)
                break; // else the name was taken meanwhile: the next free one
        }
        placed.append(p);
    }
    return placed;
}

QString describePlaced(const QList<PlacedFile>& files) {
    QStringList lines;
    for (const PlacedFile& f : files) {
        const QString size = QStringLiteral("%1 bytes").arg(f.size);
        // An empty savedAs is the sign of failure, whatever the cause.
        if (f.savedAs.isEmpty())
            lines << QStringLiteral("%1 (%2) could not be moved: %3").arg(f.received, size, f.failure);
        else if (f.savedAs == f.received)
            lines << QStringLiteral("%1 (%2)").arg(f.received, size);
        else
            lines << QStringLiteral("%1 saved as %2, a file of that name exists (%3)").arg(f.received, f.savedAs, size);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvel
