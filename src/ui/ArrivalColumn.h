#pragma once
// The arrival column: a narrow strip left of the receive display's text that
// shows, for each row in view, the time (HH:MM:SS.mmm) at which the row's
// first character arrived. While it is shown the display keeps room for it
// (ReceiveView::setLeftColumnWidth): the text moves right of it and wraps at
// the width left, nothing hides under it. It is only painted: the display's
// text, selection, marking and line count stay exactly as they are. It lets
// the mouse through to the display.

#include <QWidget>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

class ReceiveView;

class ArrivalColumn : public QWidget {
    Q_OBJECT
public:
    // timeAt: the arrival time (ms since the epoch) of the character at a
    // display position, or nothing.
    using TimeAt = std::function<std::optional<int64_t>(int64_t pos)>;
    ArrivalColumn(ReceiveView* view, TimeAt timeAt);

    // The rows' first positions and the texts painted for them, top down
    // (what paintEvent draws; tests read it).
    struct Label {
        int y;
        int64_t pos;
        QString text;
    };
    std::vector<Label> labels() const;

    // Showing it makes room in the display; hiding it gives the room back.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    int columnWidth() const;
    ReceiveView* view_;
    // Kept apart from view_: events still come while the display is being
    // destroyed, when it can no longer be asked for its viewport.
    QWidget* viewport_ = nullptr;
    TimeAt timeAt_;
};

} // namespace quorvel
