// A saved window rectangle at start-up: kept where a screen shows enough of its top edge to
// grab it, else moved (and shrunk to fit) onto the screen holding most of it, or the nearest.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ui/window_placement.h"

// Beside RECT, where the test's comparison finds them.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// A laptop screen with a panel at its top, and a monitor to its right (taller, higher up).
const RECT kLaptop{0, 24, 1280, 800};
const RECT kMonitor{1280, -200, 3200, 880};

TEST(WindowPlacement, AWindowOutOfReachComesOntoTheNearestScreen) {
    struct Case {
        const char* what;
        std::vector<RECT> screens;
        RECT wanted, placed;
    } cases[] = {
        {"on the laptop: kept", {kLaptop}, {50, 44, 204, 196}, {50, 44, 204, 196}},
        {"partly off the right edge, title bar still on: kept",
         {kLaptop},
         {1200, 100, 1500, 300},
         {1200, 100, 1500, 300}},
        {"on the monitor that is unplugged: onto the laptop's right edge",
         {kLaptop},
         {1500, 100, 1800, 300},
         {980, 100, 1280, 300}},
        {"the monitor is there: kept",
         {kLaptop, kMonitor},
         {1500, -100, 1800, 100},
         {1500, -100, 1800, 100}},
        {"above the laptop, only its lower part on the monitor: onto the monitor",
         {kLaptop, kMonitor},
         {1200, -400, 1500, -100},
         {1280, -200, 1580, 100}},
        {"title bar under the laptop's panel: just below it",
         {kLaptop},
         {100, 10, 400, 200},
         {100, 24, 400, 214}},
        {"title bar at the very bottom: lifted",
         {kLaptop},
         {100, 790, 400, 990},
         {100, 600, 400, 800}},
        {"only 20 pixels of the top edge on the screen: moved",
         {kLaptop},
         {-280, 100, 20, 300},
         {0, 100, 300, 300}},
        {"a narrow window wholly on: kept", {kLaptop}, {0, 100, 10, 300}, {0, 100, 10, 300}},
        {"far off, nearer the monitor",
         {kLaptop, kMonitor},
         {5000, 5000, 5300, 5200},
         {2900, 680, 3200, 880}},
        {"larger than the screen: shrunk to it",
         {kLaptop},
         {-3000, -3000, 3000, 3000},
         {0, 24, 1280, 800}},
        {"at the end of the number range",
         {kLaptop},
         {INT_MAX - 300, INT_MAX - 200, INT_MAX, INT_MAX},
         {980, 600, 1280, 800}},
        {"no screen known: kept", {}, {5000, 5000, 5300, 5200}, {5000, 5000, 5300, 5200}},
        {"an empty rectangle: left to the placement's own refusal",
         {kLaptop},
         {5000, 5000, 4000, 5200},
         {5000, 5000, 4000, 5200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            ReachableWindowRect(c.wanted, c.screens.data(), static_cast<int>(c.screens.size())),
            c.placed);
    }
}

} // namespace
