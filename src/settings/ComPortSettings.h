#pragma once
// The port component's own section of the settings file, "ComPort":
// Port, BaudRate, CustomBaudRate (only with BaudRate "Custom"), StopBits,
// DataBits, Parity and FlowControl (the preset worked out from the flags).
//
// Loading reads each key with the present value as its default (the custom
// rate defaults to 9600), turns unknown texts into the fallbacks of the text
// forms, applies the preset ("Custom" leaves the flags) and never touches the
// DTR mode. A file that is missing, cannot be read or has no "ComPort"
// section leaves everything as it is. Any failure inside a load raises
// EComPort "Failed to load settings", inside a store EComPort "Failed to
// store settings" (a SettingsStoreFailure, SettingsFile.h, which names the
// file and the reason); the file is then as it was.

#include "serial/PortSettings.h"

#include <QString>

namespace quorvel {

class IniFile;
class TComPort;
struct SettingsLocation;

// The section in a file already read, and into a copy in memory. The read
// never fails; the write changes only the copy (IniFile::save stores it).
void readPortSection(const IniFile& ini, PortSettings& settings);
void writePortSection(IniFile& ini, const PortSettings& settings);

// Each opens the file for itself and is done with it when it returns; the
// store is one save of the file (SettingsFile.h).
void LoadSettings(PortSettings& settings, const QString& path);
void StoreSettings(const PortSettings& settings, const QString& path);

// The same on the component; the loaded settings are applied as one update.
void LoadSettings(TComPort& port, const QString& path);
void LoadSettings(TComPort& port, const IniFile& ini);
void StoreSettings(const TComPort& port, const QString& path);

} // namespace quorvel
