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

class PixelCopier {
public:
    // For the painter's present state; the painter must outlive the copier.
    explicit PixelCopier(QPainter& painter);
    // Draws `image` with its top left at `at` (the painter's coordinates).
    void copy(QPoint at, const QImage& image);

private:
    QPainter& painter_;
    uchar* target_ = nullptr;
    qsizetype stride_ = 0;
    QPoint offset_;           // from the painter's coordinates to the image's
    std::vector<QRect> clip_; // the region being painted, in the image's pixels
};

} // namespace quorvel
