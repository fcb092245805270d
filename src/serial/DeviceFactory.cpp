#include "serial/DeviceFactory.h"

#include "serial/TermiosDevice.h"

namespace quorvel {

std::unique_ptr<SerialDevice> makeSerialDevice(const QString& /*port*/) {
    return std::make_unique<TermiosDevice>();
}

QString deviceOpenName(const QString& port) {
    return port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

} // namespace quorvel
