// Kept apart from ComPortSettings.cpp so that code using only the settings
// values does not pull in the component.
#include "serial/ComPort.h"
#include "settings/ComPortSettings.h"
#include "settings/IniFile.h"

#include <exception>

namespace quorvel {

void LoadSettings(TComPort& port, const IniFile& ini) {
    try {
        PortSettings settings = port.Settings();
        readPortSection(ini, settings);
        port.SetSettings(settings);
    } catch (const std::exception&) {
        throw EComPort(QStringLiteral("Failed to load settings"));
    }
}

void LoadSettings(TComPort& port, const QString& path) {
    LoadSettings(port, IniFile(path));
}

void StoreSettings(const TComPort& port, const QString& path) {
    StoreSettings(port.Settings(), path);
}

} // namespace quorvel
