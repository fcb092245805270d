#pragma once
// Where a top-level window opens: at its designed place when it fits the
// screen's available area, else moved into that area as far as its size
// allows, its top-left corner (and so its title bar) always inside.

#include <QPoint>
#include <QRect>

class QWidget;

namespace quorvel::kit {

// The top-left for a frame placed at frame.topLeft(), moved into area: right
// and bottom edges are pulled in first, then left and top, so a frame larger
// than the area starts at the area's top-left.
QPoint fitIntoArea(const QRect& frame, const QRect& area);

// Moves window (its frame's top-left) to wanted, or into the available area
// of the screen at wanted (the primary screen when none is there). Before the
// window manager has framed the window, a title bar of the style's height is
// assumed.
void placeWithinScreen(QWidget* window, const QPoint& wanted);

} // namespace quorvel::kit
