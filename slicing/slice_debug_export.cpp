/*
 * Writes one layer's working grids as text files for inspection: the distance field as numbers and
 * as signs, the region ids together with the ends of the layer's paths, the support states and the
 * support share bytes. `export_slice_debug` builds a `DebugExport` holding the grid sizes and runs
 * each export in turn. Each export copies its grid out of the model under `model_mutex`, checks
 * its size against the coarse or fine raster and writes it with `dump_grid_text` or
 * `dump_int_grid`. Every write goes through `note`, which counts whole files and collects the
 * names of failed ones; those names are shown in one alert and returned.
 */
#include "slicing/slice_debug_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geometry/model_geometry.h"
#include "platform/user_interface.h"

namespace {

// Text output to one file; remembers whether every write succeeded.
class TextFile {
  public:
    // When fopen fails, file_ stays null: put then writes nothing and finish returns false.
    TextFile(const std::string& name, const char* mode) : file_(std::fopen(name.c_str(), mode)) {}
    ~TextFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void put(std::string_view text) {
        // A short write sets failed_, and it stays set; later writes are still attempted.
        if (file_ != nullptr && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            failed_ = true;
    }
    // "%0.3f" of v, whatever the program's locale.
    void put_fixed3(float v) {
        char buffer[64];
        // to_chars ignores the locale, unlike printf. 64 bytes hold any float in fixed form with 3
        // decimals, which needs at most 39 digits plus sign, point and decimals.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
        put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    }
    void put_int(long long v) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    }
    // Closes the file; true when it was opened and everything reached it.
    bool finish() {
        if (file_ == nullptr) return false;
        // file_ is nulled so the destructor does not close the file a second time.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed && !failed_;
    }

  private:
    std::FILE* file_;
    bool failed_ = false;
};

// The entry of a per-layer map for the layer at z: the first whose key is above z - tolerance.
template <class Map>
const typename Map::mapped_type* layer_entry(const Map& map, float z, float tolerance) {
    // upper_bound gives the first key strictly greater than z - tolerance. With z = 1.2 and
    // tolerance 0.05 that is the first key above 1.15, which may be any key above z when none lies
    // near it.
    const auto found = map.upper_bound(z - tolerance);
    return found == map.end() ? nullptr : &found->second;
}

template <class T>
float largest_magnitude_plus_one(const std::vector<T>& grid) {
    long long largest = 0;
    // The result serves as the grid's empty value: it is larger than every cell's magnitude, so no
    // cell prints as empty. For {-3, 2} it is 4.
    for (const T v : grid) largest = std::max(largest, std::llabs(static_cast<long long>(v)));
    return static_cast<float>(largest) + 1.0f;
}

template <class T>
std::vector<float> as_floats(const std::vector<T>& grid) {
    return std::vector<float>(grid.begin(), grid.end());
}

}  // namespace

bool dump_grid_text(const std::vector<float>& grid, int32_t width, int32_t height, float empty_value,
                    const std::string& file_name, bool sign_form) {
    TextFile file(file_name, "w");
    // The file is opened, and truncated, before the sizes are checked, so a false return leaves an
    // empty file behind.
    if (width < 0 || height < 0 || grid.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        file.finish();
        return false;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float v =
                grid[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
            // Empty and NaN cells still print a character (a blank or a bare comma), so the
            // columns of each row stay aligned.
            if (v == empty_value || std::isnan(v)) {
                file.put(sign_form ? " " : ",");
            } else if (sign_form) {
                // A negative value prints '.', and zero or positive prints '#'.
                file.put(v < 0.0f ? "." : "#");
            } else {
                file.put_fixed3(v);
                file.put(",");
            }
        }
        file.put("\n");
    }
    return file.finish();
}

bool dump_int_grid(const std::vector<int32_t>& grid, int32_t width, int32_t height,
                   const std::vector<float>& numbers, const std::string& file_name) {
    // Binary mode writes each "\n" unchanged on every platform.
    TextFile file(file_name, "wb");
    if (width < 0 || height < 0 || grid.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        file.finish();
        return false;
    }
    // Header: width, height and the count of trailing numbers.
    file.put_int(width);
    file.put(" ");
    file.put_int(height);
    file.put(" ");
    file.put_int(static_cast<long long>(numbers.size()));
    for (int32_t y = 0; y < height; ++y) {
        file.put("\n");
        for (int32_t x = 0; x < width; ++x) {
            const long long v =
                grid[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
            file.put(" ");
            // Values are mapped to non-negative ones: v >= 0 gives 2v (3 -> 6) and negatives give
            // odd numbers 1 - 2v (-1 -> 3, -2 -> 5).
            file.put_int(v >= 0 ? 2 * v : 1 - 2 * v);
        }
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Four numbers per line; export_regions passes two x, y ends per path, so each line holds
        // one path's ends.
        file.put(i % 4 == 0 ? "\n" : " ");
        // Adds 0.5 and truncates toward zero: 2.5 -> 3, 1.4 -> 1.
        file.put_int(static_cast<long long>(std::trunc(static_cast<double>(numbers[i]) + 0.5)));
    }
    return file.finish();
}

namespace {

// One export: the layer, the grid's sizes, and the names of the files that could not be written.
struct DebugExport {
    ModelGeometry& model;
    float z_mm;
    const std::string& base_name;
    int64_t w, h, os;     // coarse cells, and fine cells per coarse cell
    size_t coarse_cells;  // w h (0 for a grid without cells)
    std::vector<std::string> failed;
    int written = 0;

    // Either counts the file as written or records its name as failed, never both.
    void note(bool whole, const std::string& name) {
        if (whole) {
            ++written;
        } else {
            failed.push_back(name);
        }
    }
    // A coarse grid as text, under the name's suffix.
    template <class Cell>
    void coarse_grid(const std::vector<Cell>& grid, const std::string& suffix) {
        // Written in number form, with the largest magnitude plus one as the empty value.
        note(dump_grid_text(as_floats(grid), static_cast<int32_t>(w), static_cast<int32_t>(h),
                            largest_magnitude_plus_one(grid), base_name + suffix, false),
             base_name + suffix);
    }
};

// The layer's distance field, fine or coarse, as numbers and as signs.
void export_distance(DebugExport& out) {
    std::vector<float> field;
    {
        // The lock is held only while the grid is copied; the files are written after it is
        // released.
        MutexLock lock(model_mutex);
        if (const auto* grid = layer_entry(out.model.distance_layers, out.z_mm, out.model.z_tolerance))
            grid->unpack_grid(field);
    }
    if (field.empty() || out.coarse_cells == 0) return;
    const int64_t w = out.w, h = out.h, os = out.os;
    int64_t fw = 0, fh = 0;
    float empty = 0.0f;
    // The field's size decides its raster. For example, w = 100, h = 50 and os = 4 give 80000
    // samples, read as 400 x 200 with empty value 1200; 5000 samples would be read as the coarse
    // 100 x 50.
    if (field.size() == out.coarse_cells * static_cast<size_t>(os * os)) {
        fw = w * os, fh = h * os, empty = static_cast<float>(2 * os * (w + h));
    } else if (field.size() == out.coarse_cells) {
        fw = w, fh = h, empty = static_cast<float>(w + h);
    }
    // A field that matches neither raster writes no file.
    if (fw <= 0) return;
    // The same field is written twice: as numbers in a CSV and as a picture of signs.
    for (const auto& [suffix, signs] : {std::pair{"_2d.csv", false}, std::pair{"_sign2d.txt", true}})
        out.note(dump_grid_text(field, static_cast<int32_t>(fw), static_cast<int32_t>(fh), empty,
                                out.base_name + suffix, signs),
                 out.base_name + suffix);
}

// The layer's regions, with the ends of its paths in grid cells, and as numbers.
void export_regions(DebugExport& out, const std::map<float, PathList>& layer_paths) {
    const ModelGeometry& model = out.model;
    std::vector<int32_t> regions;
    float theta = 0.0f, width_mm = 1.0f;
    int32_t origin_x = 0, origin_y = 0;
    {
        MutexLock lock(model_mutex);
        if (const auto* grid = layer_entry(model.region_layers, out.z_mm, model.z_tolerance))
            grid->unpack_grid(regions);
        theta = model.build_rotation;
        width_mm = model.extrusion_width;
        origin_x = model.grid_origin_x;
        origin_y = model.grid_origin_y;
    }
    // The regions must match the coarse grid, and a zero width would divide by zero below.
    if (regions.empty() || regions.size() != out.coarse_cells || width_mm == 0.0f) return;
    std::vector<float> ends;
    if (const PathList* paths = layer_entry(layer_paths, out.z_mm, model.z_tolerance)) {
        // Each end is rotated by build_rotation, divided by the extrusion width and shifted by the
        // grid origin. With theta 0, width 0.5 and origin_x 10, x = 6 mm becomes 12 - 10 = 2
        // cells.
        const float c = std::cos(theta), s = std::sin(theta);
        for (const ToolPath& path : *paths) {
            const size_t count = path.point_count();
            if (count == 0) continue;
            // The first and last points; a path of one point gives that point twice.
            for (const size_t p : {size_t{0}, count - 1}) {
                const float x = path.points[2 * p], y = path.points[2 * p + 1];
                ends.push_back((x * c - y * s) / width_mm - static_cast<float>(origin_x));
                ends.push_back((x * s + y * c) / width_mm - static_cast<float>(origin_y));
            }
        }
    }
    out.note(dump_int_grid(regions, static_cast<int32_t>(out.w), static_cast<int32_t>(out.h), ends,
                           out.base_name + ".AStar.txt"),
             out.base_name + ".AStar.txt");
    out.coarse_grid(regions, "_ID.csv");
}

// The layer's support states and its stacking group's share bytes.
void export_support(DebugExport& out) {
    const ModelGeometry& model = out.model;
    std::vector<int16_t> support;
    // Share grids are kept per group of stacked layers: the group of the layer's position in the plan.
    std::vector<int8_t> shares;
    {
        MutexLock lock(model_mutex);
        if (const auto* grid = layer_entry(model.support_layers, out.z_mm, model.z_tolerance))
            grid->unpack_grid(support);
    }
    if (!support.empty() && support.size() == out.coarse_cells) out.coarse_grid(support, "_Support.csv");
    {
        MutexLock lock(model_mutex);
        // The layer's position is the index of the first centre above z - tolerance. Its group is
        // that index divided by stacked_infill_layers (at least 1), so index 7 with 3 stacked
        // layers gives group 2.
        const auto layer = model.layer_centres.upper_bound(out.z_mm - model.z_tolerance);
        if (layer != model.layer_centres.end()) {
            const int32_t index = static_cast<int32_t>(std::distance(model.layer_centres.begin(), layer));
            const auto found =
                model.support_share_layers.find(index / std::max(1, model.stacked_infill_layers));
            if (found != model.support_share_layers.end()) found->second.unpack_grid(shares);
        }
    }
    if (!shares.empty() && shares.size() == out.coarse_cells) out.coarse_grid(shares, "_SupportShare.csv");
}

}  // namespace

std::vector<std::string> export_slice_debug(ModelGeometry& model, float z_mm, const std::string& base_name,
                                            const std::map<float, PathList>& layer_paths,
                                            int* files_written) {
    const int64_t w = model.grid_width, h = model.grid_height, os = model.oversampling;
    // A negative product w * h counts as no cells, so every export returns without writing.
    DebugExport out{model, z_mm, base_name, w, h, os, static_cast<size_t>(std::max<int64_t>(0, w * h)),
                    {},    0};
    export_distance(out);
    export_regions(out, layer_paths);
    export_support(out);
    if (files_written) *files_written = out.written;
    if (!out.failed.empty()) {
        std::string text = "Could not write these slice debug files:";
        for (const std::string& name : out.failed) text += "\n" + name;
        // One alert names every failed file, each on its own line.
        show_alert(text);
    }
    return out.failed;
}
