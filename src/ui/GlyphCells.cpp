#include "ui/GlyphCells.h"

#include "core/ReceiveLayout.h"

#include <QGlyphRun>
#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

// Room left and right of the pen position, beyond the advance, for ink that
// reaches past it.
constexpr int kSide = 4;

} // namespace

void GlyphCells::reset(const QRawFont& font, int ascent, int rowHeight) {
    font_ = font;
    ascent_ = ascent;
    rowHeight_ = rowHeight;
    colours_.clear();
}

const GlyphCells::Cell& GlyphCells::cell(quint32 glyph, int subPixel, QRgb pen, QRgb background) {
    Colours* colours = nullptr;
    for (Colours& c : colours_)
        if (c.pen == pen && c.background == background)
            colours = &c;
    if (!colours)
        colours = &colours_.emplace_back(Colours{pen, background, {}});
    const quint64 key = (quint64(glyph) << 8) | quint64(subPixel);
    auto it = colours->cells.find(key);
    if (it == colours->cells.end())
        it = colours->cells.insert(key, draw(glyph, subPixel, pen, background));
    return *it;
}

int GlyphCells::size() const {
    int n = 0;
    for (const Colours& c : colours_)
        n += int(c.cells.size());
    return n;
}

GlyphCells::Cell GlyphCells::draw(quint32 glyph, int subPixel, QRgb pen, QRgb background) const {
    const qreal advance = font_.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
    const int width = int(std::ceil(advance)) + 2 * kSide + 1;
    QImage img(width, rowHeight_, QImage::Format_RGB32);
    img.fill(background);
    {
        QPainter p(&img);
        p.setPen(QColor::fromRgb(pen));
        QGlyphRun run;
        run.setRawFont(font_);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(kSide + qreal(subPixel) / kSubPixel, ascent_)});
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    // Keep the ink's bounds only: around it the display shows its own background.
    int left = width, right = -1, top = rowHeight_, bottom = -1;
    for (int y = 0; y < rowHeight_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (line[x] != (background | 0xFF000000u)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return {img.copy(left, top, right - left + 1, bottom - top + 1), QPoint(left - kSide, top)};
}

} // namespace quorvel
