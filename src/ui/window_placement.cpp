// The start-up placement's last step: a saved window rectangle that no screen can show is
// brought onto the nearest screen.
#include "ui/window_placement.h"

#include <algorithm>

namespace {

// Rectangles in 64-bit numbers: a rectangle read from the settings may span the whole 32-bit
// range.
struct Box {
    std::int64_t left, top, right, bottom;
    std::int64_t Width() const { return right - left; }
    std::int64_t Height() const { return bottom - top; }
};

Box BoxOf(const RECT& r) {
    return Box{r.left, r.top, r.right, r.bottom};
}

std::int64_t Overlap(std::int64_t low1, std::int64_t high1, std::int64_t low2, std::int64_t high2) {
    return std::max<std::int64_t>(0, std::min(high1, high2) - std::max(low1, low2));
}

// The top edge of `window` can be grabbed on `area`: it lies in the area, high enough above
// its bottom, over enough of its width (all of it for a narrower window).
bool TopEdgeOn(const Box& window, const Box& area) {
    if (window.top < area.top || window.top > area.bottom - kReachablePixels) return false;
    const std::int64_t needed = std::min(kReachablePixels, window.Width());
    return Overlap(window.left, window.right, area.left, area.right) >= needed;
}

// How far apart two rectangles are (0 when they touch or overlap), squared.
std::int64_t GapSquared(const Box& a, const Box& b) {
    const std::int64_t dx = std::max<std::int64_t>({0, b.left - a.right, a.left - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom});
    // Screens lie within a few hundred thousand pixels; the squares cannot overflow for them,
    // and a rectangle far beyond is clamped first.
    const std::int64_t limit = std::int64_t{1} << 30;
    const std::int64_t x = std::min(dx, limit), y = std::min(dy, limit);
    return x * x + y * y;
}

} // namespace

RECT ReachableWindowRect(const RECT& wanted, const RECT* areas, int count) {
    const Box window = BoxOf(wanted);
    if (areas == nullptr || count <= 0 || window.Width() <= 0 || window.Height() <= 0)
        return wanted;
    int best = -1;
    std::int64_t bestShared = 0, bestGap = 0;
    for (int i = 0; i < count; ++i) {
        const Box area = BoxOf(areas[i]);
        if (area.Width() <= 0 || area.Height() <= 0) continue;
        if (TopEdgeOn(window, area)) return wanted;
        const std::int64_t shared = Overlap(window.left, window.right, area.left, area.right) *
                                    Overlap(window.top, window.bottom, area.top, area.bottom);
        const std::int64_t gap = GapSquared(window, area);
        // Most shared area first, then the smallest gap; the first screen (the primary) wins
        // a tie.
        if (best < 0 || shared > bestShared || (shared == bestShared && gap < bestGap)) {
            best = i;
            bestShared = shared;
            bestGap = gap;
        }
    }
    if (best < 0) return wanted;
    const Box area = BoxOf(areas[best]);
    const std::int64_t width = std::min(window.Width(), area.Width());
    const std::int64_t height = std::min(window.Height(), area.Height());
    const std::int64_t left = std::clamp(window.left, area.left, area.right - width);
    const std::int64_t top = std::clamp(window.top, area.top, area.bottom - height);
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}
