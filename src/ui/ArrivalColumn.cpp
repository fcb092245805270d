#include "ui/ArrivalColumn.h"

#include "core/ArrivalTimes.h"
#include "ui/ReceiveView.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace quorvel {

ArrivalColumn::ArrivalColumn(ReceiveView* view, TimeAt timeAt)
    : QWidget(view), view_(view), timeAt_(std::move(timeAt)) {
    setObjectName(QStringLiteral("ArrivalColumn"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = view->font();
    f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    // A little smaller than the text, whether its size is in points or pixels.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.85);
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * 0.85)));
    setFont(f);
    view->installEventFilter(this);
    // The column stands beside the viewport: whatever repaints the rows
    // (new text, a scroll, a frame) must repaint their times as well.
    viewport_ = view->viewport();
    viewport_->installEventFilter(this);
    place();
}

int ArrivalColumn::columnWidth() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 8;
}

void ArrivalColumn::setVisible(bool visible) {
    QWidget::setVisible(visible);
    view_->setLeftColumnWidth(visible ? columnWidth() : 0);
    place();
}

// In the room the display keeps left of its text, as high as the text's rows.
void ArrivalColumn::place() {
    setGeometry(view_->leftColumnRect());
    raise();
}

bool ArrivalColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        place();
    else if (watched == viewport_ && event->type() == QEvent::Paint && isVisible())
        update();
    return QWidget::eventFilter(watched, event);
}

std::vector<ArrivalColumn::Label> ArrivalColumn::labels() const {
    std::vector<Label> out;
    const int64_t length = view_->length();
    const int step = std::max(1, view_->rowHeight());
    for (int y = 0; y < height();) {
        const int64_t pos = view_->positionAt(QPoint(0, y));
        const QRect cell = view_->characterRect(pos);
        if (pos < length && cell.top() >= -step / 2 && (out.empty() || out.back().pos != pos)) {
            const std::optional<int64_t> ms = timeAt_(pos);
            if (ms)
                out.push_back({cell.top(), pos, ArrivalTimes::clockText(*ms)});
        }
        y = std::max(y + step, cell.bottom() + 1);
    }
    return out;
}

void ArrivalColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 236, 236));
    p.setPen(QColor(96, 96, 96));
    const int step = std::max(1, view_->rowHeight());
    for (const Label& l : labels())
        p.drawText(QRect(4, l.y, width() - 6, step), Qt::AlignLeft | Qt::AlignVCenter, l.text);
    p.setPen(QColor(200, 200, 200));
    p.drawLine(width() - 1, 0, width() - 1, height());
}

} // namespace quorvel
