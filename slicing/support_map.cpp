#include "slicing/support_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "geometry/model_geometry.h"
#include "platform/threads.h"
#include "profiles/saturating_numbers.h"
#include "slicing/grid_numerics.h"

namespace {

constexpr float kFarAwayMm = 1e20f;           // distance of every cell above the top layer
constexpr float kBlockingDistanceMm = 0.25f;  // inflation does not cross cells this close to the model
constexpr float kSmallestInflationCells = 1.42f;
constexpr int32_t kLayersBetweenPauses = 32;  // the pass yields the processor every this many layers
// Layers unpacked, advanced and packed together: the workers unpack and pack a window's layers side by
// side while the advance goes down them in order.
constexpr size_t kWindowLayers = 32;

// Floor of a / 4 for any sign of a.
int32_t floor_quarter(int32_t a) {
    return a >= 0 ? a / 4 : -((-a + 3) / 4);
}

// Unpacks a grid into `cells`; a grid of another size (or a failed one) leaves `fill` in every cell.
template <typename Cell, typename Companion, typename Value>
void unpack_or_fill(const RLE_grid<Cell, Companion>& grid, std::vector<Value>& cells, size_t count,
                    Value fill) {
    grid.unpack_grid(cells);
    if (cells.size() != count) cells.assign(count, fill);
}

// The coarse distance grid of the layer centred at z (first key above z - tolerance), or all far away.
void coarse_distance_at(const ModelGeometry& model, float z_mm, size_t count, std::vector<float>& distance) {
    const auto found = model.coarse_distance_layers.upper_bound(z_mm - model.z_tolerance);
    if (found == model.coarse_distance_layers.end()) {
        distance.assign(count, kFarAwayMm);
        return;
    }
    unpack_or_fill(found->second, distance, count, kFarAwayMm);
}

// One layer of the top-down pass.
struct PassLayer {
    float z_mm = 0.0f;
    int32_t index = 0;  // from the bottom
    const RLE_grid<int32_t, int32_t>* region = nullptr;
    float threshold_mm =
        0.0f;  // a cell drawing this much nearer to the model than above is under an overhang
    bool new_support_allowed = false;
    bool needs_distance = false;  // this layer's tops, or the next lower layer's, compare its distances
    // Share bytes: a group's top layer starts them, its other layers narrow them, its bottom layer stores
    // them (once a group has started).
    bool share_starts = false, share_narrows = false, share_stored = false;
};

// A layer's unpacked grids and its results until they are packed and stored.
struct LayerSlot {
    const PassLayer* layer = nullptr;
    std::vector<int32_t> region;
    std::vector<float> distance;
    bool distance_loaded = false;
    std::vector<int16_t> state;
    std::vector<int8_t> share;  // the group's bytes when the layer stores them
    RLE_grid<int16_t, float> packed_state;
    RLE_grid<int8_t, int32_t> packed_share;

    void load_distance(const ModelGeometry& model, size_t count) {
        if (distance_loaded) return;
        coarse_distance_at(model, layer->z_mm, count, distance);
        distance_loaded = true;
    }
};

// What a layer's advance reads: its own grids and those of the layer above.
struct LayerGrids {
    const std::vector<int32_t>* region = nullptr;
    const std::vector<int32_t>* region_above = nullptr;
    const std::vector<float>* distance = nullptr;
    const std::vector<float>* distance_above = nullptr;
};

// Working grids of the top-down pass that live for the whole call.
struct SupportPass {
    const ModelGeometry& model;
    const SupportMapSettings& settings;
    int32_t width = 0;
    int32_t height = 0;
    size_t count = 0;
    int32_t max_spacing = 0;  // S_max, cells
    std::vector<int16_t> state;
    std::vector<uint8_t> countdown;
    std::vector<int8_t> share;
    std::vector<float> seed_u, seed_v;  // inflation: vector to the nearest top cell, cells

    SupportPass(const ModelGeometry& m, const SupportMapSettings& s) : model(m), settings(s) {
        width = std::max(0, m.grid_width);
        height = std::max(0, m.grid_height);
        count = static_cast<size_t>(width) * static_cast<size_t>(height);
        max_spacing = std::clamp(s.infill_style, 0, 32767);
        state.assign(count, support_none);
        countdown.assign(count, 0);
        share.assign(count, 0);
    }

    // Carries the state of cells [begin, end) down to this layer by the support rules: new tops under
    // overhangs, skipped layers, the model's interior, the interface band and the body below it. Each
    // cell reads only its own values: any split of the cells gives the same states.
    void advance_cells(const LayerGrids& layer, int32_t layer_index, float threshold_mm,
                       bool new_support_allowed, size_t begin, size_t end) {
        const std::vector<int32_t>& region = *layer.region;
        const std::vector<int32_t>& region_above = *layer.region_above;
        const std::vector<float>& distance = *layer.distance;
        const std::vector<float>& distance_above = *layer.distance_above;
        const uint8_t skip = settings.skip_n_support_layers;
        const int32_t period = std::max(1, settings.interface_period);
        const bool band_ends = layer_index % period == 0;
        const int16_t first_interior = static_cast<int16_t>(model.wall_thickness <= 0.0f ? -max_spacing : -2);
        for (size_t i = begin; i < end; ++i) {
            const int32_t here = region[i];
            const int32_t above = region_above[i];
            int16_t& s = state[i];
            if (here > 0) {
                s = support_none;
                continue;
            }
            if (new_support_allowed && above != 0 && here == 0 &&
                distance[i] - distance_above[i] >= threshold_mm) {
                if (skip > 0) {
                    countdown[i] = 1;
                } else {
                    s = support_top;
                }
                continue;
            }
            if (here < 0 && above >= 0) {
                countdown[i] = 0;
                s = first_interior;
                continue;
            }
            if (skip > 0 && countdown[i] != 0) {
                if (countdown[i] == skip) {
                    s = support_top;
                    countdown[i] = 0;
                } else {
                    ++countdown[i];
                }
            }
            if (s < 0) {
                // A cell that has left the model keeps no infill spacing.
                s = here == 0 ? static_cast<int16_t>(support_none)
                              : static_cast<int16_t>(grow_interior_spacing(s, max_spacing));
            } else if (s == 1 || s == 2) {
                s = support_interface;
            } else if (s == support_interface && band_ends) {
                s = support_body;
            }
        }
    }

    // True when the straight walk from (x, y) towards its seed meets a cell close to the model.
    bool walk_blocked(const std::vector<float>& distance, int32_t x, int32_t y, float dx, float dy,
                      float length) const {
        const float ux = dx / length;
        const float uy = dy / length;
        for (float step = 1.0f; step + 1.0f <= length; step += 0.5f) {
            // Rounded to the nearest cell for both signs of the direction.
            const int32_t cx = x + static_cast<int32_t>(std::floor(step * ux + 0.5f));
            const int32_t cy = y + static_cast<int32_t>(std::floor(step * uy + 0.5f));
            if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
            if (distance[static_cast<size_t>(cx) + static_cast<size_t>(cy) * static_cast<size_t>(width)] <=
                kBlockingDistanceMm)
                return true;
        }
        return false;
    }

    // Grows the top cells by the inflation radius, around cells close to the model (the layer's coarse
    // distances, unpacked here when the layer has not needed them before). Without a top cell nothing
    // grows; the border is cleared either way.
    void inflate_top_cells(LayerSlot& slot) {
        const float radius_cells =
            std::max(model.inflate_support_mm / model.extrusion_width, kSmallestInflationCells);
        const float far_cells = static_cast<float>(width + height);
        seed_u.assign(count, far_cells);
        seed_v.assign(count, far_cells);
        bool any_seed = false;
        for (size_t i = 0; i < count; ++i) {
            if (state[i] != support_top) continue;
            seed_u[i] = 0.0f;
            seed_v[i] = 0.0f;
            any_seed = true;
        }
        if (any_seed) {
            slot.load_distance(model, count);
            distance_transform(seed_u, seed_v, width, height, 0, width - 1, 0, height - 1);
            const float radius_squared = radius_cells * radius_cells;
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const size_t i =
                        static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
                    const int16_t s = state[i];
                    if (s != support_none && s != support_interface && s != support_body) continue;
                    const float du = seed_u[i];
                    const float dv = seed_v[i];
                    const float squared = du * du + dv * dv;
                    if (squared > radius_squared) continue;
                    if (squared < 2.0f || !walk_blocked(slot.distance, x, y, du, dv, std::sqrt(squared)))
                        state[i] = support_top;
                }
            }
        }
        clear_border(0, height);
    }

    // Clears the border cells of rows [row_begin, row_end).
    void clear_border(int32_t row_begin, int32_t row_end) {
        if (count == 0) return;
        const size_t w = static_cast<size_t>(width);
        for (int32_t y = row_begin; y < row_end; ++y) {
            const size_t row = static_cast<size_t>(y) * w;
            if (y == 0 || y == height - 1) {
                std::fill(state.begin() + static_cast<std::ptrdiff_t>(row),
                          state.begin() + static_cast<std::ptrdiff_t>(row + w), support_none);
            } else {
                state[row] = support_none;
                state[row + w - 1] = support_none;
            }
        }
    }

    // Share byte of a state: -1 fully grown interior, 1 support body, else 0.
    int8_t share_of(int16_t s) const {
        if (s == support_body) return 1;
        if (s < 0 && s == -max_spacing) return -1;
        return 0;
    }
};

// Lower-interface pass: support standing on the model is not shared across a group. Only share bytes of
// 1 (support body) are dropped, so a group whose stored bytes hold no 1 (every group while support is off)
// is passed over, and the region grid of a layer is unpacked only when the layer above needs it.
void drop_shares_on_model(ModelGeometry& model, int32_t group_layers, size_t count) {
    std::vector<int32_t> region_below;
    std::vector<int8_t> share;
    bool has_share = false;
    bool changed = false;
    int32_t layer_index = 0;
    const int32_t last_index = static_cast<int32_t>(model.region_layers.size()) - 1;
    const auto store = [&](int32_t group) {
        RLE_grid<int8_t, int32_t> packed;
        packed.pack_grid(share, model.grid_width, model.grid_height, 0);
        model.support_share_layers[group] = std::move(packed);
    };
    auto below = model.region_layers.end();
    for (auto layer = model.region_layers.begin(); layer != model.region_layers.end();
         below = layer, ++layer, ++layer_index) {
        const int32_t group = layer_index / group_layers;
        if (layer_index % group_layers == 0) {
            const auto entry = model.support_share_layers.find(group);
            // Every cell of the group's bytes holds one of the stored values (or 0 when they do not fit).
            has_share = entry != model.support_share_layers.end() &&
                        std::find(entry->second.values.begin(), entry->second.values.end(), int8_t{1}) !=
                            entry->second.values.end();
            changed = false;
            if (has_share) unpack_or_fill(entry->second, share, count, static_cast<int8_t>(0));
        }
        if (has_share && layer_index > 0) {
            unpack_or_fill(below->second, region_below, count, 0);
            for (size_t i = 0; i < count; ++i) {
                if (region_below[i] > 0 && share[i] == 1) {
                    share[i] = 0;
                    changed = true;
                }
            }
        }
        if (changed && ((layer_index + 1) % group_layers == 0 || layer_index == last_index)) store(group);
        if (layer_index % kLayersBetweenPauses == kLayersBetweenPauses - 1) sleep_ms(1);
    }
}

}  // namespace

int32_t support_interface_period(float interface_band_mm, float layer_thickness_mm,
                                 int32_t stacked_infill_layers) {
    const int32_t group = std::max(1, stacked_infill_layers);
    int32_t period = 1;
    if (layer_thickness_mm > 0.0f) {
        const float layers = interface_band_mm / layer_thickness_mm + 0.5f;
        // Bands beyond any real model are clamped rather than overflowing the conversion; NaN gives 1.
        period = std::max(1, capped_count(layers, 1000000));
    }
    // Wide enough for a group of any size; a period beyond the int range is longer than any model anyway.
    const int64_t rounded = (int64_t{period} + group - 1) / group * group;
    return static_cast<int32_t>(std::min<int64_t>(rounded, std::numeric_limits<int32_t>::max()));
}

int32_t grow_interior_spacing(int32_t state, int32_t max_spacing) {
    return std::max(state + floor_quarter(state + 3) - 1, -max_spacing);
}

namespace {

// The layers of the pass from the top down, with what the pass does at each.
std::vector<PassLayer> pass_layers(const ModelGeometry& model, const SupportMapSettings& settings,
                                   int32_t group_layers) {
    const float overhang_factor = -model.overhang_normal_z;
    std::vector<PassLayer> layers;
    layers.reserve(model.region_layers.size());
    int32_t layer_index = static_cast<int32_t>(model.region_layers.size()) - 1;
    float z_above_mm = model.region_layers.rbegin()->first + 1.0f;
    bool has_share = false;
    for (auto layer = model.region_layers.rbegin(); layer != model.region_layers.rend();
         ++layer, --layer_index) {
        PassLayer pass_layer;
        pass_layer.z_mm = layer->first;
        pass_layer.index = layer_index;
        pass_layer.region = &layer->second;
        const float layer_step_mm = z_above_mm - pass_layer.z_mm;
        pass_layer.threshold_mm = overhang_factor * layer_step_mm;
        pass_layer.new_support_allowed =
            settings.support_style != 0 && settings.support_z_max_mm > pass_layer.z_mm - layer_step_mm;
        const int32_t in_group = layer_index % group_layers;
        pass_layer.share_starts = in_group == group_layers - 1;
        pass_layer.share_narrows = !pass_layer.share_starts && has_share;
        has_share = has_share || pass_layer.share_starts;
        pass_layer.share_stored = in_group == 0 && has_share;
        layers.push_back(pass_layer);
        z_above_mm = pass_layer.z_mm;
    }
    for (size_t k = 0; k < layers.size(); ++k) {
        layers[k].needs_distance =
            layers[k].new_support_allowed || (k + 1 < layers.size() && layers[k + 1].new_support_allowed);
    }
    return layers;
}

// The pass down the layers a window at a time: the team's workers unpack a window's layers side by side,
// the advance goes down them in order (shared out in bands of rows when the cells are apart), and the
// workers pack the window's states and shares.
class WindowedPass {
  public:
    WindowedPass(ModelGeometry& model, SupportPass& pass, TaskTeam& team, size_t window, int32_t group_layers,
                 bool inflate)
        : model_(model),
          pass_(pass),
          team_(team),
          slots_(window),
          group_layers_(group_layers),
          inflate_(inflate) {
        // The slots trade places with `above_` as the windows go down: all hold grids of the full size,
        // cleared by the team's workers side by side (the slots are fresh pages).
        const size_t count = pass.count;
        team_.run(static_cast<int>(slots_.size()) + 1, [&](int k) {
            LayerSlot& slot =
                static_cast<size_t>(k) < slots_.size() ? slots_[static_cast<size_t>(k)] : above_;
            slot.state.resize(count);
            slot.share.resize(count);
            if (&slot != &above_) return;
            above_.region.assign(count, 0);
            above_.distance.assign(count, kFarAwayMm);
        });
        above_.distance_loaded = true;
    }

    // The window of the n layers from `first` on: unpacked, advanced (cells apart: in bands of rows), packed
    // and stored.
    void run(PassLayer* first, size_t n, bool cells_apart) {
        load(first, n);
        if (cells_apart)
            advance_in_bands(n);
        else
            advance(n);
        pack_and_store(n);
        std::swap(above_, slots_[n - 1]);
    }

    // After the pass: the bottom layer's regions.
    const std::vector<int32_t>& bottom_regions() const { return above_.region; }

  private:
    LayerGrids grids_of(size_t k) const {
        const LayerSlot& here = slots_[k];
        const LayerSlot& up = k == 0 ? above_ : slots_[k - 1];
        return LayerGrids{&here.region, &up.region, &here.distance, &up.distance};
    }

    void load(PassLayer* first, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            slots_[k].layer = first + k;
            slots_[k].distance_loaded = false;
        }
        team_.run(static_cast<int>(n), [&](int k) {
            LayerSlot& slot = slots_[static_cast<size_t>(k)];
            unpack_or_fill(*slot.layer->region, slot.region, pass_.count, 0);
            if (slot.layer->needs_distance) slot.load_distance(model_, pass_.count);
        });
    }

    // Share bytes and the stored copies of cells [begin, end) after layer k's states are final.
    void finish_cells(size_t k, size_t begin, size_t end) {
        LayerSlot& slot = slots_[k];
        const PassLayer& layer = *slot.layer;
        std::copy(pass_.state.begin() + static_cast<std::ptrdiff_t>(begin),
                  pass_.state.begin() + static_cast<std::ptrdiff_t>(end),
                  slot.state.begin() + static_cast<std::ptrdiff_t>(begin));
        if (layer.share_starts) {
            for (size_t i = begin; i < end; ++i) pass_.share[i] = pass_.share_of(pass_.state[i]);
        } else if (layer.share_narrows) {
            for (size_t i = begin; i < end; ++i) {
                if (pass_.share[i] != 0 && pass_.share[i] != pass_.share_of(pass_.state[i]))
                    pass_.share[i] = 0;
            }
        }
        if (layer.share_stored) {
            std::copy(pass_.share.begin() + static_cast<std::ptrdiff_t>(begin),
                      pass_.share.begin() + static_cast<std::ptrdiff_t>(end),
                      slot.share.begin() + static_cast<std::ptrdiff_t>(begin));
        }
    }

    // Without new support no cell ever becomes a top: nothing is inflated, and every cell goes down the
    // layers on its own, so the cells are shared out in bands of rows.
    void advance_in_bands(size_t n) {
        const int32_t bands = std::clamp(pass_.height, 1, 4 * team_.size());
        team_.run(bands, [&](int band) {
            const int32_t row_begin = static_cast<int32_t>(int64_t{pass_.height} * band / bands);
            const int32_t row_end = static_cast<int32_t>(int64_t{pass_.height} * (band + 1) / bands);
            const size_t begin = static_cast<size_t>(row_begin) * static_cast<size_t>(pass_.width);
            const size_t end = static_cast<size_t>(row_end) * static_cast<size_t>(pass_.width);
            for (size_t k = 0; k < n; ++k) {
                const PassLayer& layer = *slots_[k].layer;
                pass_.advance_cells(grids_of(k), layer.index, layer.threshold_mm, false, begin, end);
                if (inflate_) pass_.clear_border(row_begin, row_end);
                finish_cells(k, begin, end);
            }
        });
    }

    void advance(size_t n) {
        for (size_t k = 0; k < n; ++k) {
            const PassLayer& layer = *slots_[k].layer;
            pass_.advance_cells(grids_of(k), layer.index, layer.threshold_mm, layer.new_support_allowed, 0,
                                pass_.count);
            if (inflate_) pass_.inflate_top_cells(slots_[k]);
            finish_cells(k, 0, pass_.count);
        }
    }

    void pack_and_store(size_t n) {
        // The pass gives the processor to the rest of the program for a millisecond after every 32nd layer;
        // the driver's thread sleeps while the workers pack.
        int pauses = 0;
        for (size_t k = 0; k < n; ++k)
            if (slots_[k].layer->index % kLayersBetweenPauses == kLayersBetweenPauses - 1) ++pauses;
        team_.run(
            static_cast<int>(n),
            [&](int k) {
                LayerSlot& slot = slots_[static_cast<size_t>(k)];
                slot.packed_state.pack_grid(slot.state, model_.grid_width, model_.grid_height,
                                            slot.layer->z_mm);
                if (slot.layer->share_stored)
                    slot.packed_share.pack_grid(slot.share, model_.grid_width, model_.grid_height, 0);
            },
            pauses);
        for (size_t k = 0; k < n; ++k) {
            LayerSlot& slot = slots_[k];
            if (!model_.support_layers.contains(slot.layer->z_mm))
                model_.support_layers.emplace(slot.layer->z_mm, std::move(slot.packed_state));
            const int32_t group = slot.layer->index / group_layers_;
            if (slot.layer->share_stored && !model_.support_share_layers.contains(group))
                model_.support_share_layers.emplace(group, std::move(slot.packed_share));
            slot.packed_state = {};
            slot.packed_share = {};
        }
    }

    ModelGeometry& model_;
    SupportPass& pass_;
    TaskTeam& team_;
    std::vector<LayerSlot> slots_;
    LayerSlot above_;  // the layer above the window's first: none above the top layer
    const int32_t group_layers_;
    const bool inflate_;
};

}  // namespace

std::vector<float> build_support_map(ModelGeometry& model, const SupportMapSettings& settings, int threads) {
    release_container(model.support_layers);
    SupportPass pass(model, settings);
    const size_t count = pass.count;
    std::vector<float> footprint(count, -1e6f);
    if (model.region_layers.empty()) return footprint;

    const int32_t group_layers = std::max(1, model.stacked_infill_layers);
    const bool inflate = model.inflate_support_mm > 0.0f && model.extrusion_width > 0.0f;
    std::vector<PassLayer> layers = pass_layers(model, settings, group_layers);
    // Without new support no cell ever becomes a top (see WindowedPass::advance_in_bands).
    const bool cells_apart =
        std::none_of(layers.begin(), layers.end(), [](const PassLayer& l) { return l.new_support_allowed; });
    std::unique_ptr<TaskTeam> own_team;
    TaskTeam& team = task_team_for(threads, own_team);
    const size_t window = std::min(layers.size(), kWindowLayers);
    WindowedPass windows(model, pass, team, window, group_layers, inflate);
    for (size_t first = 0; first < layers.size(); first += window)
        windows.run(layers.data() + first, std::min(window, layers.size() - first), cells_apart);

    if (settings.use_lower_interface) drop_shares_on_model(model, group_layers, count);

    // After the pass the "above" grids hold the bottom layer's regions; the state grid is its states.
    const std::vector<int32_t>& bottom = windows.bottom_regions();
    for (size_t i = 0; i < count; ++i) {
        if (pass.state[i] != support_none || bottom[i] != 0) footprint[i] = 1e6f;
    }
    return footprint;
}

void build_support_map(std::vector<float>& footprint, ModelGeometry& model, uint8_t skip_n_support_layers,
                       int32_t interface_period, int32_t infill_style, int32_t support_style,
                       float support_z_max_mm, bool use_lower_interface, bool raft, int threads) {
    SupportMapSettings settings;
    settings.skip_n_support_layers = skip_n_support_layers;
    settings.interface_period = interface_period;
    settings.infill_style = infill_style;
    settings.support_style = support_style;
    settings.support_z_max_mm = support_z_max_mm;
    settings.use_lower_interface = use_lower_interface;
    std::vector<float> grid = build_support_map(model, settings, threads);
    footprint.clear();
    if (raft) footprint = std::move(grid);
}
