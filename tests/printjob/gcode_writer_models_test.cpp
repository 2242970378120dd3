// The whole print job on real models, headless: the cube and two copies of the bridge test sliced
// through the driver, merged onto the bed and written for each 5D dialect, with and without a raft. The
// file is read back by a small parser of this test (not the writer's code) and checked for its layers,
// its moves, its extrusion and its speeds, its time (announced and implied by its feeds) and its settings
// blocks.
#include "printjob/gcode_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "printjob/motion_model.h"
#include "profiles/hex_text.h"
#include "profiles/settings_blocks.h"
#include "support/gcode_motion_reader.h"
#include "support/slice_fixture.h"
#include "support/test_support.h"

namespace {

constexpr float kLayer_mm = 0.3f;
constexpr float kBed_mm = 200.0f;
constexpr float kCell_mm = 0.1f;

// ---- The bed: sliced once per raft choice ----

struct Copy {
    size_t entry;
    int32_t x, y, quarter_turns;
};
const Copy kCopies[] = {{0, 55, 45, 0}, {1, -45, 0, 1}, {1, 25, -40, 0}};

struct Bed {
    std::vector<std::unique_ptr<ModelEntry>> entries;
    SliceSettings settings;
    SupportProfile support;
    LayerStack stack;
    ExtruderOrderMap order;
    bool ok = false;
};

SupportProfile bed_support(bool raft) {
    SupportProfile support = raft ? raft_support_profile() : SupportProfile();
    support.prime_pillar_mode = 0;
    if (!raft) support.raft_mode = 0;
    return support;
}

MaterialProfile bed_material() {
    MaterialProfile material;
    material.min_layer_time_s = 0.0f;  // the elapsed time is then the plain sum of the estimates
    material.destring_min_mm = 0.0f;   // every final jump stays, as in the estimate of this test
    return material;
}

Bed make_bed(bool raft) {
    Bed bed;
    bed.settings = raft ? raft_slice_settings() : quick_slice_settings();
    bed.support = bed_support(raft);
    for (const char* name : {"xyzCalibration_cube.stl", "BridgeTest.stl"}) {
        auto entry = std::make_unique<ModelEntry>(name);
        if (!load_test_entry(*entry, name)) return bed;
        entry->copy_count = 0;
        entry->placements.clear();
        bed.entries.push_back(std::move(entry));
    }
    for (const Copy& copy : kCopies) {
        ModelEntry& entry = *bed.entries[copy.entry];
        entry.placements.insert(entry.placements.end(), {copy.x, copy.y, copy.quarter_turns});
        ++entry.copy_count;
    }
    std::vector<ModelEntry*> entries;
    for (const auto& entry : bed.entries) entries.push_back(entry.get());

    if (!slice_through_driver(entries, bed.settings, bed.support)) return bed;

    LayerMergeOptions options;
    options.support = bed.support;
    options.layer_thickness_mm = kLayer_mm;
    options.base_layer_thickness_mm = kLayer_mm;
    options.prime_limit = prime_limit_for_mode(0, kLayer_mm);
    options.materials.fill(merge_material(bed_material()));
    options.raft_gap_mm = raft ? bed.support.first_Z_gap_mm : 0.0f;
    build_bed_layers(entries, options, bed.stack, bed.order);
    bed.ok = !bed.stack.empty();
    return bed;
}

const Bed& bed_for(bool raft) {
    static std::map<bool, Bed> beds;
    auto it = beds.find(raft);
    if (it == beds.end()) it = beds.emplace(raft, make_bed(raft)).first;
    return it->second;
}

// ---- Where extrusion may go: a raster of the bed, 0.1 mm cells ----

class Zone {
  public:
    Zone() : n_(static_cast<int>(kBed_mm / kCell_mm)), cells_(size_t(n_) * size_t(n_), 0) {}

    // Marks the footprint of `entry`'s mesh turned by `degrees` and moved to (x, y) on the bed.
    void add_footprint(const ModelEntry& entry, double degrees, double x, double y) {
        const auto& g = entry.geometry;
        const double a = degrees * 3.14159265358979 / 180.0 - g.rotation;
        const double c = std::cos(a), s = std::sin(a);
        for (const MeshTriangle& t : g.triangles) {
            double px[3], py[3];
            for (int k = 0; k < 3; ++k) {
                const Vector3d& p = g.vertices[t.v[k]].position;
                px[k] = p.x * c - p.y * s + x + kBed_mm / 2;
                py[k] = p.x * s + p.y * c + y + kBed_mm / 2;
            }
            fill_triangle(px, py);
        }
    }

    // Grows the marked area by `margin_mm` (a square around every marked cell): a running count of
    // marked cells along the rows, then along the columns.
    void grow(float margin_mm) {
        const int r = static_cast<int>(std::ceil(margin_mm / kCell_mm));
        const auto pass = [&](const std::vector<uint8_t>& in, bool along_rows) {
            std::vector<uint8_t> out(in.size(), 0);
            std::vector<int> prefix(size_t(n_) + 1);
            for (int line = 0; line < n_; ++line) {
                const auto cell = [&](int k) { return along_rows ? index(k, line) : index(line, k); };
                for (int k = 0; k < n_; ++k) prefix[size_t(k) + 1] = prefix[size_t(k)] + in[cell(k)];
                for (int k = 0; k < n_; ++k) {
                    const int lo = std::max(0, k - r), hi = std::min(n_, k + r + 1);
                    out[cell(k)] = prefix[size_t(hi)] > prefix[size_t(lo)] ? 1 : 0;
                }
            }
            return out;
        };
        cells_ = pass(pass(cells_, true), false);
    }

    bool contains(double x, double y) const {
        const int i = static_cast<int>(std::floor(x / kCell_mm)),
                  j = static_cast<int>(std::floor(y / kCell_mm));
        return i >= 0 && j >= 0 && i < n_ && j < n_ && at(i, j);
    }

  private:
    size_t index(int i, int j) const { return size_t(j) * size_t(n_) + size_t(i); }
    bool at(int i, int j) const { return cells_[index(i, j)] != 0; }

    void fill_triangle(const double* px, const double* py) {
        const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (std::fabs(area) < 1e-9) return;
        const int i0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}) / kCell_mm)));
        const int i1 =
            std::min(n_ - 1, static_cast<int>(std::floor(std::max({px[0], px[1], px[2]}) / kCell_mm)));
        const int j0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}) / kCell_mm)));
        const int j1 =
            std::min(n_ - 1, static_cast<int>(std::floor(std::max({py[0], py[1], py[2]}) / kCell_mm)));
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const double cx = (i + 0.5) * kCell_mm, cy = (j + 0.5) * kCell_mm;
                bool inside = true;
                for (int k = 0; k < 3 && inside; ++k) {
                    const int m = (k + 1) % 3;
                    const double side = (px[m] - px[k]) * (cy - py[k]) - (cx - px[k]) * (py[m] - py[k]);
                    inside = side * area >= 0;
                }
                if (inside) cells_[index(i, j)] = 1;
            }
        }
    }

    int n_;
    std::vector<uint8_t> cells_;
};

// ---- The test's own reading of a G-code file ----

struct ReadBack {
    bool crlf = true;            // every line ended in CR LF
    bool comment_lines = false;  // some line began with ";"
    int object_layers = 0, raft_layers = 0;
    bool alternating = true;  // BEGIN and END lines alternate
    bool z_rising = true;     // every layer's z above the one before
    double extruded_e = 0;    // E summed for the dialect
    long extruding_moves = 0;
    long moves_off_bed = 0, moves_outside = 0;
    std::string first_outside;
    double summary_ext1_mm = -1;   // "Ext 1 = ... mm"
    double summary_time_min = -1;  // "Estimated Build Time"
    double telapsed_s = -1;        // from the postfix's M117 line
};

double number_after(const std::string& line, char letter) {
    const size_t at = line.find(std::string(" ") + letter);
    return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + 2, nullptr);
}

ReadBack read_back(const std::string& gcode, int firmware, const Zone& model_zone, const Zone& raft_zone) {
    ReadBack r;
    std::istringstream in(gcode);
    std::string line;
    bool in_layer = false, raft_layer = false;
    double last_z = -1e9, e = 0;  // absolute dialects: the E of the last move
    double x = 0, y = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line.back() != '\r') {
            r.crlf = false;
            continue;
        }
        line.pop_back();
        if (line.rfind(";", 0) == 0) r.comment_lines = true;
        if (line.rfind("; BEGIN_LAYER_", 0) == 0) {
            if (in_layer) r.alternating = false;
            in_layer = true;
            raft_layer = line.rfind("; BEGIN_LAYER_RAFT", 0) == 0;
            (raft_layer ? r.raft_layers : r.object_layers)++;
            const double z = std::strtod(line.c_str() + line.find("z=") + 2, nullptr);
            if (!(z > last_z)) r.z_rising = false;
            last_z = z;
        } else if (line.rfind("; END_LAYER_", 0) == 0) {
            if (!in_layer) r.alternating = false;
            in_layer = false;
        } else if (line.rfind("G92 E0", 0) == 0) {
            r.extruded_e += e;
            e = 0;
        } else if (line.rfind("G1 ", 0) == 0) {
            const double value = number_after(line, 'E');
            const bool has_x = line.find(" X") != std::string::npos || line.rfind("G1 X", 0) == 0;
            if (has_x) {
                x = std::strtod(line.c_str() + 4, nullptr);
                y = number_after(line, 'Y');
            }
            double delta = 0;
            if (!std::isnan(value)) {
                delta = firmware == 1 ? value : value - e;
                if (firmware == 1)
                    r.extruded_e += value;
                else
                    e = value;
            }
            if (has_x && delta > 1e-9) {
                ++r.extruding_moves;
                if (x < 0 || y < 0 || x > kBed_mm || y > kBed_mm) ++r.moves_off_bed;
                const Zone& zone = raft_layer ? raft_zone : model_zone;
                if (!zone.contains(x, y)) {
                    if (r.moves_outside++ == 0) r.first_outside = line;
                }
            }
        } else if (line.rfind("M117 T", 0) == 0) {
            int h = 0, m = 0, s = 0;
            if (std::sscanf(line.c_str() + 6, "%d:%d:%d", &h, &m, &s) == 3)
                r.telapsed_s = h * 3600.0 + m * 60 + s;
        } else if (line.find("Ext 1 = ") != std::string::npos) {
            r.summary_ext1_mm = std::strtod(line.c_str() + line.find("= ") + 2, nullptr);
        } else if (line.rfind("; Estimated Build Time:", 0) == 0) {
            r.summary_time_min = std::strtod(line.c_str() + 23, nullptr);
        }
    }
    if (firmware != 1) r.extruded_e += e;
    return r;
}

// The sum of the estimates of every layer and extruder, as the writer's elapsed time should be.
double estimated_seconds(const Bed& bed, const GcodeJob& job, int raft_layers) {
    std::array<ExtruderState, 4> states;
    fill_extruder_states(states, job.printer, job.materials);
    double total = 0;
    int index = 0;
    for (const auto& [key, lists] : bed.stack) {
        for (size_t e = 0; e < 4; ++e) {
            if (lists[e].empty()) continue;
            const MaterialProfile& m = job.materials[e];
            MotionContext context{job.printer, job.style,
                                  job.support, job.settings,
                                  states[e],   job.quality_fraction,
                                  raft_layers, job.settings.raft_style};
            LayerTimeOptions options;
            options.wipe_extra_s = 2.0f * m.destring_length / m.destring_speed_mm_per_s;
            double volume = 0;
            total += estimate_layer_time(lists[e], context, index, volume, options);
        }
        ++index;
    }
    return total;
}

// ---- The runs ----

class GcodeWriterModels : public ::testing::TestWithParam<bool> {
  protected:
    GcodeJob job_for(const Bed& bed, int firmware) {
        GcodeJob job;
        job.output_path = dir.file("out.gcode");
        job.bed_layers = &bed.stack;
        job.bed_order = &bed.order;
        for (const auto& entry : bed.entries) job.entries.push_back(entry.get());
        job.printer.firmware_type = firmware;
        job.printer.bed_size_x_mm = job.printer.bed_size_y_mm = kBed_mm;
        job.printer.bed_offset_x_mm = job.printer.bed_offset_y_mm = kBed_mm / 2;
        job.printer.heat_time_coef_1 = 0.0f;  // no heating time in the elapsed time
        job.printer.g_code_postfix = hex_encode_text("M117 T<TELAPSED>\nM140 S0");
        job.materials.assign(4, bed_material());
        job.support = bed.support;
        job.settings = bed.settings;
        job.quality_fraction = 0.5f;
        job.build_time_estimate_min = 42.25f;
        job.build_cost_estimate = 1.5f;
        job.time_map = &time_map;
        return job;
    }

    // Writes the bed for one dialect and checks the file as this test reads it.
    void check_dialect(const Bed& bed, bool raft, int firmware, const Zone& model_zone,
                       const Zone& raft_zone);

    TempDir dir;
    RecordingUserInterface ui;
    ExtrusionTimeMap time_map{};
};

void GcodeWriterModels::check_dialect(const Bed& bed, bool raft, int firmware, const Zone& model_zone,
                                      const Zone& raft_zone) {
    SCOPED_TRACE("firmware " + std::to_string(firmware) + (raft ? " with raft" : " without raft"));
    GcodeJob job = job_for(bed, firmware);
    const GcodeWriteResult result = write_gcode(job);
    ASSERT_TRUE(result.success) << result.message;
    const std::string gcode = read_file_bytes(job.output_path);

    const ReadBack r = read_back(gcode, firmware, model_zone, raft_zone);

    EXPECT_TRUE(r.crlf);
    EXPECT_TRUE(r.alternating);
    EXPECT_TRUE(r.z_rising);
    float height = 0;
    for (const auto& entry : bed.entries) height = std::max(height, entry->height);
    const int raft_layers = raft ? 2 + bed.settings.raft_extra_interface_layers : 0;
    EXPECT_NEAR(r.object_layers, height / kLayer_mm, 1.0);
    EXPECT_EQ(r.raft_layers, raft_layers);

    EXPECT_GT(r.extruding_moves, 1000);
    EXPECT_EQ(r.moves_off_bed, 0);
    EXPECT_EQ(r.moves_outside, 0) << "first: " << r.first_outside;

    ASSERT_GT(r.summary_ext1_mm, 0);
    EXPECT_NEAR(r.extruded_e, r.summary_ext1_mm, 0.005 * r.summary_ext1_mm);
    EXPECT_NEAR(result.filament_mm[0], r.summary_ext1_mm, 0.01);
    EXPECT_DOUBLE_EQ(r.summary_time_min, 42.25);

    const double expected_s = estimated_seconds(bed, job, raft_layers);
    ASSERT_GT(expected_s, 60.0);
    EXPECT_NEAR(r.telapsed_s, expected_s, 0.01 * expected_s);
    // Read as a printer runs them, the written feeds take about that time, and the extrusion runs at no
    // less than half of the head speed its path comment announces but at a few sharp corners.
    const GcodeMotion motion = read_gcode_motion_text(gcode);
    EXPECT_NEAR(motion.implied_s, expected_s, 0.15 * expected_s);
    ASSERT_GT(motion.extruded_mm, 1000.0);
    EXPECT_LE(motion.slow_mm, 0.10 * motion.extruded_mm);

    // The settings blocks read back into the profiles the file was written with.
    PrinterProfile printer;
    std::vector<MaterialProfile> materials;
    StyleProfile style;
    SupportProfile support;
    ASSERT_TRUE(import_settings_from_file(job.output_path, printer, materials, style, support));
    ASSERT_EQ(materials.size(), 1u);
    const std::string prefix = "@>> out.";
    for (std::string* name : {&printer.display_name, &materials[0].display_name, &style.display_name,
                              &support.display_name, &printer.ext_1_mat_name, &printer.ext_2_mat_name,
                              &printer.ext_3_mat_name, &printer.ext_4_mat_name}) {
        if (name->rfind(prefix, 0) == 0) name->erase(0, prefix.size());
    }
    EXPECT_EQ(printer.to_ini_text(), PrinterProfile(job.printer).to_ini_text());
    EXPECT_EQ(materials[0].to_ini_text(), MaterialProfile(job.materials[0]).to_ini_text());
    EXPECT_EQ(style.to_ini_text(), StyleProfile(job.style).to_ini_text());
    EXPECT_EQ(support.to_ini_text(), SupportProfile(job.support).to_ini_text());
}

// One slice per raft choice serves the three 5D dialects (and, without a raft, the file without comments).
TEST_P(GcodeWriterModels, FileReadsBackAsTheBedWasPlanned) {
    const bool raft = GetParam();
    const Bed& bed = bed_for(raft);
    ASSERT_TRUE(bed.ok);
    // Where extrusion may go: the copies' footprints, and around them the raft.
    Zone model_zone, raft_zone;
    for (const Copy& copy : kCopies) {
        const ModelEntry& entry = *bed.entries[copy.entry];
        const double degrees = copy.quarter_turns * 90.0 + std::max(0, entry.angle);
        model_zone.add_footprint(entry, degrees, copy.x, copy.y);
        raft_zone.add_footprint(entry, degrees, copy.x, copy.y);
    }
    model_zone.grow(bed.settings.extrusion_width / 2 + 0.15f);
    // The raft reaches its inflation and up to one stride of its base lines beyond the footprint.
    raft_zone.grow(bed.settings.inflate_raft_mm + bed.settings.raft_lo_stride_mm +
                   bed.settings.extrusion_width + 0.2f);
    for (int firmware : {1, 2, 3}) check_dialect(bed, raft, firmware, model_zone, raft_zone);
    if (raft) return;

    GcodeJob job = job_for(bed, 2);
    job.printer.add_comments = 0;
    const GcodeWriteResult result = write_gcode(job);
    ASSERT_TRUE(result.success) << result.message;
    const std::string gcode = read_file_bytes(job.output_path);
    const Zone no_zone;  // placement was checked above
    const ReadBack r = read_back(gcode, 2, no_zone, no_zone);
    EXPECT_TRUE(r.crlf);
    EXPECT_FALSE(r.comment_lines);
    EXPECT_EQ(gcode.find(';'), std::string::npos);
    EXPECT_GT(r.extruding_moves, 1000);
    EXPECT_NEAR(r.extruded_e, result.filament_mm[0], 0.005 * result.filament_mm[0]);
}

INSTANTIATE_TEST_SUITE_P(Raft, GcodeWriterModels, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? std::string("WithRaft") : std::string("WithoutRaft");
                         });

}  // namespace
