#include "printjob/extruder_order.h"

#include <bit>
#include <utility>
#include <vector>

namespace {

// The lowest extruder of a non-empty 4-bit mask.
int lowest(unsigned mask) {
    return std::countr_zero(mask);
}

// Set of extruders whose lists are not empty, as a 4-bit mask.
unsigned used_mask(const LayerPaths& layer) {
    unsigned mask = 0;
    for (int e = 0; e < 4; ++e)
        if (!layer[static_cast<size_t>(e)].empty()) mask |= 1u << e;
    return mask;
}

}  // namespace

void plan_extruder_order(const LayerStack& stack, ExtruderOrderMap& order, int32_t main_extruder,
                         int32_t rule) {
    order.clear();
    std::vector<std::pair<float, unsigned>> layers;
    for (const auto& [key, paths] : stack)
        if (const unsigned mask = used_mask(paths)) layers.emplace_back(key, mask);
    if (layers.empty()) return;
    // The highest layer sees itself as its successor.
    layers.emplace_back(layers.back().first + 1.0f, layers.back().second);

    int latest = main_extruder >= 0 && main_extruder <= 3 ? main_extruder : -1;
    for (size_t i = 0; i + 1 < layers.size(); ++i) {
        const unsigned used = layers[i].second, next = layers[i + 1].second;
        int slots[4];
        int n = 0;
        if (std::popcount(used) == 1) {
            slots[n++] = latest = lowest(used);
        } else if (rule == kFixedExtruderOrder) {
            for (int e = 0; e < 4; ++e)
                if (used & (1u << e)) slots[n++] = e;
        } else {
            const bool keeps_latest = latest >= 0 && (used & (1u << latest)) != 0;
            unsigned rest = keeps_latest ? used & ~(1u << latest) : used;
            // The last extruder is one the layer above can start with, when there is one.
            const int last = (rest & next) != 0 ? lowest(rest & next) : lowest(rest);
            rest &= ~(1u << last);
            int first = latest;
            if (!keeps_latest) {
                first = lowest(rest);
                rest &= ~(1u << first);
            }
            const bool exchanged = rule != kReuseLatestExtruder;
            slots[n++] = exchanged ? last : first;
            for (int e = 0; e < 4; ++e)
                if (rest & (1u << e)) slots[n++] = e;
            slots[n++] = exchanged ? first : last;
            latest = exchanged ? first : last;
        }
        order[layers[i].first] = ExtruderOrder::pack(slots, n);
    }
}
