#pragma once
// The plot window's own section of the settings file, "Plot": where the
// window was and how big, and what it read and showed.
//
//   [Plot]
//   Left=700        Top=120        (the frame's top-left; absent: beside the main window)
//   Width=900       Height=480     (the client area)
//   Points=1000000  (points kept per series, 1000..50000000)
//   Source=0        (0 text lines, 1 bytes, 2 16-bit LE unsigned, 3 LE signed,
//                    4 BE unsigned, 5 BE signed)
//   XAxis=0         (0 sample number, 1 arrival time)
//   SpanSamples=1000  SpanSeconds=10   (what Follow shows)
//
// Reading goes by the file's rules (IniFile.h): a missing key or a value out
// of its range gives the default. Writing changes only this section; the
// caller saves the file.

#include "core/PlotStore.h"
#include "settings/IniFile.h"

#include <QPoint>
#include <QSize>
#include <optional>

namespace quorvel {

struct PlotSettings {
    std::optional<QPoint> position;
    QSize size{900, 480};
    int32_t points = int32_t(PlotStore::kDefaultPoints);
    PlotForm form;
    PlotX x = PlotX::Sample;
    int32_t spanSamples = 1000;
    int32_t spanSeconds = 10;

    bool operator==(const PlotSettings&) const = default;
};

PlotSettings loadPlotSettings(const IniFile& ini);
void storePlotSettings(IniFile& ini, const PlotSettings& settings);

} // namespace quorvel
