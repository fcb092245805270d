#include "serial/DeviceFactory.h"

#include "serial/TermiosDevice.h"

#include <QDir>

namespace quorvel {

std::unique_ptr<SerialDevice> makeSerialDevice(const QString& /*port*/) {
    return std::make_unique<TermiosDevice>();
}

QString deviceOpenName(const QString& port) {
    // A link of the user's own ("~/boards/uno") stays as typed in the settings.
    if (port.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + port.mid(1);
    return port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

} // namespace quorvel
