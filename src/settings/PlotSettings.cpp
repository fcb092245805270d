/*
 * Converts between PlotSettings and the integer keys of its section. Loading starts from a default
 * object and passes each number through one range check, so a bad key costs only its own setting.
 * Storing writes the values unchecked. Both directions number the data source by its place in one
 * table.
 */
#include "settings/PlotSettings.h"

namespace quorvel {

namespace {

const QString section = QStringLiteral("Plot");

// A value out of range is replaced, not clamped: Points=500 reads as the default, not as 1000. The
// fallback itself is not checked, so a caller may pass one outside lo..hi as a marker.
int32_t readIn(const IniFile& ini, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    const int32_t v = ini.readInteger(section, QString::fromLatin1(key), fallback);
    return v >= lo && v <= hi ? v : fallback;
}

// The source list as the window offers it, in the file's numbering.
constexpr PlotForm kForms[] = {
    {PlotSource::TextLines, PlotByteForm::U8}, {PlotSource::Bytes, PlotByteForm::U8},
    {PlotSource::Bytes, PlotByteForm::U16LE},  {PlotSource::Bytes, PlotByteForm::S16LE},
    {PlotSource::Bytes, PlotByteForm::U16BE},  {PlotSource::Bytes, PlotByteForm::S16BE},
};

} // namespace

PlotSettings loadPlotSettings(const IniFile& ini) {
    PlotSettings s;
    constexpr int32_t far = 100000;
    // INT32_MIN lies outside -far..far, so it can only stand for a missing or refused key. A
    // position needs both coordinates; Left alone leaves it unset.
    const int32_t left = readIn(ini, "Left", INT32_MIN, -far, far);
    const int32_t top = readIn(ini, "Top", INT32_MIN, -far, far);
    if (left != INT32_MIN && top != INT32_MIN)
        s.position = QPoint(left, top);
    s.size = QSize(readIn(ini, "Width", s.size.width(), 200, far),
                   readIn(ini, "Height", s.size.height(), 150, far));
    s.points = readIn(ini, "Points", s.points, 1000, 50'000'000);
    // The bounds keep the index inside kForms. The order of that table is part of the file format:
    // moving an entry changes what saved files mean.
    s.form = kForms[readIn(ini, "Source", 0, 0, int32_t(std::size(kForms)) - 1)];
    s.x = PlotX(readIn(ini, "XAxis", 0, 0, 1));
    s.spanSamples = readIn(ini, "SpanSamples", s.spanSamples, 2, 50'000'000);
    s.spanSeconds = readIn(ini, "SpanSeconds", s.spanSeconds, 1, 100'000);
    return s;
}

void storePlotSettings(IniFile& ini, const PlotSettings& s) {
    auto put = [&](const char* key, int32_t v) { ini.writeInteger(section, QString::fromLatin1(key), v); };
    // Without a position, Left and Top already in the file stay untouched.
    if (s.position) {
        put("Left", s.position->x());
        put("Top", s.position->y());
    }
    put("Width", s.size.width());
    put("Height", s.size.height());
    put("Points", s.points);
    // Text lines match entry 0 whatever byte form they carry; a form the table lacks is stored as
    // 0 too.
    int32_t source = 0;
    for (size_t i = 0; i < std::size(kForms); ++i)
        if (kForms[i] == s.form || (s.form.source == PlotSource::TextLines && i == 0)) {
            source = int32_t(i);
            break;
        }
    put("Source", source);
    put("XAxis", int32_t(s.x));
    put("SpanSamples", s.spanSamples);
    put("SpanSeconds", s.spanSeconds);
}

} // namespace quorvel
