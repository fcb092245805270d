/*
 * Moves port settings between a PortSettings value and the "ComPort" section of an ini file. The
 * two section functions work on an IniFile already in memory, turning each setting into its text
 * form and back. The path versions wrap them: loading fills a copy and hands it over at the end,
 * storing runs the writer inside one update of the settings file.
 */
#include "settings/ComPortSettings.h"

#include "serial/ComPortFailure.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

#include <exception>

namespace quorvel {

namespace {

const QString section = QStringLiteral("ComPort"); // the component's name

[[noreturn]] void failLoad() {
    throw EComPort(QStringLiteral("Failed to load settings"));
}

} // namespace

void readPortSection(const IniFile& ini, PortSettings& s) {
    // Nothing of ours to read (no file, an unreadable one, no section): the
    // custom rate's own default must not replace the present value.
    if (!ini.hasSection(section))
        return;
    s.Port = ini.readString(section, QStringLiteral("Port"), s.Port);
    s.BaudRate = baudRateFromText(ini.readString(section, QStringLiteral("BaudRate"), toText(s.BaudRate)));
    // Tests the rate just read, so BaudRate has to be converted first. With another rate a
    // CustomBaudRate line in the file is ignored and the present custom rate stays.
    if (s.BaudRate == brCustom)
        s.CustomBaudRate = ini.readInteger(section, QStringLiteral("CustomBaudRate"), 9600);
    s.StopBits = stopBitsFromText(ini.readString(section, QStringLiteral("StopBits"), toText(s.StopBits)));
    s.DataBits = dataBitsFromText(ini.readString(section, QStringLiteral("DataBits"), toText(s.DataBits)));
    s.Parity = parityFromText(ini.readString(section, QStringLiteral("Parity"), toText(s.Parity)));
    const QString preset =
        ini.readString(section, QStringLiteral("FlowControl"), toText(s.FlowControl.FlowControl()));
    s.FlowControl.SetFlowControl(flowControlFromText(preset));
}

void writePortSection(IniFile& ini, const PortSettings& s) {
    ini.writeString(section, QStringLiteral("Port"), s.Port);
    ini.writeString(section, QStringLiteral("BaudRate"), toText(s.BaudRate));
    // With another rate a CustomBaudRate line already in the file is left standing; the reader
    // skips it then.
    if (s.BaudRate == brCustom)
        ini.writeInteger(section, QStringLiteral("CustomBaudRate"), s.CustomBaudRate);
    ini.writeString(section, QStringLiteral("StopBits"), toText(s.StopBits));
    ini.writeString(section, QStringLiteral("DataBits"), toText(s.DataBits));
    ini.writeString(section, QStringLiteral("Parity"), toText(s.Parity));
    ini.writeString(section, QStringLiteral("FlowControl"), toText(s.FlowControl.FlowControl()));
}

void LoadSettings(PortSettings& settings, const QString& path) {
    // An unreadable file does not throw here: IniFile comes back empty, no section is found and
    // the load ends normally with nothing changed.
    try {
        PortSettings loaded = settings;
        readPortSection(IniFile(path), loaded);
        settings = loaded; // all or nothing
    } catch (const std::exception&) {
        failLoad();
    }
}

void StoreSettings(const PortSettings& settings, const QString& path) {
    // updateSettingsFile reads and saves under a lock, which a plain IniFile followed by save()
    // would not.
    updateSettingsFile(SettingsLocation(path), [&](IniFile& ini) { writePortSection(ini, settings); });
}

} // namespace quorvel
