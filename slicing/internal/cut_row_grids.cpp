/*
 * Keeps the cut grids of one raster (x, y, key distance, owner and an optional sampled copy) and
 * tracks the one contiguous band of rows currently held, rows_first_ to rows_last_, empty when
 * first exceeds last. prepare sizes the grids and picks the backing. take_rows widens the band,
 * filling the rows it adds. keep_rows narrows the band around the rows still needed, and
 * release_rows marks the dropped rows or gives their pages back. prepare must run before any other
 * call.
 */
#include "slicing/internal/cut_row_grids.h"

#include <algorithm>

#include "platform/workspace_memory.h"

void CutRowGrids::prepare(int32_t width, int32_t height, float infinity, CutRowBacking backing) {
    width_ = width;
    height_ = height;
    infinity_ = infinity;
    // On-demand backing falls back to full when the rows_on_demand speed trick is off.
    backing_ = backing == CutRowBacking::kOnDemand && !speed_trick_on(SpeedTrick::rows_on_demand)
                   ? CutRowBacking::kFull
                   : backing;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    // (Emptied first: growing keeps no cells of another raster.)
    for (Grid<float>* grid : {&x, &y, &key_distance}) {
        grid->clear();
        grid->resize(cells);
    }
    owner.clear();
    owner.resize(cells);
    // An empty band makes the next take_rows fill its whole range.
    rows_first_ = 0;
    rows_last_ = -1;
    if (sampled_ != nullptr) {
        sampled_->clear();
        sampled_->resize(cells);
        // (Storage kept from another raster may be backed: it goes back.)
        if (backing_ == CutRowBacking::kOnDemand)
            give_back_pages(SpeedTrick::rows_on_demand, sampled_->data(),
                            sampled_->capacity() * sizeof(float));
    }
    // Full backing holds every row from the start. Marked backing sets every cell to the marker
    // values, the same ones release_rows writes into dropped rows.
    if (backing_ == CutRowBacking::kFull) {
        take_rows(0, height - 1);
    } else if (backing_ == CutRowBacking::kMarked) {
        for (Grid<float>* grid : {&x, &y, &key_distance}) std::fill(grid->begin(), grid->end(), kMarkedCell);
        std::fill(owner.begin(), owner.end(), kMarkedOwner);
        if (sampled_ != nullptr) std::fill(sampled_->begin(), sampled_->end(), kMarkedCell);
    }
}

void CutRowGrids::fill_rows(int32_t a, int32_t b) {
    if (a > b) return;
    const size_t width = static_cast<size_t>(width_);
    const size_t begin = static_cast<size_t>(a) * width, end = static_cast<size_t>(b + 1) * width;
    // Rows that come back after their pages went back to the system, or that were never backed: the
    // system backs their pages as they are written.
    std::fill(x.begin() + begin, x.begin() + end, infinity_);
    std::fill(y.begin() + begin, y.begin() + end, infinity_);
    std::fill(key_distance.begin() + begin, key_distance.begin() + end, infinity_);
    std::fill(owner.begin() + begin, owner.begin() + end, uint8_t{255});
    // Rows of the sampled grid are copied back from the base raster, not set to infinity.
    if (sampled_ != nullptr) restore_base_grid(sampled_raster_, *sampled_, CellBox{0, width_ - 1, a, b});
}

void CutRowGrids::take_rows(int32_t first, int32_t last) {
    first = std::max(first, int32_t{0});
    last = std::min(last, height_ - 1);
    if (first > last) return;
    if (rows_first_ > rows_last_) {
        fill_rows(first, last);
        rows_first_ = first;
        rows_last_ = last;
        return;
    }
    // Only rows outside the held band are filled, and a gap between band and request is filled
    // too: holding 10..20 and taking 5..8 fills 5..9 and leaves 5..20 held.
    fill_rows(first, rows_first_ - 1);
    fill_rows(rows_last_ + 1, last);
    rows_first_ = std::min(rows_first_, first);
    rows_last_ = std::max(rows_last_, last);
}

void CutRowGrids::release_rows(int32_t a, int32_t b) {
    if (a > b) return;
    const size_t width = static_cast<size_t>(width_);
    const size_t begin = static_cast<size_t>(a) * width;
    // Marked backing overwrites the dropped rows instead of giving their pages back.
    if (backing_ == CutRowBacking::kMarked) {
        const size_t end = static_cast<size_t>(b + 1) * width;
        for (Grid<float>* grid : {&x, &y, &key_distance})
            std::fill(grid->begin() + begin, grid->begin() + end, kMarkedCell);
        std::fill(owner.begin() + begin, owner.begin() + end, kMarkedOwner);
        if (sampled_ != nullptr) std::fill(sampled_->begin() + begin, sampled_->begin() + end, kMarkedCell);
        return;
    }
    const size_t cells = static_cast<size_t>(b - a + 1) * width;
    for (Grid<float>* grid : {&x, &y, &key_distance})
        give_back_pages(SpeedTrick::rows_on_demand, grid->data() + begin, cells * sizeof(float));
    // Owner cells are single bytes, so the byte count is the cell count.
    give_back_pages(SpeedTrick::rows_on_demand, owner.data() + begin, cells);
    if (sampled_ != nullptr)
        give_back_pages(SpeedTrick::rows_on_demand, sampled_->data() + begin, cells * sizeof(float));
}

void CutRowGrids::keep_rows(int32_t first, int32_t last) {
    // Full backing never drops rows.
    if (rows_first_ > rows_last_ || backing_ == CutRowBacking::kFull) return;
    const int32_t slack = kept_rows(height_);
    // An empty request keeps nothing, since keep_first ends one past keep_last. Otherwise the band
    // is cut to the request widened by the slack on each side.
    const int32_t keep_first = first > last ? rows_last_ + 1 : std::max(rows_first_, first - slack);
    const int32_t keep_last = first > last ? rows_last_ : std::min(rows_last_, last + slack);
    // Rows are dropped only when at least released_rows(height_) of them would go. For example,
    // with a slack of 8, holding 0..99 and asking for 50..60 keeps 42..68 and drops 73 rows.
    if ((keep_first - rows_first_) + (rows_last_ - keep_last) < released_rows(height_)) return;
    if (keep_first > keep_last) {
        release_rows(rows_first_, rows_last_);
    } else {
        release_rows(rows_first_, keep_first - 1);
        release_rows(keep_last + 1, rows_last_);
    }
    rows_first_ = keep_first;
    rows_last_ = keep_last;
}
