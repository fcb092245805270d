/*
 * Moves ShareOptions between memory and one section of an IniFile. Loading starts from a
 * default-built ShareOptions and passes each field in as its own fallback, so the defaults live in
 * that type alone. Loading and storing share the key constants, so what one writes the other finds
 * again.
 */
#include "settings/ShareSettings.h"

namespace quorvel {

namespace {

const QString section = QStringLiteral("Freigabe");
const QString keyPty = QStringLiteral("Pty");
const QString keyRfc2217 = QStringLiteral("RFC2217");
const QString keyRfc2217Port = QStringLiteral("RFC2217_Port");
const QString keyRaw = QStringLiteral("Raw");
const QString keyRawPort = QStringLiteral("Raw_Port");
const QString keyAnyAddress = QStringLiteral("Alle_Adressen");

// Checks the number in 32 bits before narrowing it: 65536 cast straight to uint16_t would turn
// into port 0, here it gives fallback, as 0 and -1 do.
uint16_t portNumber(const IniFile& ini, const QString& key, uint16_t fallback) {
    const int32_t n = ini.readInteger(section, key, fallback);
    return n >= 1 && n <= 65535 ? uint16_t(n) : fallback;
}

} // namespace

ShareOptions loadShareSettings(const IniFile& ini) {
    ShareOptions o;
    o.pty = ini.readBool(section, keyPty, o.pty);
    o.rfc2217 = ini.readBool(section, keyRfc2217, o.rfc2217);
    o.rfc2217Port = portNumber(ini, keyRfc2217Port, o.rfc2217Port);
    o.raw = ini.readBool(section, keyRaw, o.raw);
    o.rawPort = portNumber(ini, keyRawPort, o.rawPort);
    o.anyAddress = ini.readBool(section, keyAnyAddress, o.anyAddress);
    return o;
}

void storeShareSettings(IniFile& ini, const ShareOptions& o) {
    ini.writeBool(section, keyPty, o.pty);
    ini.writeBool(section, keyRfc2217, o.rfc2217);
    ini.writeInteger(section, keyRfc2217Port, o.rfc2217Port);
    ini.writeBool(section, keyRaw, o.raw);
    ini.writeInteger(section, keyRawPort, o.rawPort);
    ini.writeBool(section, keyAnyAddress, o.anyAddress);
}

bool hasShareSettings(const IniFile& ini) {
    return ini.hasSection(section);
}

} // namespace quorvel
