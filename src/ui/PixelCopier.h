#pragma once
// Opaque glyph images copied straight into the image a painter paints on, a
// scanline at a time: QPainter::drawImage spends several hundred instructions
// a call before its first pixel, and the receive display copies a thousand
// small images a frame. The copy is taken only where it gives exactly the
// pixels drawImage gives: a raster painter on a 32-bit image, at whole device
// pixels, with no clip, opacity or composition of its own; there it keeps to
// the region being painted. Elsewhere the painter draws.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

class QPainter;
class QTransform;

namespace quorvel {

// Whether `t` only moves by whole pixels: images drawn ahead land on the
// device's pixels unchanged.
bool movesByWholePixels(const QTransform& t);

// A 32-bit image's pixels and sizes, read from it once: the display copies a
// thousand glyphs a frame, and asking each QImage for them costs more than
// copying a small glyph's scanlines.
struct PixelView {
    const uchar* bits = nullptr; // null: not a 32-bit opaque image, which is drawn instead
    int width = 0, height = 0;
    qsizetype stride = 0;
    // `image` must stay as it is while the view is used.
    static PixelView of(const QImage& image);
};

class PixelCopier {
public:
    // For the painter's present state; the painter must outlive the copier.
    explicit PixelCopier(QPainter& painter);
    // Draws `image` with its top left at `at` (the painter's coordinates).
    void copy(QPoint at, const QImage& image) { copy(at, image, PixelView::of(image)); }
    // The same with the image's view taken ahead.
    void copy(QPoint at, const QImage& image, const PixelView& pixels);

private:
    QPainter& painter_;
    uchar* target_ = nullptr;
    qsizetype stride_ = 0;
    QPoint offset_;           // from the painter's coordinates to the image's
    std::vector<QRect> clip_; // the region being painted, in the image's pixels
};

} // namespace quorvel
