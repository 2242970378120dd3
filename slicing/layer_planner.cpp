#include "slicing/layer_planner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "slicing/crown_stage.h"
#include "slicing/grid_numerics.h"
#include "slicing/infill_stage.h"
#include "slicing/internal/half_sampling.h"
#include "slicing/internal/packed_sampling.h"
#include "slicing/path_simplify.h"
#include "slicing/region_order.h"
#include "slicing/shell_stage.h"
#include "slicing/support_passes.h"

namespace {

// Wave phase of the cellular infill at height z for spacing `infill` cells (1.0 for other patterns).
float cellular_phase(const ModelGeometry& model, float z_mm, int infill) {
    if (infill <= 2 || model.infill_st_oct_rnd != 3) return 1.0f;
    const float x = z_mm / static_cast<float>(2 * infill);
    const float f = x - std::trunc(x);
    const float angle = static_cast<float>(static_cast<double>(f) * 6.28318);
    const float p = 1.1f * static_cast<float>(std::cos(static_cast<double>(angle)));
    return p >= 1.0f ? 1.0f : std::max(p, -1.0f);
}

// Owner keys 0..30 of `mask` in increasing order; `count` gets their number, key 4 included, while key 4
// itself (cells that never receive paths) is left out of the list.
std::vector<int> owner_keys_of(int mask, int& count) {
    std::vector<int> keys;
    count = 0;
    for (int k = 0; k <= 30; ++k) {
        if (!(mask & (1 << k))) continue;
        ++count;
        if (k != 4) keys.push_back(k);
    }
    return keys;
}

// Copies `from` into `to` as one block of bytes. The workspace's vectors keep their storage from layer to
// layer (grown with room to spare), so that the copies taken under the model lock stay short.
template <typename T>
void copy_cells(const std::vector<T>& from, std::vector<T>& to) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (to.capacity() < from.size()) {
        to.clear();
        to.reserve(from.size() + from.size() / 4);
    }
    to.resize(from.size());
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(T));
}

template <typename Cell, typename Companion>
void copy_packed(const RLE_grid<Cell, Companion>& from, RLE_grid<Cell, Companion>& to) {
    copy_cells(from.values, to.values);
    copy_cells(from.runs, to.runs);
    to.width = from.width;
    to.height = from.height;
    to.companion = from.companion;
}

// Room for the W x H grids every prepared layer writes in full, taken at their exact size.
void reserve_coarse_grids(LayerWorkspace& ws, size_t cells) {
    ws.region_ids.reserve(cells);
    ws.region_ids_abs.reserve(cells);
    ws.coarse_distance.reserve(cells);
    ws.below_samples.reserve(cells);
    ws.below.reserve(cells);
    ws.above.reserve(cells);
    ws.below_values.reserve(cells);
    ws.above_values.reserve(cells);
    ws.support_states.reserve(cells);
    ws.support_value.reserve(cells);
}

// Copies the layer's packed region and owner grids, key byte and brim count (first section under the
// model lock); they are unpacked after the lock is released.
bool copy_region_and_owner(const ModelGeometry& model, const LayerPlanArguments& arguments,
                           LayerWorkspace& ws) {
    const float key = arguments.z_mm - model.z_tolerance;
    SharedLock lock(model_mutex);
    const auto region = model.region_layers.upper_bound(key);
    const auto owner = model.owner_layers.upper_bound(key);
    if (region == model.region_layers.end() || owner == model.owner_layers.end()) return false;
    copy_packed(region->second, ws.packed.regions);
    copy_packed(owner->second, ws.packed.owners);
    const auto byte = model.layer_key_bytes.upper_bound(key);
    ws.brim_key =
        byte == model.layer_key_bytes.end() ? 0 : static_cast<int>(static_cast<int8_t>(byte->second));
    const size_t index = static_cast<size_t>(arguments.index);
    ws.brim_loops = arguments.index >= 0 && index < model.brim_loops_by_layer.size()
                        ? model.brim_loops_by_layer[index]
                        : 0;
    return true;
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// True when two packed grids are the same bit for bit (so they unpack and sample the same).
template <typename Cell, typename Companion>
bool same_packed(const RLE_grid<Cell, Companion>& a, const RLE_grid<Cell, Companion>& b) {
    return a.width == b.width && a.height == b.height && same_bytes(a.values, b.values) &&
           same_bytes(a.runs, b.runs) && a.companion == b.companion;
}

// One sample per coarse cell of this layer's own fine field, standing in for a missing layer below.
void sample_own_field(const LayerWorkspace& ws, std::vector<float>& samples) {
    const int W = ws.width, H = ws.height, os = ws.oversampling;
    const size_t fine_width = static_cast<size_t>(W) * os;
    samples.resize(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            samples[static_cast<size_t>(x) + static_cast<size_t>(y) * W] =
                ws.fine_distance[static_cast<size_t>(x) * os + static_cast<size_t>(y) * os * fine_width];
}

// Which neighbour's samples copy_fields has taken straight as halves (the others are taken from the float
// samples).
struct NeighbourHalves {
    bool below = false, above = false;
};

// A neighbour's samples at the coarse lattice divided by os, as halves with their float values, read from
// its packed grid; false (nothing promised) when the grid does not fit.
bool sample_neighbour_halves(const LayerWorkspace& ws, const RLE_grid<half, CoarseGrid>& packed,
                             std::vector<half>& halves, std::vector<float>& values) {
    const int W = ws.width, H = ws.height, os = ws.oversampling;
    const size_t fine_width = static_cast<size_t>(W) * os;
    const size_t fine_cells = fine_width * static_cast<size_t>(H) * os;
    return sample_packed_lattice_halves(packed, fine_cells, fine_width, os, W, H, static_cast<float>(os),
                                        halves, values);
}

// Copies the layer's packed fine field and the support states, and samples the neighbours' fields at the
// coarse lattice straight from the model's grids (second section; the neighbours are read nowhere else, so
// they are not copied). A worker that takes consecutive layers finds the grid below in the last one's own
// field: `below_kept` then tells that the samples below are the last layer's own samples, kept in
// `below_samples`. Without a layer below, `below_is_own` tells whether the layer's own field stands in for
// it (sampled after the unpacking).
bool copy_fields(const ModelGeometry& model, const LayerPlanArguments& arguments, LayerWorkspace& ws,
                 bool& below_is_own, bool& below_kept, NeighbourHalves& halves) {
    const float key = arguments.z_mm - model.z_tolerance;
    below_is_own = false;
    below_kept = false;
    halves = {};
    LayerWorkspace::PackedGrids& packed = ws.packed;
    const bool own_samples_kept = ws.own_samples.kept && ws.own_samples.width == ws.width &&
                                  ws.own_samples.height == ws.height &&
                                  ws.own_samples.oversampling == ws.oversampling;
    ws.own_samples.kept = false;
    SharedLock lock(model_mutex);
    const auto field = model.distance_layers.upper_bound(key);
    if (field == model.distance_layers.end()) return false;
    packed.has_below = field != model.distance_layers.begin();
    if (packed.has_below) {
        const RLE_grid<half, CoarseGrid>& below = std::prev(field)->second;
        // The workspace's packed field is still the last layer's.
        below_kept = own_samples_kept && same_packed(below, packed.distance);
        if (!below_kept) halves.below = sample_neighbour_halves(ws, below, ws.below, ws.below_values);
    } else {
        below_is_own = model.raft_style <= 0;
    }
    copy_packed(field->second, packed.distance);
    const auto up = std::next(field);
    if (up != model.distance_layers.end())
        halves.above = sample_neighbour_halves(ws, up->second, ws.above, ws.above_values);
    ws.support_map_present = !model.support_layers.empty();
    packed.has_states = false;
    if (ws.support_map_present) {
        const auto states = model.support_layers.upper_bound(key);
        packed.has_states = states != model.support_layers.end();
        if (packed.has_states) copy_packed(states->second, packed.states);
    }
    return true;
}

// Unpacks the layer's fine field and its tile mask into the workspace, writing only the cells that may
// differ from what the field's storage holds (see LayerWorkspace::KeptField). False, with the field
// empty, when the packed field is damaged or not of `fine_cells` cells.
bool unpack_fine_field(const RLE_grid<half, CoarseGrid>& packed, size_t fine_cells, LayerWorkspace& ws) {
    LayerWorkspace::KeptField& kept = ws.kept_field;
    const half fill = packed.values.empty() ? half() : packed.values.front();
    CellWindow own;
    const bool known = kept.known && kept.width == packed.width && kept.height == packed.height &&
                       kept.fill.bits() == fill.bits() && ws.fine_distance.size() == fine_cells;
    const CellWindow written_before = kept.written;
    kept = {};
    if (!packed.window_apart_from(fill, own) ||
        static_cast<size_t>(packed.width) * static_cast<size_t>(packed.height) != fine_cells) {
        release_container(ws.fine_distance);
        return false;
    }
    CellWindow write = own.hull(written_before);
    if (!known) {
        // Storage far larger than the field is given back, as unpacking does.
        if (ws.fine_distance.capacity() / 2 > fine_cells) release_container(ws.fine_distance);
        ws.fine_distance.reserve(fine_cells);
        ws.fine_distance.resize(fine_cells);
        write = {0, packed.width - 1, 0, packed.height - 1};
    }
    if (!packed.unpack_window(ws.fine_distance, write)) {
        release_container(ws.fine_distance);
        return false;
    }
    kept = {true, fill, own, packed.width, packed.height};
    ws.fine_mask = packed.companion_value();
    return true;
}

// Far from the part the fine field holds one value (the first cell's, at the grid's border), above every
// level the stages trace and at or above the value from which the crown and shell stages exclude cells
// (2 os (W + H)), a value no crown burn raises and no key masking changes. The tiles whose cells and
// corners all hold it can hold no contour and no ridge: they leave the tile mask, and the contour level
// index takes them as uniform without reading them. Nothing changes when the field holds no such value.
void narrow_tile_mask(LayerWorkspace& ws) {
    ContourLevelIndex& levels = ws.contour_scratch.levels;
    levels.drop_hint();
    const RLE_grid<half, CoarseGrid>& packed = ws.packed.distance;
    if (packed.values.empty()) return;
    const half fill = packed.values.front();
    const float far_value = static_cast<float>(fill);
    const float excluded_from = 2.0f * static_cast<float>(ws.oversampling) *
                                (static_cast<float>(ws.width) + static_cast<float>(ws.height));
    if (!(far_value >= excluded_from)) return;
    CoarseGrid& near = ws.near_tiles;
    const CoarseGrid& mask = ws.fine_mask;
    near.width = mask.width;
    near.height = mask.height;
    near.halvings = mask.halvings;
    near.fill = 1;  // cells outside the mask count as near
    near.cells.assign(mask.cells.size(), 0);
    if (!mark_tiles_apart_from(packed, fill, near)) return;
    // (Byte pointers may alias anything: the compiler is told these do not, so that it takes many at once.)
    uint8_t* __restrict const kept = ws.fine_mask.cells.data();
    const uint8_t* __restrict const marks = near.cells.data();
    const size_t tiles = near.cells.size();
    for (size_t i = 0; i < tiles; ++i) kept[i] = marks[i] != 0 ? kept[i] : uint8_t{0};
    levels.assume_uniform(ws.fine_distance, near, far_value);
}

// Adds the share bytes of the layer's stacking group to the support values and sets the group's top-layer
// flag.
void add_share_bytes(const ModelGeometry& model, const LayerPlanArguments& arguments, LayerWorkspace& ws) {
    // A stacking count below 1 means no stacking: every layer is a group of its own.
    const int stacked = std::max(1, model.stacked_infill_layers);
    const int group = arguments.index / stacked;
    {
        SharedLock lock(model_mutex);
        const auto entry = model.support_share_layers.find(group);
        if (entry == model.support_share_layers.end()) return;
        copy_packed(entry->second, ws.packed.share);
    }
    std::vector<int8_t>& share = ws.share_bytes;
    ws.packed.share.unpack_grid(share);
    if (share.size() != ws.support_value.size()) return;
    // (Byte pointers may alias anything: the compiler is told these do not, so that it adds many at once.)
    int* __restrict const values = ws.support_value.data();
    const int8_t* __restrict const bytes = share.data();
    for (size_t i = 0; i < share.size(); ++i) values[i] += bytes[i];
    ws.group_top_layer = arguments.index % stacked == stacked - 1;
}

// The neighbour samples of `samples` divided by os as halves, with their exact float values; below the
// layer (`clamp_below`), a supported cell's half above `below_clamp` becomes half(below_clamp). Four
// cells at a time, the rest one by one, with the same halves either way.
void neighbour_halves(const std::vector<float>& samples, float os, bool clamp_below, float below_clamp,
                      const std::vector<int16_t>& states, std::vector<half>& halves,
                      std::vector<float>& values) {
    const size_t cells = samples.size();
    halves.resize(cells);
    values.resize(cells);
    const half clamp_half(below_clamp);
    const float clamp_value = static_cast<float>(clamp_half);
    const Mask4 clamp_bits = Mask4{} + clamp_half.bits();
    const Float4 clamp_values = splat4(clamp_value);
    // Most neighbour samples repeat the one before (the fields are constant far from the part): four
    // samples equal bit for bit to the last one converted take its results.
    Mask4 last_input =
        Mask4{} + static_cast<int32_t>(std::bit_cast<uint32_t>(samples.empty() ? 0.0f : samples[0]));
    Float4 last_wide;
    Mask4 last_bits = floats_to_halves4((Float4)last_input / splat4(os), last_wide);
    size_t i = 0;
    for (; i + 4 <= cells; i += 4) {
        const Mask4 input = (Mask4)load4(samples.data() + i);
        Float4 wide = last_wide;
        Mask4 bits = last_bits;
        if (lane_bits(input == last_input) != 0xfu) {
            bits = floats_to_halves4((Float4)input / splat4(os), wide);
            last_input = Mask4{} + input[3];
            last_bits = Mask4{} + bits[3];
            last_wide = splat4(wide[3]);
        }
        if (clamp_below) {
            const Mask4 clamped = (load_int16x4(states.data() + i) > 0) & (wide > splat4(below_clamp));
            bits = select_bits(clamped, clamp_bits, bits);
            wide = select4(clamped, clamp_values, wide);
        }
        store_halves4(bits, halves.data() + i);
        store4(values.data() + i, wide);
    }
    for (; i < cells; ++i) {
        half h(samples[i] / os);
        if (clamp_below && states[i] > 0 && static_cast<float>(h) > below_clamp) h = clamp_half;
        halves[i] = h;
        values[i] = static_cast<float>(h);
    }
}

// What neighbour_halves does below the layer, for halves taken straight from the packed grid: a supported
// cell's half above `below_clamp` becomes half(below_clamp).
void clamp_supported_halves(float below_clamp, const std::vector<int16_t>& states, std::vector<half>& halves,
                            std::vector<float>& values) {
    const half clamp_half(below_clamp);
    const float clamp_value = static_cast<float>(clamp_half);
    const size_t cells = std::min(states.size(), values.size());
    const int16_t* __restrict const state = states.data();
    float* __restrict const value = values.data();
    half* __restrict const bits = halves.data();
    for (size_t i = 0; i < cells; ++i) {
        if (state[i] > 0 && value[i] > below_clamp) {
            bits[i] = clamp_half;
            value[i] = clamp_value;
        }
    }
}

// Coarse samples of the fine fields, for the region test, with the region box of the non-zero region
// ids and their count (an empty box has min > max). Four cells at a time, with the results of a cell by
// cell pass (the smallest sample is taken cell by cell, in order).
void sample_coarse_grids(const ModelGeometry& model, LayerWorkspace& ws, float below_clamp,
                         const NeighbourHalves& halves) {
    const int W = ws.width, H = ws.height, os = ws.oversampling;
    const size_t fine_width = static_cast<size_t>(W) * os;
    const size_t cells = static_cast<size_t>(W) * H;
    ws.region_ids_abs.resize(cells);
    ws.coarse_distance.resize(cells);
    ws.min_x = W;
    ws.max_x = 0;
    ws.min_y = H;
    ws.max_y = 0;
    ws.model_cells = 0;
    float minimum = 1e20f;
    const float band = model.distance_band;
    const float os_value = static_cast<float>(os);
    const bool clamp = ws.brim_loops <= 0;
    const Float4 band4 = splat4(band), os4 = splat4(os_value);
    if (halves.below)
        clamp_supported_halves(below_clamp, ws.support_states, ws.below, ws.below_values);
    else
        neighbour_halves(ws.below_samples, os_value, true, below_clamp, ws.support_states, ws.below,
                         ws.below_values);
    if (!halves.above)
        neighbour_halves(ws.above_samples, os_value, false, below_clamp, ws.support_states, ws.above,
                         ws.above_values);
    // The samples below are used: their storage takes this layer's own samples, for the layer above.
    ws.below_samples.resize(cells);
    for (int y = 0; y < H; ++y) {
        const size_t row_start = static_cast<size_t>(y) * W;
        const int* const regions = ws.region_ids.data() + row_start;
        int* const absolute = ws.region_ids_abs.data() + row_start;
        float* const coarse = ws.coarse_distance.data() + row_start;
        const float* const fine = ws.fine_distance.data() + static_cast<size_t>(y) * os * fine_width;
        float* const own = ws.below_samples.data() + row_start;
        int first = W, last = -1;
        int x = 0;
        for (; x + 4 <= W; x += 4) {
            Mask4 region;
            std::memcpy(&region, regions + x, sizeof region);
            const Mask4 sign = region >> 31;
            const Mask4 magnitude = (region ^ sign) - sign;
            std::memcpy(absolute + x, &magnitude, sizeof magnitude);
            const size_t f = static_cast<size_t>(x) * os;
            Float4 d = {fine[f], fine[f + os], fine[f + 2 * os], fine[f + 3 * os]};
            store4(own + x, d);
            for (int k = 0; k < 4; ++k) minimum = std::min(minimum, d[k]);
            const Mask4 inside = region != Mask4{};
            if (clamp) d = select4(abs4(d) >= band4, select4(inside, -band4, band4), d);
            store4(coarse + x, d / os4);
            const uint32_t bits = lane_bits(inside);
            if (bits != 0) {
                ws.model_cells += std::popcount(bits);
                first = std::min(first, x + std::countr_zero(bits));
                last = x + 31 - std::countl_zero(bits);
            }
        }
        for (; x < W; ++x) {
            const int region = regions[x];
            absolute[x] = std::abs(region);
            float d = fine[static_cast<size_t>(x) * os];
            own[x] = d;
            minimum = std::min(minimum, d);
            if (clamp && std::fabs(d) >= band) d = region != 0 ? -band : band;
            coarse[x] = d / os_value;
            if (region != 0) {
                ++ws.model_cells;
                first = std::min(first, x);
                last = x;
            }
        }
        if (last >= 0) {
            ws.min_x = std::min(ws.min_x, first);
            ws.max_x = std::max(ws.max_x, last);
            ws.min_y = std::min(ws.min_y, y);
            ws.max_y = y;
        }
    }
    ws.minimum_sample = minimum;
}

// With several owner keys, the cells of the other keys count as outside this key's shells.
void mask_other_keys(LayerWorkspace& ws, int key) {
    const int W = ws.width, H = ws.height, os = ws.oversampling;
    const size_t fine_width = static_cast<size_t>(W) * os;
    for (size_t i = 0; i < ws.fine_distance.size(); ++i)
        if (ws.owner_bytes[i] != key) ws.fine_distance[i] = std::fabs(ws.fine_distance[i]);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t f = static_cast<size_t>(x) * os + static_cast<size_t>(y) * os * fine_width;
            const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * W;
            if (ws.owner_bytes[f] != key) ws.coarse_distance[i] = std::fabs(ws.coarse_distance[i]);
        }
}

// Hands the workspace's region box to a stage's input record.
template <typename StageInput>
void set_region_box(const LayerWorkspace& ws, StageInput& input) {
    input.min_x = ws.min_x;
    input.max_x = ws.max_x;
    input.min_y = ws.min_y;
    input.max_y = ws.max_y;
}

RegionPathMap empty_region_map(int highest_region_id) {
    RegionPathMap map;
    for (int r = 0; r <= highest_region_id; ++r) map.emplace_hint(map.end(), r, PathList{});
    return map;
}

}  // namespace

bool prepare_layer_workspace(const ModelGeometry& model, const LayerPlanArguments& arguments,
                             LayerWorkspace& ws) {
    // The hint about the last layer's field holds no longer.
    ws.contour_scratch.levels.drop_hint();
    ws.width = model.grid_width;
    ws.height = model.grid_height;
    ws.oversampling = model.oversampling;
    const float w = model.extrusion_width;
    if (ws.width <= 0 || ws.height <= 0 || ws.oversampling <= 0 || !(w > 0.0f)) return false;
    ws.cell_phase = cellular_phase(model, arguments.z_mm, arguments.infill);
    if (static_cast<double>(arguments.z_mm) > model.bounds_max.z) return false;

    const float a = model.surface_inset_mm / w;
    ws.surface_inset_cells = a;
    const float lo = -0.1667f - a;
    const float hi = 0.1667f - a;
    const float below_clamp = model.model_and_int_share_ext ? lo : -a;
    // More shells than the grid is wide or high cannot be traced.
    ws.loops = std::clamp(arguments.loops, 0, ws.width + ws.height);
    ws.infill = arguments.infill;
    if (ws.infill < 0) ws.infill = arguments.index < -ws.infill ? 1 : 0;
    const bool sheath_height = arguments.z_mm <= std::fabs(model.sheathe_z_max_mm);
    const int sheath = model.support_sheathe_off_main_both_int;
    ws.sheath_main = sheath_height && (sheath == 1 || sheath == 2);
    ws.sheath_interface = sheath_height && (sheath == 2 || sheath == 3);
    ws.random = Xsc32::from_words(arguments.words);

    const size_t cells = static_cast<size_t>(ws.width) * ws.height;
    const size_t fine_cells = cells * ws.oversampling * ws.oversampling;
    reserve_coarse_grids(ws, cells);
    if (!copy_region_and_owner(model, arguments, ws)) return false;
    ws.highest_region_id = std::max(0, ws.packed.regions.unpack_grid(ws.region_ids));
    ws.key_mask = ws.packed.owners.companion;
    if (ws.region_ids.size() != cells || !unpacks_to(ws.packed.owners, fine_cells)) return false;
    ws.owner_keys = owner_keys_of(ws.key_mask, ws.key_count);
    // The owner of every fine cell matters only when the cells of one key hide the others' shells.
    if (ws.key_count > 1)
        ws.packed.owners.unpack_grid(ws.owner_bytes);
    else
        ws.owner_bytes.clear();

    bool below_is_own = false, below_kept = false;
    NeighbourHalves halves;
    if (!copy_fields(model, arguments, ws, below_is_own, below_kept, halves)) return false;
    if (!unpack_fine_field(ws.packed.distance, fine_cells, ws)) return false;
    narrow_tile_mask(ws);
    // A missing neighbour, or one whose grid does not fit, reads 1.0 everywhere; without a layer below,
    // the layer's own field may stand in for it.
    if (!halves.above) ws.above_samples.assign(cells, 1.0f);
    if (!ws.packed.has_below && below_is_own)
        sample_own_field(ws, ws.below_samples);
    else if (!below_kept && !halves.below)
        ws.below_samples.assign(cells, 1.0f);
    if (ws.packed.has_states)
        ws.packed.states.unpack_grid(ws.support_states);
    else
        ws.support_states.clear();
    const bool have_states = ws.support_states.size() == cells;
    if (!have_states) ws.support_states.assign(cells, 1);

    sample_coarse_grids(model, ws, below_clamp, halves);
    ws.own_samples = {true, ws.width, ws.height, ws.oversampling};

    // Support values: the states where the model has a support map, else 2; then the share bytes.
    ws.support_value.assign(cells, 2);
    if (ws.support_map_present && have_states)
        std::copy(ws.support_states.begin(), ws.support_states.end(), ws.support_value.begin());
    ws.group_top_layer = false;
    add_share_bytes(model, arguments, ws);
    ws.support_passes = 4 + (ws.group_top_layer ? 1 : 0);

    UnsupportedPointCheck& check = ws.unsupported_check;
    check = UnsupportedPointCheck{&flag_unsupported_points, lo, hi, &ws.below, &ws.above, ws.width, ws.height,
                                  10 * ws.oversampling};
    check.float_function = &flag_unsupported_points;
    check.below_values = &ws.below_values;
    check.above_values = &ws.above_values;
    return true;
}

ShellStageInput shell_stage_input(LayerWorkspace& ws, int key, int layer_index) {
    ShellStageInput shell;
    shell.owner_key = key;
    shell.brim_key = ws.brim_key;
    shell.brim_loops = ws.brim_loops;
    shell.shell_count = ws.loops;
    shell.layer_index = layer_index;
    shell.fine_distance = &ws.fine_distance;
    shell.fine_mask = &ws.fine_mask;
    shell.saved_fine_distance = ws.saved_fine_distance.empty() ? &ws.fine_distance : &ws.saved_fine_distance;
    shell.coarse_distance = &ws.coarse_distance;
    shell.region_ids = &ws.region_ids;
    shell.highest_region_id = ws.highest_region_id;
    set_region_box(ws, shell);
    shell.minimum_sample = ws.minimum_sample;
    shell.random = &ws.random;
    shell.unsupported_check = &ws.unsupported_check;
    shell.contour_scratch = &ws.contour_scratch;
    return shell;
}

namespace {

SupportPassInput support_pass_input(LayerWorkspace& ws, const LayerPlanArguments& arguments) {
    SupportPassInput support;
    support.support_value = &ws.support_value;
    support.coarse_distance = &ws.coarse_distance;
    support.region_ids_absolute = &ws.region_ids_abs;
    support.support_map_present = ws.support_map_present;
    support.brim_loops = ws.brim_loops;
    support.pass_count = ws.support_passes;
    support.sheath_main = ws.sheath_main;
    support.sheath_interface = ws.sheath_interface;
    support.layer_index = arguments.index;
    support.cell_phase = ws.cell_phase;
    support.z_mm = arguments.z_mm;
    support.thickness_mm = arguments.thickness_mm;
    support.support_style = arguments.support_style;
    support.interface_angle_deg = arguments.interface_angle_deg;
    support.interface_stride_mm = arguments.interface_stride_mm;
    support.solid_interface = arguments.solid_interface;
    return support;
}

CrownStageInput crown_stage_input(LayerWorkspace& ws, int key) {
    CrownStageInput crown;
    crown.owner_key = key;
    crown.shell_count = ws.loops;
    crown.fine_distance = &ws.fine_distance;
    crown.fine_mask = &ws.fine_mask;
    crown.coarse_distance = &ws.coarse_distance;
    set_region_box(ws, crown);
    crown.unsupported_check = &ws.unsupported_check;
    crown.burned = &ws.kept_field.written;
    return crown;
}

InfillStageInput infill_stage_input(LayerWorkspace& ws, int key, const LayerPlanArguments& arguments) {
    InfillStageInput infill;
    infill.owner_key = key;
    infill.shell_count = ws.loops;
    infill.infill = ws.infill;
    infill.parity = arguments.parity;
    infill.layer_index = arguments.index;
    infill.group_top_layer = ws.group_top_layer;
    infill.cell_phase = ws.cell_phase;
    infill.coarse_distance = &ws.coarse_distance;
    infill.region_ids = &ws.region_ids;
    infill.region_ids_abs = &ws.region_ids_abs;
    infill.highest_region_id = ws.highest_region_id;
    set_region_box(ws, infill);
    infill.support_value = &ws.support_value;
    infill.unsupported_check = &ws.unsupported_check;
    infill.scratch = &ws.infill_scratch;
    return infill;
}

}  // namespace

int64_t plan_layer_paths(const ModelGeometry& model, const LayerPlanArguments& arguments, PathList& out) {
    LayerWorkspace workspace;
    return plan_layer_paths(model, arguments, out, workspace);
}

int64_t plan_layer_paths(const ModelGeometry& model, const LayerPlanArguments& arguments, PathList& out,
                         LayerWorkspace& ws) {
    out.clear();
    if (!prepare_layer_workspace(model, arguments, ws)) return 0;

    SupportPassInput support = support_pass_input(ws, arguments);
    plan_support_paths(model, support, out);

    // The fields as stored are read again by a later key (after the crowns of one burned into them) and by
    // the brim's contours; a layer of one key without brim reads only its own field.
    if (ws.key_count > 1 || ws.brim_loops > 0) {
        ws.saved_fine_distance = ws.fine_distance;
        ws.saved_coarse_distance = ws.coarse_distance;
    } else {
        release_container(ws.saved_fine_distance);
        release_container(ws.saved_coarse_distance);
    }
    bool first_key = true;
    for (const int key : ws.owner_keys) {
        RegionPathMap main_map = empty_region_map(ws.highest_region_id);
        // The first key finds the grids as saved (the support stage only reads them).
        if (!first_key) {
            ws.fine_distance = ws.saved_fine_distance;
            ws.coarse_distance = ws.saved_coarse_distance;
        }
        first_key = false;
        if (ws.key_count > 1) {
            // Masking and restoring rewrite the whole field: the next layer unpacks all of it.
            mask_other_keys(ws, key);
            ws.kept_field.known = false;
        }

        PathList crowns = plan_crowns(model, crown_stage_input(ws, key));

        plan_shell_paths(model, shell_stage_input(ws, key, arguments.index), main_map);
        add_crowns_to_regions(crowns, ws.region_ids, ws.width, ws.height, main_map);

        plan_infill_paths(model, infill_stage_input(ws, key, arguments), main_map);

        RegionOrderInput order;
        order.owner_key = key;
        order.region_ids = &ws.region_ids;
        order.destring_min_mm = arguments.destring_min_mm;
        finish_owner_key(model, order, main_map, out);
    }

    move_layer_paths_to_bed(model, out);
    return ws.model_cells;
}

namespace {

// Empties the grids of the entries before `end`; the entries themselves stay. Goes down from `end` to the
// first grid emptied before (a stored grid is never empty), so that releasing layer after layer stays
// linear in the layers.
template <class Map>
void release_grids_before(Map& map, typename Map::iterator end) {
    while (end != map.begin()) {
        --end;
        if (end->second.values.empty() && end->second.runs.empty()) return;
        end->second = typename Map::mapped_type{};
    }
}

}  // namespace

void release_grids_planned_below(ModelGeometry& model, float z_mm, int layer_index) {
    const float key = z_mm - model.z_tolerance;
    MutexLock lock(model_mutex);
    release_grids_before(model.region_layers, model.region_layers.upper_bound(key));
    release_grids_before(model.owner_layers, model.owner_layers.upper_bound(key));
    release_grids_before(model.support_layers, model.support_layers.upper_bound(key));
    // The fine field under the layer's own is read as its field below.
    auto field = model.distance_layers.upper_bound(key);
    if (field != model.distance_layers.begin()) --field;
    release_grids_before(model.distance_layers, field);
    const int stacked = std::max(1, model.stacked_infill_layers);
    release_grids_before(model.support_share_layers,
                         model.support_share_layers.lower_bound(std::max(0, layer_index) / stacked));
}
