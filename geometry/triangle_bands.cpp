#include "geometry/triangle_bands.h"

#include "platform/page_memory.h"
#include "platform/workspace_memory.h"

void TriangleBands::forget_below(float z_mm) {
    if (std::isnan(z_mm) || starts_.empty()) return;
    const size_t below =
        static_cast<size_t>(std::lower_bound(tops_.begin(), tops_.end(), z_mm) - tops_.begin());
    if (below <= forgotten_) return;
    // What the bands forgotten before left of their last page goes with the bands forgotten now.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(steps_.data());
    const uintptr_t page = page_size_bytes();
    const uintptr_t from = std::max(begin, (begin + starts_[forgotten_]) / page * page);
    forgotten_ = below;
    give_back_pages(SpeedTrick::release_unused, reinterpret_cast<void*>(from), begin + starts_[below] - from);
}
