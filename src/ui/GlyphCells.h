#pragma once
// Glyphs of the receive display drawn ahead: each glyph is drawn once per pen,
// background and sub-pixel offset into a small opaque image that holds just
// its ink, and that image is copied wherever the glyph shows. Copying is many
// times cheaper than blending a glyph's coverage pixel by pixel at every
// paint, and gives the same pixels as long as no earlier glyph put ink into
// the image's columns and the background under all of it is the image's (the
// painter sees to both). Only for a painter at one device pixel per pixel.

#include "ui/PixelCopier.h"

#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRgb>
#include <array>
#include <unordered_map>
#include <vector>

namespace quorvel {

class GlyphCells {
public:
    struct Cell {
        QImage ink;           // empty for a glyph without ink (a blank)
        PixelView pixels;     // ink's, read once
        QPoint place;         // of the ink's top left from the pen position's whole pixel, row top
        bool shared = false;  // ink in a column shared with a neighbour's box (and its background)
        bool outside = false; // ink above or below the row: always blend it
    };

    // Drops what was drawn: the font or the row geometry changed.
    void reset(const QRawFont& font, int ascent, int rowHeight);
    // The glyph as drawn with the pen at x = whole + subPixel / kSubPixel and
    // its baseline at the row top + ascent.
    const Cell& cell(quint32 glyph, int subPixel, QRgb pen, QRgb background);
    // Two glyphs whose ink meets, drawn ahead together on the background: the
    // first with its pen at subPixel as in cell(), the second `distance` whole
    // pixels and secondSub sub-pixels further on. Its pixels are the first
    // glyph's image with the second blended over it, so where the first was
    // copied alone onto its background the pair can be copied over it.
    // place is from the first pen position's whole pixel.
    const Cell& pair(quint32 first, int subPixel, quint32 second, int secondSub, int distance, QRgb pen,
                     QRgb background);
    // How many glyph images are held, and of those, pairs.
    int size() const;
    int pairCount() const { return int(pairs_.size()); }

private:
    Cell draw(quint32 glyph, int subPixel, QRgb pen, QRgb background) const;
    Cell drawPair(quint32 first, int subPixel, quint32 second, int secondSub, int distance, QRgb pen,
                  QRgb background) const;
    // The glyphs at their pen positions x, in an image of width pixels.
    QImage drawGlyphs(const QList<quint32>& glyphs, const QList<qreal>& xs, int width, QRgb pen,
                      QRgb background) const;
    // The ink of img, drawn with the pen from x to x + advance, in its bounds.
    Cell inkOf(const QImage& img, qreal x, qreal advance, QRgb background) const;
    qreal advanceOf(quint32 glyph) const;
    void learnOffsets();
    const Cell& lookUp(quint64 key, QRgb pen, QRgb background);
    void forgetRecent();

    QRawFont font_;
    int ascent_ = 0;
    int rowHeight_ = 1;
    // The font engine draws a glyph at a few sub-pixel offsets only: each
    // offset maps to the first one drawn the same, so one image serves them all.
    std::array<uint8_t, 256> sameAs_{};
    bool offsetsLearnt_ = false;
    struct Colours {
        QRgb pen, background;
        // By glyph and sub-pixel offset; a cell stays where it is until the map is emptied.
        std::unordered_map<quint64, Cell> cells;
    };
    std::vector<Colours> colours_; // a handful: text, marked, selected, a log's colours
    size_t last_ = 0;              // the pair asked for last
    // The cells handed out last, by glyph and offset: a row's glyphs are mostly
    // found here, without hashing and without looking for their colours.
    struct Recent {
        quint64 key = ~quint64{0};
        QRgb pen = 0, background = 0;
        const Cell* cell = nullptr;
    };
    std::array<Recent, 512> recent_{};
    struct PairKey {
        quint32 first, second;
        int subPixel, secondSub, distance;
        QRgb pen, background;
        bool operator==(const PairKey&) const = default;
    };
    struct PairHash {
        size_t operator()(const PairKey& k) const;
    };
    std::unordered_map<PairKey, Cell, PairHash> pairs_;
};

} // namespace quorvel
