#pragma once
// Where a top-level window opens: at its designed place when it fits the
// screen's available area, else moved into that area as little as needed,
// its frame (and so its title bar) inside as far as its size allows.

#include <QPoint>
#include <QRect>

class QWidget;

namespace quorvel::kit {

// The top-left for a frame placed at frame.topLeft(), moved into area: right
// and bottom edges are pulled in first, then left and top, so a frame larger
// than the area starts at the area's top-left.
QPoint fitIntoArea(const QRect& frame, const QRect& area);

// Places window's frame at wanted, or into the available area of the screen
// at wanted (the primary screen when none is there). Call it before the
// window is first shown on the screen (from showEvent or before show()).
// Until the window manager has framed the window, its frame is a guess (a
// title bar of the style's height); once the window is on the screen with
// its real frame, it is fitted again from wanted if the guess was wrong.
void placeWithinScreen(QWidget* window, const QPoint& wanted);

} // namespace quorvel::kit
