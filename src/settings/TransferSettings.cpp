/*
 * Loads and stores the file transfer choices. Loading begins with a default TransferSettings; a
 * way replaces its default only when the number maps to a TransferWay, delays are clamped, and the
 * folders and the flag are taken as read. Storing writes the fields unchecked, so a value out of
 * range is dealt with at the next load.
 */
#include "settings/TransferSettings.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString section = QStringLiteral("Dateiversand");
const QString keyWay = QStringLiteral("Art");
const QString keyLineDelay = QStringLiteral("Zeilenpause");
const QString keyCharDelay = QStringLiteral("Zeichenpause");
const QString keyFolder = QStringLiteral("Ordner");
const QString keyReceiveWay = QStringLiteral("Empfangsart");
const QString keyReceiveFolder = QStringLiteral("Empfangsordner");
const QString keyShow = QStringLiteral("Protokoll_zeigen");

// A delay out of range goes to the nearer limit and not to fallback: -5 becomes 0, 70000 becomes
// 60000.
int32_t delay(const IniFile& ini, const QString& key, int32_t fallback) {
    return std::clamp(ini.readInteger(section, key, fallback), 0, TransferSettings::kMaxDelayMs);
}

} // namespace

TransferSettings loadTransferSettings(const IniFile& ini) {
    TransferSettings s;
    if (const auto way = transferWayFromNumber(ini.readInteger(section, keyWay, int32_t(s.way))))
        s.way = *way;
    s.lineDelayMs = delay(ini, keyLineDelay, s.lineDelayMs);
    s.charDelayMs = delay(ini, keyCharDelay, s.charDelayMs);
    s.folder = ini.readString(section, keyFolder, s.folder);
    // A valid way is still passed over when canReceive refuses it; receiveWay then keeps its
    // default.
    if (const auto way = transferWayFromNumber(ini.readInteger(section, keyReceiveWay, int32_t(s.receiveWay)));
        way && canReceive(*way))
        s.receiveWay = *way;
    s.receiveFolder = ini.readString(section, keyReceiveFolder, s.receiveFolder);
    s.showProtocol = ini.readBool(section, keyShow, s.showProtocol);
    return s;
}

void storeTransferSettings(IniFile& ini, const TransferSettings& s) {
    ini.writeInteger(section, keyWay, int32_t(s.way));
    ini.writeInteger(section, keyLineDelay, s.lineDelayMs);
    ini.writeInteger(section, keyCharDelay, s.charDelayMs);
    ini.writeString(section, keyFolder, s.folder);
    ini.writeInteger(section, keyReceiveWay, int32_t(s.receiveWay));
    ini.writeString(section, keyReceiveFolder, s.receiveFolder);
    ini.writeBool(section, keyShow, s.showProtocol);
}

} // namespace quorvel
