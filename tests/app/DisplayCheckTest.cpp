// The display check before Qt starts: when the X11 platform has no display
// to open, and when the choice is Qt's.

#include "app/DisplayCheck.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The complete message with its line break, as the program must also print it on stderr in
// ProgramRunTest.
const QString kMissing = QStringLiteral("quorvel: cannot open the display (DISPLAY is not set)\n");

// The environment is handed in as a value, so the rows need not change the variables of the test
// process.
TEST(DisplayCheck, OnlyX11WithoutADisplayIsStopped) {
    struct Case {
        const char* what;
        QStringList arguments;
        DisplayEnvironment environment; // platform, DISPLAY, WAYLAND_DISPLAY
        bool stopped;
    };
    // The rows fix what outranks what: a platform option beats the variable, the first entry of a
    // platform list decides, and a display option that is not empty stands in for DISPLAY. A
    // Wayland display helps only while no platform is named: with "xcb" the start is stopped all
    // the same.
    const Case cases[] = {
        {"nothing set", {}, {}, true},
        {"X11 named, no display", {}, {"xcb", "", ""}, true},
        {"X11 with options, first of a list", {}, {"xcb:nomitshm;offscreen", "", ""}, true},
        {"X11 named by the option, offscreen by the variable",
         {"-platform", "xcb"},
         {"offscreen", "", ""},
         true},
        {"X11 named by the option with two dashes and =", {"--platform=xcb"}, {"offscreen", "", ""}, true},
        {"X11 with an empty display option", {"-display", ""}, {}, true},
        {"a display", {}, {"", ":0", ""}, false},
        {"X11 and a display", {}, {"xcb", ":59", ""}, false},
        {"a display named by Qt's option", {"-display", ":1"}, {"xcb", "", ""}, false},
        {"a display named by Qt's option with two dashes", {"--display", ":1"}, {}, false},
        {"offscreen", {}, {"offscreen", "", ""}, false},
        {"offscreen by the option", {"-platform", "offscreen"}, {"xcb", "", ""}, false},
        {"Wayland first", {}, {"wayland;xcb", "", ""}, false},
        {"a Wayland display, platform Qt's choice", {}, {"", "", "wayland-0"}, false},
        {"a Wayland display, but X11 named", {}, {"xcb", "", "wayland-0"}, true},
        {"the program's own options", {"--port", "loop://", "--connect"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty message means that the start may go on.
        EXPECT_EQ(missingDisplayMessage(c.arguments, c.environment), c.stopped ? kMissing : QString());
    }
}

} // namespace
