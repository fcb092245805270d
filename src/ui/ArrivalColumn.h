#pragma once
// The arrival column: a narrow strip over the left edge of the receive
// display that shows, for each row in view, the time (HH:MM:SS.mmm) at which
// the row's first character arrived. It is only painted: the display's text,
// rows, selection, marking and line count stay exactly as they are. It lets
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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    ReceiveView* view_;
    TimeAt timeAt_;
};

} // namespace quorvel
