#pragma once
// Whether the window system can be reached before Qt is asked to: Qt's X11
// platform aborts the program when no display is named, so the program says
// so itself and ends with exitNoDisplay instead.
//
// Only the X11 platform is judged: the one named by Qt's "-platform" option or
// QT_QPA_PLATFORM (the first of a list), or Qt's default when neither names one
// and no Wayland display is there. Any other platform (offscreen, wayland, vnc
// ...) is left to Qt. Qt's "-display" option names a display as DISPLAY does.

#include <QString>
#include <QStringList>

namespace quorvel {

constexpr int exitNoDisplay = 1;

struct DisplayEnvironment {
    QString qpaPlatform;    // QT_QPA_PLATFORM
    QString display;        // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
};

DisplayEnvironment displayEnvironmentOfThisProcess();

// arguments: as given, without the program's own name. Empty when the
// display can be tried, else the line for stderr, ending in a line break.
QString missingDisplayMessage(const QStringList& arguments, const DisplayEnvironment& environment);

} // namespace quorvel
