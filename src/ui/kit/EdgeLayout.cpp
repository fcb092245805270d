/*
 * Places controls by how far their parents have outgrown their recorded sizes. The constructor and
 * anchor() record designed sizes; apply() starts from those records and each parent's live size,
 * so repeated calls do not add up.
 */
#include "ui/kit/EdgeLayout.h"

#include <QWidget>
#include <algorithm>

namespace quorvel::kit {

namespace {
// The start and length of one axis.
std::pair<int, int> along(int start, int length, int growth, bool followsFarEdge, bool stretches) {
    if (stretches)
        return {start, length + growth};
    if (followsFarEdge)
        return {start + growth, length};
    return {start, length};
}
} // namespace

// With a designed x of 10, a width of 50 and a growth of 30, Right gives x 40 and width 50, while
// Stretch gives x 10 and width 80.
QRect anchoredGeometry(const QRect& designed, Horizontal h, Vertical v, QSize growth) {
    const int dw = std::max(0, growth.width());
    const int dh = std::max(0, growth.height());
    const auto [x, w] = along(designed.x(), designed.width(), dw, h == Horizontal::Right, h == Horizontal::Stretch);
    const auto [y, ht] = along(designed.y(), designed.height(), dh, v == Vertical::Bottom, v == Vertical::Stretch);
    return {x, y, w, ht};
}

EdgeLayout::EdgeLayout(QWidget* window) {
    designedSizes_.insert(window, window->size());
}

void EdgeLayout::anchor(QWidget* control, Horizontal h, Vertical v) {
    entries_.push_back({control, control->geometry(), h, v});
    designedSizes_.insert(control, control->size());
}

QSize EdgeLayout::growthOf(const QWidget* parent) const {
    const auto it = designedSizes_.constFind(parent);
    // A parent nobody anchored keeps its size, whatever it is.
    return it == designedSizes_.constEnd() ? QSize(0, 0) : parent->size() - *it;
}

void EdgeLayout::apply() {
    for (const Entry& e : entries_) {
        if (e.control == nullptr)
            continue;
        // This changes the size that growthOf() reads for the control's own children, so a
        // parent's entry must come before theirs.
        e.control->setGeometry(anchoredGeometry(e.designed, e.h, e.v, growthOf(e.control->parentWidget())));
    }
}

} // namespace quorvel::kit
