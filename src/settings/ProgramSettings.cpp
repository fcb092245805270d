/*
 * Reads and writes the settings by walking forEachKey with one of two visitors. The type of each
 * field picks the visitor's overload, so a field of a new type needs one in both.
 */
#include "settings/ProgramSettings.h"

#include <algorithm>

namespace quorvel {

namespace {

// Each field arrives holding its default, which is passed on as the fallback and then overwritten
// with the result.
struct Reader {
    const IniFile& ini;

    void operator()(const QString& section, const QString& key, QString& field) const {
        field = ini.readString(section, key, field);
    }
    void operator()(const QString& section, const QString& key, bool& field) const {
        field = ini.readBool(section, key, field);
    }
    // Out-of-range numbers move to the nearest bound: TX-Mode=5 becomes 1.
    void operator()(const QString& section, const QString& key, int32_t& field, Range range) const {
        field = std::clamp(ini.readInteger(section, key, field), range.min, range.max);
    }
};

struct Writer {
    IniFile& ini;

    void operator()(const QString& section, const QString& key, const QString& field) const {
        ini.writeString(section, key, field);
    }
    void operator()(const QString& section, const QString& key, bool field) const {
        ini.writeBool(section, key, field);
    }
    // The range is taken only to match the visitor call; the value is written as it is and clamped
    // when it is next read.
    void operator()(const QString& section, const QString& key, int32_t field, Range) const {
        ini.writeInteger(section, key, field);
    }
};

} // namespace

ProgramSettings readProgramSettings(const IniFile& ini) {
    ProgramSettings s; // the defaults
    forEachKey(s, Reader{ini});
    return s;
}

void writeProgramSettings(IniFile& ini, const ProgramSettings& settings) {
    forEachKey(settings, Writer{ini});
}

} // namespace quorvel
