/*
 * Turns a port's failure message into facts and the facts into text for the user.
 * probePortFailure() takes the error number from the message and looks up only what that error
 * needs: the owning group, the holding processes, the ports present or how a connection ended.
 * portFailureAdvice() then joins a line naming the port and the failure with the hint hintFor()
 * picks, without touching the system again.
 */
#include "serial/PortFailureAdvice.h"

#include "serial/ConnectionEnds.h"
#include "serial/DeviceFactory.h"
#include "serial/TcpLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

bool isUrl(const QString& port) {
    return port.contains(QStringLiteral("://"));
}

QString shownName(const QString& port) {
    return isUrl(port) ? port : deviceOpenName(port);
}

QString pickPortHint() {
    return QStringLiteral("Pick a port in \"Port Sett.\".");
}

// "rfc2217://" or "socket://" when the port is such a URL but names no
// port (or no host): the back-end refuses it with EINVAL.
QString networkSchemeWithoutPort(const QString& port) {
    // The scheme must match before the parse counts, so a device path, or a URL of another scheme,
    // gives an empty string and hintFor() goes on to its switch.
    for (const char* scheme : {"rfc2217", "socket"}) {
        HostPort where;
        if (hasScheme(port, scheme) && !parsePortUrl(port, scheme, where))
            return QLatin1String(scheme) + QStringLiteral("://");
    }
    return QString();
}

// The order of the tests matters: EINVAL can mean refused line settings or an incomplete URL, so
// the message's start is tested before the port's form. An EINVAL that fits neither falls through
// the switch to an empty hint.
QString hintFor(const PortFailureFacts& f) {
    if (f.port.isEmpty())
        return pickPortHint();
    if (f.message.startsWith(QStringLiteral("SetCommState")) && f.error == EINVAL)
        return QStringLiteral("The device refuses these line settings; choose another baud rate, data bits, "
                              "stop bits or parity in \"Port Sett.\".");
    if (f.error == EINVAL) {
        if (const QString scheme = networkSchemeWithoutPort(f.port); !scheme.isEmpty())
            return scheme + QStringLiteral(" needs a port: ") + scheme + QStringLiteral("HOST:PORT");
    }
    switch (f.error) {
    case EACCES:
    case EPERM:
        // The group is empty when the device could not be examined. Joining root is not suggested
        // either, so both cases send the user to the administrator.
        if (f.group.isEmpty() || f.group == QStringLiteral("root"))
            return QStringLiteral("Your user may not open this device; ask the administrator for access.");
        // Both %1 marks are filled by the one arg() call: for the group dialout the command reads
        // "sudo usermod -aG dialout $USER".
        return QStringLiteral("Your user is not in the group \"%1\" that owns the device. Join it with "
                              "\"sudo usermod -aG %1 $USER\", then log out and in again.")
            .arg(f.group);
    case EBUSY:
    case EAGAIN:
        if (f.holders.isEmpty())
            return QStringLiteral("Another program holds the port. Close it, then press Connect again.");
        return QStringLiteral("Another program holds the port: %1. Close it, then press Connect again.")
            .arg(f.holders.join(QStringLiteral(", ")));
    case ENOENT:
    case ENODEV:
    case ENXIO:
        if (f.present.isEmpty())
            return QStringLiteral("The port does not exist, and no serial port is present: is the device "
                                  "plugged in?");
        return QStringLiteral("The port does not exist. Present: %1.").arg(f.present.join(QStringLiteral(", ")));
    case EISDIR:
        return pickPortHint();
    case ENOTTY:
        return QStringLiteral("This is not a serial port. ") + pickPortHint();
    case EIO:
        return QStringLiteral("The device stopped answering: it was unplugged, or its driver failed.");
    case ECONNREFUSED:
        return QStringLiteral("Nothing accepts connections at that address: is the server running?");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("The host cannot be reached from here.");
    case ETIMEDOUT:
        return QStringLiteral("The other side did not answer in time.");
    case ECONNRESET:
        // Only a URL has a peer, so for a device this error gets no hint and the advice stays one
        // line.
        if (!isUrl(f.port))
            return QString();
        if (f.closedByPeer)
            return QStringLiteral("The other side closed the connection.");
        return QStringLiteral("The other side broke the connection off (a reset).");
    default:
        return QString();
    }
}

// The path a port opens, inside the made-up tree when there is one.
QString pathUnder(const QString& port, const SystemRoots& roots) {
    // With roots.dev "/tmp/dev", "/dev/ttyUSB0" loses its first four characters and becomes
    // "/tmp/dev/ttyUSB0"; the slash after "/dev" is kept as the separator.
    QString path = deviceOpenName(port);
    if (path.startsWith(QStringLiteral("/dev/")) && roots.dev != QStringLiteral("/dev"))
        path = roots.dev + path.mid(4);
    return path;
}

// Empty when stat fails. A group id without a name is given as its number, so the hint still has
// something to show.
QString groupOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    if (const struct group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}

// Processes with a descriptor open on the device (only those this user may
// look into).
QStringList holdersOf(const QString& path, const QString& proc) {
    // Links are resolved on both sides, so a by-id name matches a process that opened the kernel
    // name. An empty target must return early, since descriptors that resolve to no file, such as
    // sockets, give an empty path too and would all match.
    const QString target = QFileInfo(path).canonicalFilePath();
    QStringList holders;
    if (target.isEmpty())
        return holders;
    const QString self = QString::number(::getpid());
    const QDir procDir(proc);
    for (const QString& pid : procDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Process folders in /proc are named by number; other entries are skipped, and so is this
        // program itself.
        if (pid == self || pid.isEmpty() || !pid.front().isDigit())
            continue;
        const QDir fds(procDir.filePath(pid + QStringLiteral("/fd")));
        // The System flag is needed to list links to device files, which are the very entries
        // sought here.
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(fd)).canonicalFilePath() != target)
                continue;
            QFile comm(procDir.filePath(pid + QStringLiteral("/comm")));
            QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                          : QStringLiteral("a program");
            holders << QStringLiteral("%1 (pid %2)").arg(name, pid);
            // One match is enough: a process with several descriptors on the device is listed
            // once.
            break;
        }
    }
    return holders;
}

} // namespace

int errorNumberOf(const QString& message) {
    // Anchored at the end, so only a closing number counts: "Open failed (Error: 13)" gives 13,
    // while the same words followed by more text give 0.
    static const QRegularExpression tail(QStringLiteral(" \\(Error: (-?\\d+)\\)$"));
    const QRegularExpressionMatch m = tail.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString systemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

// An orderly close and a reset share ECONNRESET, whose system text speaks of a reset, so the
// orderly one gets words of its own.
QString failureWords(const PortFailureFacts& f) {
    if (f.error == ECONNRESET && f.closedByPeer)
        return QStringLiteral("Connection closed by the other side");
    return systemErrorText(f.error);
}

// For "/dev/ttyUSB0" with EACCES the first line ends in "Permission denied." and the hint follows
// on the second. With error 0 the first line is only the name and a full stop.
QString portFailureAdvice(const PortFailureFacts& f) {
    QString first;
    if (f.port.isEmpty())
        first = QStringLiteral("No port is set.");
    else if (f.error != 0)
        first = shownName(f.port) + QStringLiteral(": ") + failureWords(f) + QLatin1Char('.');
    else
        first = shownName(f.port) + QLatin1Char('.');
    const QString hint = hintFor(f);
    return hint.isEmpty() ? first : first + QLatin1Char('\n') + hint;
}

// A URL returns before any file system lookup, as it has no device node, group or holder. The
// connection's end is asked for only after ECONNRESET, since closedByPeer has no meaning for other
// errors.
PortFailureFacts probePortFailure(const QString& port, const QString& message, const ProbeRoots& roots) {
    PortFailureFacts f;
    f.port = port;
    f.message = message;
    f.error = errorNumberOf(message);
    if (isUrl(port)) {
        f.closedByPeer = f.error == ECONNRESET && lastConnectionEnd(port) == ConnectionEnd::ClosedByPeer;
        return f;
    }
    if (port.isEmpty())
        return f;
    // Lookups use the path inside the given roots, while f.port keeps the name as the user set it
    // for display.
    const QString path = pathUnder(port, roots.system);
    switch (f.error) {
    case EACCES:
    case EPERM:
        f.group = groupOf(path);
        break;
    case EBUSY:
    case EAGAIN:
        f.holders = holdersOf(path, roots.proc);
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // Kernel names come first, then by-id links, so one USB adapter can appear under both
        // names.
        f.present = serialPortNamesIn(roots.system.sys + QStringLiteral("/class/tty")) +
                    stablePortNames(roots.system);
        break;
    default:
        break;
    }
    return f;
}

} // namespace quorvel
