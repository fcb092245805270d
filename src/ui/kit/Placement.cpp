#include "ui/kit/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quorvel::kit {

QPoint fitIntoArea(const QRect& frame, const QRect& area) {
    int x = frame.x();
    int y = frame.y();
    if (x + frame.width() > area.x() + area.width())
        x = area.x() + area.width() - frame.width();
    if (y + frame.height() > area.y() + area.height())
        y = area.y() + area.height() - frame.height();
    return {std::max(x, area.x()), std::max(y, area.y())};
}

namespace {

QRect availableAreaAt(const QPoint& point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? QRect() : screen->availableGeometry();
}

// The window's frame as the window system reports it, or a guess before the
// window manager has framed the window: a title bar of the style's height.
QMargins frameMarginsOf(const QWidget* window) {
    QMargins frame;
    if (const QWindow* handle = window->windowHandle())
        frame = handle->frameMargins();
    if (frame.isNull())
        frame.setTop(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    return frame;
}

// Puts the frame's top-left at topLeft. A window that exists on the window
// system side is asked for its frame's place directly: a plain move would
// place the client area there while the frame is not known yet, and the
// window manager would draw the title bar above it.
void moveFrameTo(QWidget* window, const QPoint& topLeft) {
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && !handle->isExposed() && handle->frameMargins().isNull())
        handle->setFramePosition(topLeft);
    else
        window->move(topLeft);
}

// Once the window is on the screen with its real frame, fits it again from
// the wanted place, then goes.
class RefitWhenFramed : public QObject {
public:
    RefitWhenFramed(QWidget* window, QWindow* handle, const QPoint& wanted)
        : QObject(window), window_(window), handle_(handle), wanted_(wanted) {
        handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && handle_->isExposed()) {
            handle_->removeEventFilter(this);
            // After the expose has been handled, when the frame is known.
            QTimer::singleShot(0, this, [this] {
                refit();
                deleteLater();
            });
        }
        return false;
    }

private:
    void refit() {
        const QMargins frame = handle_->frameMargins();
        if (frame.isNull())
            return;
        const QRect outer(wanted_, window_->size().grownBy(frame));
        const QPoint topLeft = fitIntoArea(outer, availableAreaAt(wanted_));
        // Through the window system: QWidget::move would go by the widget's own
        // idea of its frame, which lags the window manager's, and place the
        // client area at topLeft, the title bar above it.
        if (topLeft != handle_->framePosition())
            handle_->setFramePosition(topLeft);
    }

    QWidget* window_;
    QWindow* handle_; // the window's, which it owns
    QPoint wanted_;
};

} // namespace

void placeWithinScreen(QWidget* window, const QPoint& wanted) {
    const QRect area = availableAreaAt(wanted);
    if (area.isNull()) {
        window->move(wanted);
        return;
    }
    const QMargins frame = frameMarginsOf(window);
    moveFrameTo(window, fitIntoArea(QRect(wanted, window->size().grownBy(frame)), area));
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && !handle->isExposed())
        new RefitWhenFramed(window, handle, wanted);
}

} // namespace quorvel::kit
