// The platform asked of Qt: XWayland on a Wayland session, and Wayland itself where XWayland
// cannot be had, unless the user named a platform in QT_QPA_PLATFORM or with -platform on the
// command line.

#include <gtest/gtest.h>

#include "app/platform_choice.h"

namespace {

// One row: the environment, the command-line arguments, and the platform expected, where an empty
// optional means no platform is requested and Qt's own default applies.
struct PlatformCase {
    const char* what;
    // Three optional values, in the order the case names show: a platform set in QT_QPA_PLATFORM,
    // a Wayland display name, and a session type.
    PlatformEnvironment environment;
    std::vector<std::string> args;
    std::optional<std::string> expected;
};

// An empty optional, which stands for a variable that is not set at all, as opposed to one set to
// "".
const std::optional<std::string> kUnset;

// The rules the rows trace: a non-empty Wayland display or a session type of "wayland" asks for
// "xcb;wayland"; a non-empty QT_QPA_PLATFORM requests nothing, but an empty one is ignored; a
// named -platform or --platform is returned as it is, beats the environment, and the last one
// wins; a missing or empty name, or a bare platform word, counts as no choice.
TEST(PlatformChoice, XWaylandThenWaylandOnAWaylandSessionUnlessTheUserChose) {
    const PlatformCase cases[] = {
        {"no session information", {kUnset, kUnset, kUnset}, {}, kUnset},
        {"X11 session", {kUnset, kUnset, "x11"}, {}, kUnset},
        {"Wayland display", {kUnset, "wayland-0", kUnset}, {}, "xcb;wayland"},
        {"Wayland session type only", {kUnset, kUnset, "wayland"}, {}, "xcb;wayland"},
        {"Wayland display inside an X11 session", {kUnset, "wayland-0", "x11"}, {}, "xcb;wayland"},
        {"empty Wayland display on a tty", {kUnset, "", "tty"}, {}, kUnset},
        {"Wayland, QT_QPA_PLATFORM chosen", {"wayland", "wayland-0", "wayland"}, {}, kUnset},
        {"Wayland, QT_QPA_PLATFORM empty", {"", "wayland-0", kUnset}, {}, "xcb;wayland"},
        {"Wayland, -platform chosen",
         {kUnset, "wayland-0", kUnset},
         {"-platform", "wayland"},
         "wayland"},
        {"Wayland, --platform chosen",
         {kUnset, "wayland-0", kUnset},
         {"--platform", "offscreen"},
         "offscreen"},
        {"X11, -platform chosen", {kUnset, kUnset, "x11"}, {"-platform", "xcb"}, "xcb"},
        {"the command line beats QT_QPA_PLATFORM",
         {"offscreen", kUnset, kUnset},
         {"-platform", "xcb"},
         "xcb"},
        {"the last -platform counts",
         {kUnset, "wayland-0", kUnset},
         {"-platform", "wayland", "-platform", "offscreen"},
         "offscreen"},
        {"-platform without a name is no choice",
         {kUnset, "wayland-0", kUnset},
         {"-platform"},
         "xcb;wayland"},
        {"-platform with an empty name is no choice",
         {kUnset, "wayland-0", kUnset},
         {"-platform", ""},
         "xcb;wayland"},
        {"a platform name alone is no option",
         {kUnset, "wayland-0", kUnset},
         {"wayland"},
         "xcb;wayland"},
    };
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing whole optionals tells "no request" apart from a named platform.
        EXPECT_EQ(ChoosePlatform(c.environment, c.args), c.expected);
    }
}

}  // namespace
