// How often long mesh passes (reading a large STL file, building a mesh) refresh their progress bar and
// let the toolkit handle events: after every 2^c-th item, so a pass of any length refreshes at most
// about 100 times. And how far the opening of a model has come, for whoever listens (the unattended run's
// progress lines).
#pragma once

#include <cstdint>
#include <functional>

// The mask 2^c - 1 for a pass over `count` items: c = 1 for up to 200 items, else the smallest c >= 2
// with 100 * 2^c >= count. An item i (counted from 1) refreshes when (i & mask) == 0.
inline uint64_t progress_interval_mask(uint64_t count) {
    if (count <= 200) return 1;
    uint32_t c = 2;
    while ((uint64_t{100} << c) < count) ++c;
    return (uint64_t{1} << c) - 1;
}

// The refreshes of a pass whose items are done in steps of any size (a stretch of triangles welded by
// several threads at once): a refresh is due when the count done has passed another multiple of 2^c since
// the last refresh (mask 2^c - 1 as above), so that the pass refreshes about as often as one that looks
// after every item.
class ProgressRefreshes {
  public:
    explicit ProgressRefreshes(uint64_t count) : interval_(progress_interval_mask(count) + 1) {}
    // True when a refresh is due with `done` items done (counts never fall).
    bool due(uint64_t done) {
        if (done / interval_ == refreshed_ / interval_) return false;
        refreshed_ = done;
        return true;
    }

  private:
    uint64_t interval_;
    uint64_t refreshed_ = 0;
};

// Told how far the opening of a model (reading its files and building its mesh) has come: `percent` of
// the whole, never falling, with `step_start` set on the first report of each step (reading, welding,
// repairing the shells, indexing). Called on the opening thread, often (every few thousand items); the
// receiver decides what to show.
using OpenProgress = std::function<void(double percent, bool step_start)>;

// The shares of the whole opening, in percent, at which its steps begin.
inline constexpr double kOpenReadingPercent = 0.0;
inline constexpr double kOpenWeldingPercent = 25.0;
inline constexpr double kOpenRepairPercent = 65.0;
inline constexpr double kOpenIndexingPercent = 95.0;
