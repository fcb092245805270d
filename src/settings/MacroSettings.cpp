/*
 * Moves a MacroSet between memory and its section of an IniFile. Loading and storing loop over the
 * same four keys, built by one helper, so a key changed for one has to change for the other too.
 */
#include "settings/MacroSettings.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString section = QStringLiteral("Makros");

// The loop index counts from 0 and the file from 1, so index 0 with "Name" gives Name1.
QString key(const char* stem, int index) {
    return QLatin1String(stem) + QString::number(index + 1);
}

} // namespace

MacroSet loadMacros(const IniFile& ini) {
    MacroSet macros;
    for (int i = 0; i < kMacroCount; ++i) {
        Macro& m = macros[size_t(i)];
        m.name = ini.readString(section, key("Name", i), m.name);
        // Checked before the cast: a stored 7 leaves the default form in place.
        const int32_t form = ini.readInteger(section, key("Art", i), int32_t(m.form));
        if (form == int32_t(MacroForm::Text) || form == int32_t(MacroForm::Hex))
            m.form = MacroForm(form);
        m.content = ini.readString(section, key("Inhalt", i), m.content);
        m.repeatMs = std::clamp(ini.readInteger(section, key("Intervall", i), m.repeatMs), 0, kMaxRepeatMs);
    }
    return macros;
}

void storeMacros(IniFile& ini, const MacroSet& macros) {
    // Defaults are still written when the section exists; otherwise the old keys of cleared macros
    // would come back on the next load.
    if (macros == MacroSet{} && !ini.hasSection(section))
        return;
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& m = macros[size_t(i)];
        ini.writeString(section, key("Name", i), m.name);
        ini.writeInteger(section, key("Art", i), int32_t(m.form));
        ini.writeString(section, key("Inhalt", i), m.content);
        ini.writeInteger(section, key("Intervall", i), m.repeatMs);
    }
}

} // namespace quorvel
