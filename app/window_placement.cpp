/*
 * Chooses where a secondary window goes relative to the main window and the screen. centred_on
 * centres a window and clamps it onto the screen. place_clear_of first takes the first preferred
 * place (such as those places_around yields) that lies wholly on screen and overlaps neither the
 * main window nor the other windows. Failing that, it searches a grid of positions built from the
 * edges of every known rectangle and keeps the cheapest. Costs compare in order: overlap with the
 * main window's controls, then with other windows, then with its view, then distance from the
 * wanted place.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace {

// `start` moved into [low, low + room - size] when it fits, else `low`.
int keep_on(int start, int size, int low, int room) {
    // A window at least as large as the room is pinned to the low edge, since std::clamp needs its
    // upper bound not below its lower one.
    if (size >= room) return low;
    // For example, start 900, size 300, low 0, room 1000 clamps into [0, 700], giving 700.
    return std::clamp(start, low, low + room - size);
}

int64_t shared_area(const WindowRect& a, const WindowRect& b) {
    // A zero or negative width or height means the rectangles do not overlap, which gives area 0.
    const int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

bool on_screen(const WindowRect& r, const WindowRect& screen) {
    return r.x >= screen.x && r.y >= screen.y && r.x + r.w <= screen.x + screen.w &&
           r.y + r.h <= screen.y + screen.h;
}

int64_t covered(const WindowRect& place, std::span<const WindowRect> rects) {
    int64_t area = 0;
    for (const WindowRect& r : rects) area += shared_area(place, r);
    return area;
}

// What a place costs, compared in this order.
using Cost = std::tuple<int64_t, int64_t, int64_t, int64_t>;

Cost cost_of(const WindowRect& place, const MainWindowParts& main, std::span<const WindowRect> others,
             const WindowRect& wanted) {
    // Manhattan distance, widened to 64 bits before subtracting.
    const int64_t distance = std::abs(int64_t{place.x} - wanted.x) + std::abs(int64_t{place.y} - wanted.y);
    return {covered(place, main.controls), covered(place, others), shared_area(place, main.view), distance};
}

// Left edges worth trying for a window of width `w`: against every edge of the screen, the main window,
// its view, its controls and the other windows, on both sides.
std::vector<int> edges_to_try(const MainWindowParts& main, std::span<const WindowRect> others, int w,
                              const WindowRect& screen, bool horizontal) {
    std::vector<int> edges;
    const auto add = [&](const WindowRect& r) {
        const int start = horizontal ? r.x : r.y;
        const int size = horizontal ? r.w : r.h;
        // There are four candidates per rectangle: ending at its start, starting at its start,
        // ending at its end and starting at its end, so the window can abut or align with it on
        // either side.
        edges.push_back(start - w);
        edges.push_back(start);
        edges.push_back(start + size - w);
        edges.push_back(start + size);
    };
    add(screen);
    add(main.window);
    add(main.view);
    for (const WindowRect& r : main.controls) add(r);
    for (const WindowRect& r : others) add(r);
    const int low = horizontal ? screen.x : screen.y;
    const int room = horizontal ? screen.w : screen.h;
    // Each candidate is clamped onto the screen, then sorted and deduplicated, which keeps the
    // grid small and on screen whenever the window fits.
    for (int& edge : edges) edge = keep_on(edge, w, low, room);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

}  // namespace

WindowRect centred_on(const WindowRect& over, int w, int h, const WindowRect& screen) {
    const int x = over.x + (over.w - w) / 2;
    const int y = over.y + (over.h - h) / 2;
    return {keep_on(x, w, screen.x, screen.w), keep_on(y, h, screen.y, screen.h), w, h};
}

std::vector<WindowRect> places_around(const WindowRect& main, int w, int h, FrameGaps gaps) {
    return {
        {main.x, main.y + main.h + gaps.under, w, h},
        {main.x + main.w + gaps.beside, main.y, w, h},
        {main.x - w - gaps.beside, main.y, w, h},
        {main.x, main.y - h - gaps.under, w, h},
    };
}

WindowRect place_clear_of(const MainWindowParts& main, int w, int h, std::span<const WindowRect> preferred,
                          std::span<const WindowRect> others, const WindowRect& screen) {
    for (const WindowRect& place : preferred) {
        if (on_screen(place, screen) && shared_area(place, main.window) == 0 && covered(place, others) == 0)
            return place;
    }
    // Without preferred places, the wanted place is the main window's top-left corner.
    const WindowRect wanted =
        preferred.empty() ? WindowRect{main.window.x, main.window.y, w, h} : preferred[0];
    WindowRect best{keep_on(wanted.x, w, screen.x, screen.w), keep_on(wanted.y, h, screen.y, screen.h), w, h};
    Cost best_cost = cost_of(best, main, others, wanted);
    const std::vector<int> xs = edges_to_try(main, others, w, screen, true);
    const std::vector<int> ys = edges_to_try(main, others, h, screen, false);
    for (const int x : xs) {
        for (const int y : ys) {
            const WindowRect place{x, y, w, h};
            const Cost cost = cost_of(place, main, others, wanted);
            // Tuples compare lexicographically, and the strict < keeps the earlier of equal costs,
            // so the clamped wanted place wins ties.
            if (cost < best_cost) {
                best = place;
                best_cost = cost;
            }
        }
    }
    return best;
}
