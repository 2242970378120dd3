#include "app/window_placement.h"

#include <algorithm>

namespace {

// `start` moved into [low, low + room - size] when it fits, else `low`.
int keep_on(int start, int size, int low, int room) {
    if (size >= room) return low;
    return std::clamp(start, low, low + room - size);
}

}  // namespace

WindowRect centred_on(const WindowRect& over, int w, int h, const WindowRect& screen) {
    const int x = over.x + (over.w - w) / 2;
    const int y = over.y + (over.h - h) / 2;
    return {keep_on(x, w, screen.x, screen.w), keep_on(y, h, screen.y, screen.h), w, h};
}

WindowRect docked_under(const WindowRect& main, int w, int h, int gap, const WindowRect& screen) {
    return {main.x, keep_on(main.y + main.h + gap, h, screen.y, screen.h), w, h};
}
