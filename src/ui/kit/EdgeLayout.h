#pragma once
// Controls laid out at fixed places that follow the edges of their parent
// when it grows past its designed size: a control keeps its distance to the
// edge it is anchored to, or stretches with its parent. At the designed size
// every control stands exactly where it was put.

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace quorvel::kit {

enum class Horizontal {
    Left,    // keeps its left and its width
    Right,   // keeps its distance to the right edge and its width
    Stretch, // keeps its left, and its right edge's distance to the right edge
};

enum class Vertical {
    Top,
    Bottom,
    Stretch,
};

// Where a control designed at designed stands once its parent has grown by
// growth (negative growth shrinks nothing below its designed size).
QRect anchoredGeometry(const QRect& designed, Horizontal h, Vertical v, QSize growth);

class EdgeLayout {
public:
    // The window's present size is its designed size.
    explicit EdgeLayout(QWidget* window);

    // Records control's present geometry as its designed one. Parents are
    // anchored before their children, as apply() works in this order.
    void anchor(QWidget* control, Horizontal h, Vertical v);

    // Places every anchored control by its parent's growth over the
    // parent's designed size.
    void apply();

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect designed;
        Horizontal h;
        Vertical v;
    };
    QSize growthOf(const QWidget* parent) const;

    QHash<const QWidget*, QSize> designedSizes_; // the window's and every anchored control's
    std::vector<Entry> entries_;
};

} // namespace quorvel::kit
