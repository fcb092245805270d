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

} // namespace

QStringList serialPortNamesIn(const QString& sysClassTty) {
    QStringList names;
    const QDir dir(sysClassTty);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : entries)
        if (isRealPort(dir.filePath(name), name))
            names << name;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QStringList serialPortNames() {
    return serialPortNamesIn(QStringLiteral("/sys/class/tty"));
}

} // namespace quorvel
