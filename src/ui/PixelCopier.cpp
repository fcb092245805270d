#include "ui/PixelCopier.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

bool opaque32(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32;
}

} // namespace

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
    if (!opaque32(image->format()) || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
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

void PixelCopier::copy(QPoint at, const QImage& image) {
    if (!target_ || image.format() != QImage::Format_RGB32) {
        painter_.drawImage(at, image);
        return;
    }
    const QRect placed(at + offset_, image.size());
    const uchar* source = image.constBits();
    const qsizetype sourceStride = image.bytesPerLine();
    for (const QRect& clip : clip_) {
        const QRect r = placed & clip;
        if (r.isEmpty())
            continue;
        const uchar* from = source + (r.y() - placed.y()) * sourceStride + (r.x() - placed.x()) * 4;
        uchar* to = target_ + r.y() * stride_ + r.x() * 4;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(to + y * stride_, from + y * sourceStride, size_t(r.width()) * 4);
    }
}

} // namespace quorvel
