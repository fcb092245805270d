/*
 * Draws the plot into a kept image and turns mouse input into changes of the view. Setters and
 * mouse handlers only change view_ and the flags and ask for a repaint; paintEvent does the work.
 * It moves the x range while follow_ is set and reuses the old image while frozen_ is set. It also
 * leaves the drawn area and y range in painted_, from which xAt and yAt convert pixels at the next
 * mouse event.
 */
#include "ui/PlotCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace quorvel {

PlotCanvas::PlotCanvas(const PlotIntake& intake, QWidget* parent) : QWidget(parent), intake_(intake) {
    setObjectName(QStringLiteral("PlotCanvas"));
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    setFocusPolicy(Qt::StrongFocus);
    band_ = new QRubberBand(QRubberBand::Rectangle, this);
}

void PlotCanvas::setXKind(PlotX kind) {
    if (view_.x == kind)
        return;
    view_.x = kind;
    // The old range is in the other axis's unit, samples or milliseconds, so following has to
    // compute a new one.
    follow_ = true;
    frozen_ = false;
    update();
}

void PlotCanvas::setSpan(double span) {
    span_ = std::max(span, 1e-3);
    follow_ = true;
    frozen_ = false;
    update();
}

void PlotCanvas::setFollow(bool on) {
    follow_ = on;
    frozen_ = false;
    update();
}

void PlotCanvas::setAutoY(bool on) {
    view_.autoY = on;
    frozen_ = false;
    update();
}

void PlotCanvas::setYRange(double y0, double y1) {
    // Written as a negation so that NaN is refused along with empty and reversed ranges.
    if (!(y1 > y0))
        return;
    view_.autoY = false;
    view_.y0 = y0;
    view_.y1 = y1;
    frozen_ = false;
    update();
}

void PlotCanvas::setPaused(bool on) {
    paused_ = on;
    frozen_ = on;
    // Data may have come during the pause, when dataTick asks for no repaint.
    if (!on)
        update();
}

void PlotCanvas::dataTick() {
    if (paused_)
        return;
    const uint64_t g = intake_.generation();
    if (g != shownGeneration_)
        update();
}

void PlotCanvas::showXRange(double x0, double x1) {
    if (!(x1 > x0) || !std::isfinite(x0) || !std::isfinite(x1))
        return;
    view_.x0 = x0;
    view_.x1 = x1;
    userMoved();
}

void PlotCanvas::userMoved() {
    follow_ = false;
    frozen_ = false;
    update();
    emit viewChanged();
}

void PlotCanvas::followLatest(const PlotStore& store) {
    // Until a span's worth has come, the span starts at the first sample.
    if (view_.x == PlotX::Sample) {
        // With a span of 1000, 250 samples give 0 to 1000 and 2500 samples give 1500 to 2500.
        view_.x0 = std::max(0.0, double(store.samples()) - span_);
        view_.x1 = view_.x0 + span_;
    } else {
        // The span is in seconds here, the store's times in milliseconds. The 1 added below ends
        // the range just past the newest sample.
        const double span = span_ * 1000;
        view_.x0 = std::max(store.originMs(), store.lastTimeMs() + 1 - span);
        view_.x1 = view_.x0 + span;
    }
}

void PlotCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Paused and not moved: the picture of the moment Pause was pressed.
    if (frozen_ && image_.size() == size()) {
        p.drawImage(0, 0, image_);
        return;
    }
    // One image pixel per widget pixel, the picture's fast path; kept between
    // frames so a frame allocates nothing.
    if (image_.size() != size())
        image_ = QImage(size(), QImage::Format_RGB32);
    {
        QPainter pp(&image_);
        pp.setFont(font());
        // The generation is taken together with the data drawn. Read later, it could count samples
        // not in the picture, and dataTick would miss them.
        shownGeneration_ = intake_.withStore([&](const PlotStore& store) {
            if (follow_)
                followLatest(store);
            picture_.paint(pp, rect(), store, view_, look, painted_);
            return intake_.generation();
        });
    }
    // The picture returns before setting the y range when the area is too small, so a fixed range
    // is copied here.
    if (!view_.autoY) {
        painted_.y0 = view_.y0;
        painted_.y1 = view_.y1;
    }
    p.drawImage(QRect(QPoint(0, 0), size()), image_);
}

double PlotCanvas::xAt(double pixel) const {
    const QRect a = painted_.area;
    // With 0 to 1000 shown on 500 pixels from 60 on, pixel 310 gives 250 * 1000 / 500 = 500.
    return view_.x0 + (pixel - a.left()) * (view_.x1 - view_.x0) / std::max(a.width(), 1);
}

double PlotCanvas::yAt(double pixel) const {
    const QRect a = painted_.area;
    // Pixels count downwards and values upwards, hence the distance from the lower edge. The
    // painted range is used because view_ does not hold the automatic one.
    return painted_.y0 + (a.bottom() + 1 - pixel) * (painted_.y1 - painted_.y0) / std::max(a.height(), 1);
}

void PlotCanvas::wheelEvent(QWheelEvent* e) {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // One notch is 120 units: up shrinks the range to 0.8 of its size, down widens it to 1.25.
    const double factor = std::pow(0.8, steps);
    const QPointF at = e->position();
    if (e->modifiers() & Qt::ControlModifier) {
        const double y = yAt(at.y());
        view_.autoY = false;
        // The value under the pointer keeps its place: 0 to 100 with the pointer at 25 becomes 5
        // to 85, where 25 is still a quarter of the way up.
        view_.y0 = y - (y - painted_.y0) * factor;
        view_.y1 = y + (painted_.y1 - y) * factor;
        userMoved();
    } else {
        const double x = xAt(at.x());
        showXRange(x - (x - view_.x0) * factor, x + (view_.x1 - x) * factor);
    }
    e->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent* e) {
    dragFrom_ = e->position().toPoint();
    // Panning computes each move from this starting view, so rounding does not add up.
    dragView_ = view_;
    dragView_.y0 = painted_.y0;
    dragView_.y1 = painted_.y1;
    if (e->button() == Qt::RightButton ||
        (e->button() == Qt::LeftButton && e->modifiers() & Qt::ShiftModifier)) {
        drag_ = Drag::Band;
        band_->setGeometry(QRect(dragFrom_, QSize()));
        band_->show();
    } else if (e->button() == Qt::LeftButton) {
        drag_ = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (drag_ == Drag::Band) {
        band_->setGeometry(QRect(dragFrom_, at).normalized());
    } else if (drag_ == Drag::Pan) {
        const QRect a = painted_.area;
        const double dx = (at.x() - dragFrom_.x()) * (dragView_.x1 - dragView_.x0) / std::max(a.width(), 1);
        view_.x0 = dragView_.x0 - dx;
        view_.x1 = dragView_.x1 - dx;
        // With automatic y a drag pans along x only.
        if (!view_.autoY) {
            const double dy =
                (at.y() - dragFrom_.y()) * (dragView_.y1 - dragView_.y0) / std::max(a.height(), 1);
            view_.y0 = dragView_.y0 + dy;
            view_.y1 = dragView_.y1 + dy;
        }
        userMoved();
    }
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_ == Drag::Band) {
        band_->hide();
        const QRect r = QRect(dragFrom_, e->position().toPoint()).normalized();
        // A click or a slight slip of the hand does not zoom.
        if (r.width() > 3 && r.height() > 3) {
            const double x0 = xAt(r.left()), x1 = xAt(r.right() + 1);
            const double y0 = yAt(r.bottom() + 1), y1 = yAt(r.top());
            view_.autoY = false;
            view_.y0 = y0;
            view_.y1 = y1;
            showXRange(x0, x1);
        }
    }
    drag_ = Drag::None;
    unsetCursor();
}

void PlotCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    setFollow(true);
    // setFollow emits nothing itself.
    emit viewChanged();
}

} // namespace quorvel
