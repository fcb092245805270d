#pragma once
// Glyphs of the receive display drawn ahead: each glyph is drawn once per pen,
// background and sub-pixel offset into a small opaque image that holds just
// its ink, and that image is copied wherever the glyph shows. Copying is many
// times cheaper than blending a glyph's coverage pixel by pixel at every
// paint, and gives the same pixels, as long as the inks of neighbouring
// glyphs do not overlap (fixed-pitch digits and letters) and the painter
// draws at one device pixel per pixel.

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRgb>
#include <vector>

namespace quorvel {

class GlyphCells {
public:
    struct Cell {
        QImage ink;   // empty for a glyph without ink (a blank)
        QPoint place; // of the ink's top left from the pen position's whole pixel, row top
    };

    // Drops what was drawn: the font or the row geometry changed.
    void reset(const QRawFont& font, int ascent, int rowHeight);
    // The glyph as drawn at x = whole + subPixel / kSubPixel with its baseline
    // at the row top + ascent.
    const Cell& cell(quint32 glyph, int subPixel, QRgb pen, QRgb background);
    // How many glyph images are held.
    int size() const;

private:
    Cell draw(quint32 glyph, int subPixel, QRgb pen, QRgb background) const;

    QRawFont font_;
    int ascent_ = 0;
    int rowHeight_ = 1;
    struct Colours {
        QRgb pen, background;
        QHash<quint64, Cell> cells; // by glyph and sub-pixel offset
    };
    std::vector<Colours> colours_; // a handful: text, marked, selected
};

} // namespace quorvel
