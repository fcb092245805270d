#pragma once
// The plot's picture: axes with round-numbered ticks, a grid, and each shown
// series drawn from its min/max-per-column decimation (core/PlotDecimation),
// so a redraw costs the same for a thousand points as for ten million.
// Called under the store's lock; touches nothing but the painter.

#include "core/PlotDecimation.h"
#include "core/PlotStore.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <vector>

namespace quorvel {

struct PlotView {
    PlotX x = PlotX::Sample;
    double x0 = 0, x1 = 1; // samples, or ms since the epoch
    bool autoY = true;
    double y0 = 0, y1 = 1; // used when !autoY
};

struct PlotLook {
    std::vector<QColor> colours; // per series; a series beyond the list gets the palette's
    std::vector<bool> hidden;    // per series; missing means shown
    static QColor paletteColour(int series);
    QColor colour(int s) const { return size_t(s) < colours.size() ? colours[size_t(s)] : paletteColour(s); }
    bool shown(int s) const { return size_t(s) >= hidden.size() || !hidden[size_t(s)]; }
};

struct PlotPainted {
    QRect area;                       // the data area within the picture
    double y0 = 0, y1 = 1;            // the y range drawn (auto or fixed)
    std::vector<PlotSummary> visible; // per series: its points within the x range
};

class PlotPicture {
public:
    // Fastest on a painter over a 32-bit QImage without scaling (dense
    // series are written into its pixels); any other device gets lines.
    // The data area of a picture of rect's size.
    static QRect dataArea(const QRect& rect, const QFontMetrics& metrics);
    void paint(QPainter& p, const QRect& rect, const PlotStore& store, const PlotView& view,
               const PlotLook& look, PlotPainted& out);

private:
    std::vector<PlotDecimated> decimated_; // kept between paints: no allocation per frame
    std::vector<QPointF> line_;
};

} // namespace quorvel
