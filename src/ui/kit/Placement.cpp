#include "ui/kit/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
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

void placeWithinScreen(QWidget* window, const QPoint& wanted) {
    const QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window->move(wanted);
        return;
    }
    QMargins frame;
    if (const QWindow* handle = window->windowHandle())
        frame = handle->frameMargins();
    if (frame.isNull())
        frame.setTop(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    const QRect outer(wanted, window->size().grownBy(frame));
    window->move(fitIntoArea(outer, screen->availableGeometry()));
}

} // namespace quorvel::kit
