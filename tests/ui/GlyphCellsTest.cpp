// The glyph images drawn ahead: a glyph asked for again, after images were
// dropped (too many) or more colour pairs came, is the glyph itself. The
// QApplication comes from the shared ui test environment.

#include "ui/GlyphCells.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <vector>

using quorvel::GlyphCells;

namespace {

constexpr QRgb kPen = 0xFF000000u;
constexpr QRgb kBackground = 0xFFFFFFE0u;

struct Font {
    QRawFont raw;
    int ascent, height;
};

Font sans() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(15);
    const QFontMetrics m(f);
    return {QRawFont::fromFont(f), m.ascent(), m.height()};
}

quint32 glyphOf(const Font& font, char16_t c) {
    return font.raw.glyphIndexesForString(QString(QChar(c))).value(0);
}

// The cell as a fresh set of images draws it.
GlyphCells::Cell fresh(const Font& font, quint32 glyph, int subPixel, QRgb pen, QRgb background) {
    GlyphCells cells;
    cells.reset(font.raw, font.ascent, font.height);
    return cells.cell(glyph, subPixel, pen, background);
}

void expectSame(const GlyphCells::Cell& got, const GlyphCells::Cell& want) {
    ASSERT_FALSE(want.ink.isNull()); // a glyph with ink, or the test shows nothing
    EXPECT_TRUE(got.ink == want.ink);
    EXPECT_EQ(got.place, want.place);
    EXPECT_EQ(got.shared, want.shared);
    EXPECT_EQ(got.outside, want.outside);
}

TEST(GlyphCells, AGlyphAskedForAfterTheImagesWereDroppedIsDrawnAnew) {
    const Font font = sans();
    const quint32 w = glyphOf(font, u'W');
    ASSERT_NE(w, 0u);
    // Enough glyphs in one colour pair that the images are dropped once, with
    // W among the last asked for before that; none asked for after it shares
    // W's place among the glyphs kept at hand (glyph numbers 512 apart do).
    constexpr size_t kWAt = 3999;
    std::vector<quint32> order;
    for (quint32 g = 1; order.size() < 4299; ++g)
        if (g != w && (order.size() < kWAt || g % 512 != w % 512))
            order.push_back(g);
    order.insert(order.begin() + kWAt, w);
    GlyphCells cells;
    cells.reset(font.raw, font.ascent, font.height);
    for (quint32 g : order)
        cells.cell(g, 0, kPen, kBackground);
    EXPECT_LT(cells.size(), 4096); // dropped indeed
    expectSame(cells.cell(w, 0, kPen, kBackground), fresh(font, w, 0, kPen, kBackground));
}

TEST(GlyphCells, AGlyphAskedForAfterManyColourPairsCameIsItself) {
    const Font font = sans();
    const quint32 a = glyphOf(font, u'a'), g = glyphOf(font, u'g');
    GlyphCells cells;
    cells.reset(font.raw, font.ascent, font.height);
    cells.cell(a, 0, kPen, kBackground);
    cells.cell(g, 32, kPen, kBackground);
    // A log of many colours: each pair's images are kept on their own.
    for (QRgb pen = 1; pen <= 40; ++pen)
        cells.cell(a, 0, 0xFF000000u | (pen * 0x050301u), kBackground);
    expectSame(cells.cell(a, 0, kPen, kBackground), fresh(font, a, 0, kPen, kBackground));
    expectSame(cells.cell(g, 32, kPen, kBackground), fresh(font, g, 32, kPen, kBackground));
    const QRgb red = 0xFFFF0000u;
    expectSame(cells.cell(a, 0, red, kBackground), fresh(font, a, 0, red, kBackground));
}

} // namespace
