// Kept apart from ComPortSettings.cpp so that code using only the settings
// values does not pull in the component.
#include "serial/ComPort.h"
#include "settings/ComPortSettings.h"

#include <exception>

namespace quorvel {

void LoadSettings(TComPort& port, const QString& path) {
    PortSettings settings = port.Settings();
    LoadSettings(settings, path);
    try {
        port.SetSettings(settings);
    } catch (const std::exception&) {
        throw EComPort(QStringLiteral("Failed to load settings"));
    }
}

void StoreSettings(const TComPort& port, const QString& path) {
    StoreSettings(port.Settings(), path);
}

} // namespace quorvel
