/*
 * Maps a port name, by its text, to the back-end object that serves it and to the name to open.
 */
#include "serial/DeviceFactory.h"

#include "serial/LoopDevice.h"
#include "serial/Rfc2217Device.h"
#include "serial/SocketDevice.h"
#include "serial/TcpLink.h"
#include "serial/TermiosDevice.h"

#include <QDir>

namespace quorvel {

std::unique_ptr<SerialDevice> makeSerialDevice(const QString& port) {
    if (hasScheme(port, "rfc2217"))
        return std::make_unique<Rfc2217Device>();
    if (hasScheme(port, "socket"))
        return std::make_unique<SocketDevice>();
    if (hasScheme(port, "loop"))
        return std::make_unique<LoopDevice>();
    // Any other name lands here, even one with an unknown scheme, so the result is never null.
    return std::make_unique<TermiosDevice>();
}

// mid(1) drops only the tilde: "~/boards/uno" becomes the home path followed by "/boards/uno".
QString deviceOpenName(const QString& port) {
    // A link of the user's own ("~/boards/uno") stays as typed in the settings.
    if (port.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + port.mid(1);
    return port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

} // namespace quorvel
