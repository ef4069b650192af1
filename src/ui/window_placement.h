// Where the main window goes at start-up when its saved place is on no screen any more (a
// monitor unplugged, a smaller resolution): onto the nearest screen, as the window system puts
// a window it would otherwise show out of reach.
#pragma once

#include <cstdint>

#include "platform/types.h"

// How much of the window's top edge (where its title bar is) must lie on a screen's work area
// for the window to count as reachable: this many pixels across and down.
inline constexpr std::int64_t kReachablePixels = 32;

// `wanted` (a normal-window rectangle) when a screen's work area holds enough of its top edge
// to grab it, or when nothing is known of the screens (`count` 0) or the rectangle is empty.
// Otherwise the rectangle moved (and, when it is larger, shrunk) into the work area that holds
// most of it, or, when none holds any of it, the nearest one.
RECT ReachableWindowRect(const RECT& wanted, const RECT* areas, int count);
