// Tiled sparse grids: a 2-D or 3-D grid over a region whose extent is not known in advance and may lie far
// from the origin, negative coordinates included (the ridge tracer's visit markers, the volumetric tools'
// voxel occupancy and displacement fields). Cells live in square (cubic) tiles of 2^shift cells per side,
// kept in an ordered map, created on first touch and filled with the default value. The grid also keeps the
// inclusive bounding box of the cells touched through cell().
//
// Addressing: cell (x, y) lies in tile (x >> shift, y >> shift) at index (x & mask) + ((y & mask) << shift);
// cell (x, y, z) in tile (x >> shift, y >> shift, z >> shift) at index
// (x & mask) + (((y & mask) + ((z & mask) << shift)) << shift): x runs fastest, then y, then z.
// References returned by cell() stay valid until init() or destruction; creating further tiles moves none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tiled_grid_internal {

// The tile last reached through cell(), so runs of neighbouring cells skip the map lookup. Copies and moves
// start empty (and a move empties its source) so a cache never points into another grid's tiles.
template <typename Key, typename T>
struct LastTile {
    Key key{};
    T* cells = nullptr;

    LastTile() = default;
    LastTile(const LastTile&) {}
    LastTile(LastTile&& other) noexcept { other.cells = nullptr; }
    LastTile& operator=(const LastTile&) {
        cells = nullptr;
        return *this;
    }
    LastTile& operator=(LastTile&& other) noexcept {
        cells = nullptr;
        other.cells = nullptr;
        return *this;
    }

    // Cells of the tile `tile_key`, created with `count` copies of `default_value` when absent.
    T* tile(std::map<Key, std::vector<T>>& tiles, const Key& tile_key, int32_t count,
            const T& default_value) {
        if (cells != nullptr && key == tile_key) return cells;
        std::vector<T>& found = tiles.try_emplace(tile_key).first->second;
        if (found.empty()) found.assign(static_cast<size_t>(count), default_value);
        key = tile_key;
        cells = found.data();
        return cells;
    }
};

// Widens the inclusive range [low, high] to hold v, or starts it at v.
inline void take_in(int32_t& low, int32_t& high, int32_t v, bool first) {
    low = first ? v : std::min(low, v);
    high = first ? v : std::max(high, v);
}

}  // namespace tiled_grid_internal

template <typename T>
struct TiledGrid2D {
    static_assert(!std::is_same_v<T, bool>,
                  "use uint8_t cells: tiles hand out references into their storage");
    using TileKey = std::pair<int32_t, int32_t>;  // (tx, ty), ordered by tx, then ty
    // Largest shift whose tile cell count still fits an int32.
    static constexpr int32_t kMaxShift = 15;

    T default_value{};       // value of every new tile's cells and of cells without a tile
    int32_t shift = 0;       // tile side is 2^shift cells
    int32_t mask = 0;        // 2^shift - 1
    int32_t tile_cells = 1;  // 2^(2 * shift)
    std::map<TileKey, std::vector<T>> tiles;
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;  // inclusive box of touched cells, if any tile

    TiledGrid2D() = default;
    TiledGrid2D(const T& default_cell, int32_t tile_shift) { init(default_cell, tile_shift); }

    // Empties the grid. A negative shift counts as 0, one above kMaxShift as kMaxShift.
    void init(const T& default_cell, int32_t tile_shift) {
        default_value = default_cell;
        shift = std::clamp(tile_shift, int32_t{0}, kMaxShift);
        mask = (int32_t{1} << shift) - 1;
        tile_cells = int32_t{1} << (2 * shift);
        tiles.clear();
        last_ = {};
        x_min = x_max = y_min = y_max = 0;
    }

    // Reference to cell (x, y); widens the bounding box and creates the tile when needed.
    T& cell(int32_t x, int32_t y) {
        const bool first = tiles.empty();
        tiled_grid_internal::take_in(x_min, x_max, x, first);
        tiled_grid_internal::take_in(y_min, y_max, y, first);
        return last_.tile(tiles, TileKey{x >> shift, y >> shift}, tile_cells, default_value)[index(x, y)];
    }

    // Value of cell (x, y), or default_value when its tile does not exist; creates nothing.
    const T& value(int32_t x, int32_t y) const {
        const auto it = tiles.find(TileKey{x >> shift, y >> shift});
        if (it == tiles.end()) return default_value;
        return it->second[index(x, y)];
    }

    // Exchanges everything with `other`, tiles and bounds included.
    void swap(TiledGrid2D& other) {
        std::swap(default_value, other.default_value);
        std::swap(shift, other.shift);
        std::swap(mask, other.mask);
        std::swap(tile_cells, other.tile_cells);
        tiles.swap(other.tiles);
        std::swap(x_min, other.x_min), std::swap(x_max, other.x_max);
        std::swap(y_min, other.y_min), std::swap(y_max, other.y_max);
        last_ = {};
        other.last_ = {};
    }

  private:
    size_t index(int32_t x, int32_t y) const {
        return static_cast<size_t>((x & mask) + ((y & mask) << shift));
    }

    tiled_grid_internal::LastTile<TileKey, T> last_;
};

template <typename T>
struct TiledGrid3D {
    static_assert(!std::is_same_v<T, bool>,
                  "use uint8_t cells: tiles hand out references into their storage");
    using TileKey = std::tuple<int32_t, int32_t, int32_t>;  // (tx, ty, tz), ordered lexicographically
    // Largest shift whose tile cell count still fits an int32.
    static constexpr int32_t kMaxShift = 10;

    T default_value{};       // value of every new tile's cells and of cells without a tile
    int32_t shift = 0;       // tile side is 2^shift cells
    int32_t mask = 0;        // 2^shift - 1
    int32_t tile_cells = 1;  // 2^(3 * shift)
    std::map<TileKey, std::vector<T>> tiles;
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0, z_min = 0, z_max = 0;  // inclusive box, if any tile

    TiledGrid3D() = default;
    TiledGrid3D(const T& default_cell, int32_t tile_shift) { init(default_cell, tile_shift); }

    // Empties the grid. A negative shift counts as 0, one above kMaxShift as kMaxShift.
    void init(const T& default_cell, int32_t tile_shift) {
        default_value = default_cell;
        shift = std::clamp(tile_shift, int32_t{0}, kMaxShift);
        mask = (int32_t{1} << shift) - 1;
        tile_cells = int32_t{1} << (3 * shift);
        tiles.clear();
        last_ = {};
        x_min = x_max = y_min = y_max = z_min = z_max = 0;
    }

    // Reference to cell (x, y, z); widens the bounding box and creates the tile when needed.
    T& cell(int32_t x, int32_t y, int32_t z) {
        const bool first = tiles.empty();
        tiled_grid_internal::take_in(x_min, x_max, x, first);
        tiled_grid_internal::take_in(y_min, y_max, y, first);
        tiled_grid_internal::take_in(z_min, z_max, z, first);
        const TileKey key{x >> shift, y >> shift, z >> shift};
        return last_.tile(tiles, key, tile_cells, default_value)[index(x, y, z)];
    }

    // Value of cell (x, y, z), or default_value when its tile does not exist; creates nothing.
    const T& value(int32_t x, int32_t y, int32_t z) const {
        const auto it = tiles.find(TileKey{x >> shift, y >> shift, z >> shift});
        if (it == tiles.end()) return default_value;
        return it->second[index(x, y, z)];
    }

    // Exchanges everything with `other`, tiles and bounds included.
    void swap(TiledGrid3D& other) {
        std::swap(default_value, other.default_value);
        std::swap(shift, other.shift);
        std::swap(mask, other.mask);
        std::swap(tile_cells, other.tile_cells);
        tiles.swap(other.tiles);
        std::swap(x_min, other.x_min), std::swap(x_max, other.x_max);
        std::swap(y_min, other.y_min), std::swap(y_max, other.y_max);
        std::swap(z_min, other.z_min), std::swap(z_max, other.z_max);
        last_ = {};
        other.last_ = {};
    }

  private:
    size_t index(int32_t x, int32_t y, int32_t z) const {
        return static_cast<size_t>((x & mask) + (((y & mask) + ((z & mask) << shift)) << shift));
    }

    tiled_grid_internal::LastTile<TileKey, T> last_;
};
