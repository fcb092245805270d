/*
 * Works out from the arguments and a snapshot of three environment variables whether Qt would
 * start on X11 with no display named, and returns the message for that case or an empty string.
 */
#include "app/DisplayCheck.h"

#include <QtGlobal>

namespace quorvel {

namespace {

// The value of Qt's option "-name VALUE" (also "--name", "-name=VALUE");
// the last one given counts, as with Qt.
bool qtOption(const QStringList& arguments, const QString& name, QString& value) {
    bool found = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        // Cut down to one dash, so that both spellings match the same text below.
        if (argument.startsWith(QStringLiteral("--")))
            argument.remove(0, 1);
        const QString option = QLatin1Char('-') + name;
        if (argument == option && i + 1 < arguments.size()) {
            // Steps over the value, so that it is not taken for an option itself.
            value = arguments[++i];
            found = true;
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            value = argument.mid(option.size() + 1);
            found = true;
        }
    }
    return found;
}

// "xcb" of "xcb:opts;wayland".
QString firstPlatform(const QString& list) {
    return list.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
}

} // namespace

DisplayEnvironment displayEnvironmentOfThisProcess() {
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY")};
}

QString missingDisplayMessage(const QStringList& arguments, const DisplayEnvironment& environment) {
    QString platform;
    if (!qtOption(arguments, QStringLiteral("platform"), platform))
        platform = environment.qpaPlatform;
    if (platform.isEmpty() && !environment.waylandDisplay.isEmpty())
        return QString(); // Qt may well pick Wayland
    // An empty platform goes on to the display test just as xcb does.
    if (!platform.isEmpty() && firstPlatform(platform) != QStringLiteral("xcb"))
        return QString();
    QString named;
    // The arguments are searched only when DISPLAY is empty; an empty '-display=' names nothing
    // and does not count.
    if (!environment.display.isEmpty() ||
        (qtOption(arguments, QStringLiteral("display"), named) && !named.isEmpty()))
        return QString();
    return QStringLiteral("quorvel: cannot open the display (DISPLAY is not set)\n");
}

} // namespace quorvel
