/*
 * Carries the log settings to and from their section of an IniFile in memory, with the defaults of
 * LogSettings standing in for what cannot be read.
 */
#include "settings/LogSettings.h"

namespace quorvel {

namespace {

// These are the words looked up in the file: change one, and the value in existing files is no
// longer found.
const QString section = QStringLiteral("Mitschnitt");
const QString keyFolder = QStringLiteral("Ordner");
const QString keyForm = QStringLiteral("Form");
const QString keySent = QStringLiteral("Gesendet");
const QString keyAppend = QStringLiteral("Anhaengen");
const QString keyFile = QStringLiteral("Datei");

} // namespace

LogSettings loadLogSettings(const IniFile& ini) {
    LogSettings s;
    s.folder = ini.readString(section, keyFolder, s.folder);
    const int32_t form = ini.readInteger(section, keyForm, int32_t(s.form));
    // Checked before the cast, so s.form never holds a value outside the enum; a stored 7 leaves
    // the default.
    if (form == int32_t(LogForm::Raw) || form == int32_t(LogForm::Text))
        s.form = LogForm(form);
    s.logSent = ini.readBool(section, keySent, s.logSent);
    s.append = ini.readBool(section, keyAppend, s.append);
    s.fileName = ini.readString(section, keyFile, s.fileName);
    return s;
}

void storeLogSettings(IniFile& ini, const LogSettings& s) {
    ini.writeString(section, keyFolder, s.folder);
    ini.writeInteger(section, keyForm, int32_t(s.form));
    ini.writeBool(section, keySent, s.logSent);
    ini.writeBool(section, keyAppend, s.append);
    ini.writeString(section, keyFile, s.fileName);
}

} // namespace quorvel
