#include "ui/GlyphCells.h"

#include "core/ReceiveLayout.h"

#include <QGlyphRun>
#include <QHashFunctions>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Room left and right of the pen position, beyond the advance, for ink that
// reaches past it.
constexpr int kSide = 4;
// Text in many scripts or colours would fill memory with images: past this
// many per pen and background they are drawn anew.
constexpr int kMostCells = 4096;

static_assert(kSubPixel <= 256, "sub-pixel offsets are kept in a byte");

} // namespace

void GlyphCells::reset(const QRawFont& font, int ascent, int rowHeight) {
    font_ = font;
    ascent_ = ascent;
    rowHeight_ = rowHeight;
    forgetRecent();
    colours_.clear();
    pairs_.clear();
    offsetsLearnt_ = false; // at the first glyph asked for, not for every font set
}

void GlyphCells::learnOffsets() {
    offsetsLearnt_ = true;
    for (int i = 0; i < kSubPixel; ++i)
        sameAs_[size_t(i)] = uint8_t(i);
    // A round glyph shows every step of the engine's offsets.
    const quint32 probe = font_.glyphIndexesForString(QStringLiteral("o")).value(0);
    if (probe == 0)
        return;
    std::vector<std::pair<int, QImage>> seen;
    for (int i = 0; i < kSubPixel; ++i) {
        const QImage img =
            drawGlyphs({probe}, {kSide + qreal(i) / kSubPixel}, 3 * kSide + 16, 0xFF000000u, 0xFFFFFFFFu);
        for (const auto& [first, image] : seen)
            if (image == img) {
                sameAs_[size_t(i)] = uint8_t(first);
                break;
            }
        if (sameAs_[size_t(i)] == i)
            seen.emplace_back(i, img);
    }
}

const GlyphCells::Cell& GlyphCells::cell(quint32 glyph, int subPixel, QRgb pen, QRgb background) {
    if (!offsetsLearnt_)
        learnOffsets();
    const quint64 key = (quint64(glyph) << 8) | quint64(sameAs_[size_t(subPixel)]);
    Recent& recent = recent_[size_t((glyph * 67 + quint32(subPixel)) % recent_.size())];
    if (recent.key != key || recent.pen != pen || recent.background != background)
        recent = {key, pen, background, &lookUp(key, pen, background)};
    return *recent.cell;
}

const GlyphCells::Cell& GlyphCells::lookUp(quint64 key, QRgb pen, QRgb background) {
    // Neighbouring glyphs mostly share their colours: the last pair is looked at first.
    auto samePair = [&](const Colours& c) { return c.pen == pen && c.background == background; };
    if (last_ >= colours_.size() || !samePair(colours_[last_])) {
        last_ = size_t(std::find_if(colours_.begin(), colours_.end(), samePair) - colours_.begin());
        if (last_ == colours_.size()) {
            forgetRecent(); // the pairs' maps may move
            colours_.push_back(Colours{pen, background, {}});
        }
    }
    auto& cells = colours_[last_].cells;
    auto it = cells.find(key);
    if (it == cells.end()) {
        if (cells.size() >= kMostCells) {
            forgetRecent();
            cells.clear();
        }
        it = cells.emplace(key, draw(quint32(key >> 8), int(key & 0xFF), pen, background)).first;
    }
    return it->second;
}

void GlyphCells::forgetRecent() {
    recent_.fill({});
}

const GlyphCells::Cell& GlyphCells::pair(quint32 first, int subPixel, quint32 second, int secondSub,
                                         int distance, QRgb pen, QRgb background) {
    if (!offsetsLearnt_)
        learnOffsets();
    const PairKey key{first, second,    sameAs_[size_t(subPixel)], sameAs_[size_t(secondSub)], distance,
                      pen,   background};
    auto it = pairs_.find(key);
    if (it == pairs_.end()) {
        if (pairs_.size() >= kMostCells)
            pairs_.clear();
        it =
            pairs_
                .emplace(key, drawPair(first, key.subPixel, second, key.secondSub, distance, pen, background))
                .first;
    }
    return it->second;
}

size_t GlyphCells::PairHash::operator()(const PairKey& k) const {
    return qHashMulti(0, k.first, k.second, k.subPixel, k.secondSub, k.distance, k.pen, k.background);
}

int GlyphCells::size() const {
    int n = int(pairs_.size());
    for (const Colours& c : colours_)
        n += int(c.cells.size());
    return n;
}

// The glyphs with kSide rows of room above and below the row.
QImage GlyphCells::drawGlyphs(const QList<quint32>& glyphs, const QList<qreal>& xs, int width, QRgb pen,
                              QRgb background) const {
    QImage img(width, rowHeight_ + 2 * kSide, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setPen(QColor::fromRgb(pen));
    QList<QPointF> positions;
    for (qreal x : xs)
        positions.append(QPointF(x, kSide + ascent_));
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(0, 0), run);
    return img;
}

qreal GlyphCells::advanceOf(quint32 glyph) const {
    return font_.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
}

GlyphCells::Cell GlyphCells::draw(quint32 glyph, int subPixel, QRgb pen, QRgb background) const {
    const qreal advance = advanceOf(glyph);
    const qreal x = kSide + qreal(subPixel) / kSubPixel;
    const int width = int(std::ceil(advance)) + 2 * kSide + 1;
    return inkOf(drawGlyphs({glyph}, {x}, width, pen, background), x, advance, background);
}

GlyphCells::Cell GlyphCells::drawPair(quint32 first, int subPixel, quint32 second, int secondSub,
                                      int distance, QRgb pen, QRgb background) const {
    const qreal x = kSide + qreal(subPixel) / kSubPixel;
    const qreal secondX = kSide + distance + qreal(secondSub) / kSubPixel;
    const qreal end = std::max(x + advanceOf(first), secondX + advanceOf(second));
    const int width = int(std::ceil(end)) + kSide + 1;
    return inkOf(drawGlyphs({first, second}, {x, secondX}, width, pen, background), x, end - x, background);
}

GlyphCells::Cell GlyphCells::inkOf(const QImage& img, qreal x, qreal advance, QRgb background) const {
    // Keep the ink's bounds only: around it the display shows its own background.
    const QRgb plain = background | 0xFF000000u;
    const int width = img.width();
    int left = width, right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int i = 0; i < width; ++i) {
            if (line[i] != plain) {
                left = std::min(left, i);
                right = std::max(right, i);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    // The columns the pen position and the advance's end fall in may hold a
    // neighbour's ink as well.
    const bool shared = left <= int(std::floor(x)) || right >= int(std::floor(x + advance));
    const bool outside = top < kSide || bottom >= kSide + rowHeight_;
    Cell cell{img.copy(left, top, right - left + 1, bottom - top + 1),
              {},
              QPoint(left - kSide, top - kSide),
              shared,
              outside};
    cell.pixels = PixelView::of(cell.ink); // the ink's data stays where it is when the cell moves
    return cell;
}

} // namespace quorvel
