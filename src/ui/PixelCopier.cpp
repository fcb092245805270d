#include "ui/PixelCopier.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

// A glyph's scanline is a few pixels: two fixed-size moves that overlap in
// the middle cover it, where a call to memcpy would cost more than the copy.
inline void copyLine(uchar* to, const uchar* from, size_t bytes) {
    if (bytes > 32) {
        std::memcpy(to, from, bytes);
    } else if (bytes >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + bytes - 16, from + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + bytes - 8, from + bytes - 8, 8);
    } else {
        std::memcpy(to, from, 4); // one pixel
    }
}

bool opaque32(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32;
}

} // namespace

bool movesByWholePixels(const QTransform& t) {
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

PixelCopier::PixelCopier(QPainter& painter) : painter_(painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    const QTransform t = painter.deviceTransform();
    if (!opaque32(image->format()) || !movesByWholePixels(t))
        return;
    offset_ = QPoint(int(t.dx()), int(t.dy()));
    const QRegion system = engine->systemClip(); // the region being painted; empty: all of it
    for (const QRect& r : system.isEmpty() ? QRegion(image->rect()) : system)
        if (const QRect inside = r & image->rect(); !inside.isEmpty())
            clip_.push_back(inside);
    stride_ = image->bytesPerLine();
    // The engine paints through the pointer it took when it began; bits() could
    // detach the image and hand out a copy instead.
    target_ = const_cast<uchar*>(image->constBits());
}

PixelView PixelView::of(const QImage& image) {
    if (image.format() != QImage::Format_RGB32 || image.isNull())
        return {nullptr, image.width(), image.height(), 0}; // drawn, not copied
    return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

void PixelCopier::copy(QPoint at, const QImage& image, const PixelView& pixels) {
    if (!target_ || !pixels.bits) {
        painter_.drawImage(at, image);
        return;
    }
    const int left = at.x() + offset_.x(), top = at.y() + offset_.y();
    const int right = left + pixels.width, bottom = top + pixels.height; // past the last pixel
    for (const QRect& clip : clip_) {
        const int x0 = std::max(left, clip.left()), x1 = std::min(right, clip.right() + 1);
        const int y0 = std::max(top, clip.top()), y1 = std::min(bottom, clip.bottom() + 1);
        if (x0 >= x1 || y0 >= y1)
            continue;
        const uchar* from = pixels.bits + (y0 - top) * pixels.stride + (x0 - left) * 4;
        uchar* to = target_ + y0 * stride_ + x0 * 4;
        for (int y = y0; y < y1; ++y, from += pixels.stride, to += stride_)
            copyLine(to, from, size_t(x1 - x0) * 4);
    }
}

} // namespace quorvel
