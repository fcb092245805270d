/*
 * Lists serial ports from sysfs and the by-id links from the device folder, and describes each by
 * climbing from its tty to the USB device above it. availablePorts() joins both lists with the
 * loop-back entry and sorts the result. Each call reads the folders afresh and keeps nothing
 * between calls.
 */
#include "serial/PortNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace quorvel {

namespace {

// A ttyS entry exists for every possible legacy UART; only those with a
// detected chip (type other than 0) are real ports.
bool isRealPort(const QString& ttyDir, const QString& name) {
    // Virtual terminals also have entries in the tty class, but no driver link below a device, so
    // this test removes them.
    if (!QFileInfo::exists(ttyDir + QStringLiteral("/device/driver")))
        return false;
    if (!name.startsWith(QStringLiteral("ttyS")))
        return true;
    QFile type(ttyDir + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    const QByteArray value = type.readAll().trimmed();
    return !value.isEmpty() && value != "0";
}

// Names that differ only in case fall back to the exact comparison, so the order is the same on
// each run.
bool lessWithoutCase(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QString readTrimmed(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The read is capped at 256 bytes; sysfs ends its values with a newline, which trimming
    // removes.
    return QString::fromUtf8(f.read(256)).trimmed();
}

// The kernel name of the device a port names: "ttyUSB0" for "ttyUSB0",
// "/dev/ttyUSB0" and a by-id link to it.
QString kernelName(const QString& port, const SystemRoots& roots) {
    if (!port.contains(QLatin1Char('/')))
        return port;
    const QString devPrefix = roots.dev + QLatin1Char('/');
    QString path = port;
    if (path.startsWith(QStringLiteral("/dev/")) && roots.dev != QStringLiteral("/dev"))
        path = devPrefix + path.mid(5);
    // Follow links one at a time: the target need not exist in a test tree.
    for (int hops = 0; hops < 8; ++hops) {
        // The loop's limit of eight hops ends a cycle of links. symLinkTarget() gives an absolute
        // path, so the relative links udev makes can be followed from any working directory.
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return QFileInfo(path).fileName();
}

} // namespace

QStringList serialPortNamesIn(const QString& sysClassTty) {
    QStringList names;
    const QDir dir(sysClassTty);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : entries)
        if (isRealPort(dir.filePath(name), name))
            names << name;
    std::sort(names.begin(), names.end(), lessWithoutCase);
    return names;
}

QStringList serialPortNames() {
    return serialPortNamesIn(QStringLiteral("/sys/class/tty"));
}

QStringList stablePortNames(const SystemRoots& roots) {
    // The folder read follows roots.dev, but the names returned always start with "/dev/", as a
    // Port must; kernelName() maps them back into the given tree.
    const QString folder = roots.dev + QStringLiteral("/serial/by-id");
    const QDir dir(folder);
    QStringList names;
    // Dangling links too: udev removes them with the device.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        names << QStringLiteral("/dev/serial/by-id/") + name;
    std::sort(names.begin(), names.end(), lessWithoutCase);
    return names;
}

QString portDescription(const QString& port, const SystemRoots& roots) {
    if (port.contains(QStringLiteral("://")))
        return QString();
    const QString name = kernelName(port, roots);
    if (name.isEmpty())
        return QString();
    // From the tty's device up to the USB device, which carries the strings.
    QString dir = QFileInfo(roots.sys + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
                      .canonicalFilePath();
    // For a USB adapter the climb may go from ".../1-1/1-1:1.0/ttyUSB0" through "1-1:1.0" to
    // "1-1", which holds the strings. A missing device gives an empty path and skips the loop.
    for (int level = 0; level < 5 && !dir.isEmpty(); ++level) {
        const QString product = readTrimmed(dir + QStringLiteral("/product"));
        const QString maker = readTrimmed(dir + QStringLiteral("/manufacturer"));
        if (!product.isEmpty() && !maker.isEmpty())
            return product + QStringLiteral(" (") + maker + QLatin1Char(')');
        // At most one of the two is filled here, so joining them gives the known one alone.
        if (!product.isEmpty() || !maker.isEmpty())
            return product + maker;
        const QString parent = QFileInfo(dir).path();
        // Stops at the file system's root or on leaving the sysfs tree, so no unrelated folder is
        // read.
        if (parent == dir || !parent.startsWith(roots.sys))
            break;
        dir = parent;
    }
    return QString();
}

QString loopbackPortName() {
    return QStringLiteral("loop://");
}

void sortPortEntries(QList<PortEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PortEntry& a, const PortEntry& b) { return lessWithoutCase(a.name, b.name); });
}

// The loop-back entry is added without any lookup, so the list has at least that one entry even
// when the folders cannot be read.
QList<PortEntry> availablePorts(const SystemRoots& roots) {
    QList<PortEntry> entries;
    for (const QString& name : serialPortNamesIn(roots.sys + QStringLiteral("/class/tty")))
        entries.append({name, portDescription(name, roots)});
    for (const QString& name : stablePortNames(roots))
        entries.append({name, portDescription(name, roots)});
    entries.append({loopbackPortName(), QStringLiteral("Loop-back: what is sent comes back")});
    sortPortEntries(entries);
    return entries;
}

} // namespace quorvel
