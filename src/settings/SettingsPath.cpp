#include "settings/SettingsPath.h"

#include <QCoreApplication>

namespace quorvel {

QString iniPathForExecutable(const QString& executablePath) {
    if (executablePath.isEmpty())
        return QString();
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const bool hasExtension = dot > nameStart;
    return (hasExtension ? executablePath.left(dot) : executablePath) + QStringLiteral(".INI");
}

QString applicationIniPath() {
    return iniPathForExecutable(QCoreApplication::applicationFilePath());
}

} // namespace quorvel
