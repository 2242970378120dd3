#include "printjob/gcode_path_output.h"

#include <algorithm>
#include <cmath>

#include "platform/c_locale_format.h"
#include "printjob/extrusion_preload.h"
#include "printjob/gcode_format.h"
#include "printjob/motion_model.h"
#include "printjob/path_conditioning.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

namespace {

constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kPrepareDistance_mm = 20.0f;
constexpr double kAutoDestringStepsPerE = 2962.963;

bool is_unprinted(int type) {
    return type == PathType::DestringWipeJump || type == PathType::Travel || type == PathType::PausePoint;
}

// The last written Z in the layer's frame (the formatter keeps it with the anti-shrink gain applied).
float last_written_z(const GcodeMotionState& m) {
    return m.gain_z > 0 ? m.last_z_mm / m.gain_z : m.last_z_mm;
}

int type_fan_percent(int type, const MaterialProfile& material, int current_fan) {
    if (type == PathType::Perimeter || type == PathType::Loop || type == PathType::Crown) {
        return material.fan_loops_percent;
    }
    if (type == PathType::DestringWipeJump || type == PathType::Travel) return current_fan;
    return material.fan_inside_percent;
}

// The comment that warns the firmware-side user of what comes next, and where it goes.
struct PrepareNote {
    std::string text;
    bool write = false;
};

PrepareNote prepare_note(const PathList& paths, size_t index) {
    const ToolPath& self = paths[index];
    size_t next = index + 1;
    while (next < paths.size() && paths[next].type == PathType::Travel) ++next;
    PrepareNote note;
    if (next >= paths.size()) {
        note.text = "Prepare for End-Of-Layer";
        note.write = true;
        return note;
    }
    const ToolPath& immediate = paths[next];
    const ToolPath* stand_in = &immediate;
    bool jump_between = false;
    if (immediate.type == PathType::DestringWipeJump) {
        jump_between = true;
        size_t after = next + 1;
        while (after < paths.size() && paths[after].type == PathType::Travel) ++after;
        if (after >= paths.size()) {
            note.text = "Prepare for End-Of-Layer";
            note.write = true;
            return note;
        }
        stand_in = &paths[after];
    }
    const int t = stand_in->type;
    const bool topable =
        t == PathType::Perimeter || t == PathType::Solid || t == PathType::Loop || t == PathType::Crown;
    const bool top = topable && stand_in->exposed_share > 0.001f;
    if (top) {
        const char* kind = t == PathType::Perimeter ? "Perimeter"
                           : t == PathType::Solid   ? "Solid"
                           : t == PathType::Loop    ? "Loop"
                                                    : "Crown";
        note.text = "Prepare for Top" + std::string(kind) + " (" +
                    c_format("%g", double(stand_in->exposed_share)) + ")";
    } else if (t == PathType::Perimeter) {
        note.text = "Prepare for Perimeter";
    } else if (t == PathType::Loop) {
        note.text = "Prepare for Loop";
    } else if (jump_between) {
        note.text = "Prepare for Destring";
    } else {
        note.text = "Prepare for Path";
    }
    const int n = immediate.type;
    const bool follows_edge =
        n == PathType::Loop || n == PathType::Perimeter || n == PathType::DestringWipeJump;
    bool kind_change = false;
    if (n != self.type) {
        if (self.type == PathType::Solid && follows_edge) kind_change = true;
        if (self.type == PathType::Loop && (n == PathType::Perimeter || n == PathType::DestringWipeJump))
            kind_change = true;
        if ((self.type == PathType::SparseInfill || self.type == PathType::StackedSparseInfill) &&
            follows_edge) {
            kind_change = true;
        }
    }
    note.write = stand_in->overhang > 0 || top || kind_change;
    return note;
}

// Index of the move (point) before which the prepare note goes: the first move for paths of at most
// 20 mm, else the move during which the last 20 mm begin.
size_t prepare_point(const ToolPath& path) {
    const size_t n = path.point_count();
    const double total = path.length();
    if (total <= kPrepareDistance_mm) return 1;
    double s = 0;
    for (size_t k = 1; k < n; ++k) {
        const double dx = double(path.points[2 * k]) - path.points[2 * k - 2];
        const double dy = double(path.points[2 * k + 1]) - path.points[2 * k - 1];
        s += std::sqrt(dx * dx + dy * dy);
        if (s > total - kPrepareDistance_mm) return k;
    }
    return n - 1;
}

// A move of the current extruder, appended to the block text.
struct MoveWriter {
    std::string& out;
    GcodeWriteState& state;
    const ExtruderState& extruder;
    int firmware;

    void move(float x, float y, float z, float speed, float e_rate, double e_end = 0) {
        const int ext = state.current_extruder;
        const MoveExtruder driven{ext, firmware, extruder.axis_letter, &state.e_target[ext],
                                  &state.e_written[ext]};
        append_move_line(out, state.motion, driven, x, y, z, speed, e_rate, e_end);
    }
};

}  // namespace

void write_owed_dwell(GcodeOutput& output, GcodeWriteState& state, const PrinterProfile& printer) {
    if (!(state.pending_dwell_s > 0.1f)) return;
    if (printer.g4p_uses_seconds) {
        write_gcode_block(output, ";\r\n; Dwell to cool previous layer [seconds]\r\nG4 P%1.3f\r\n",
                          double(state.pending_dwell_s));
    } else {
        write_gcode_block(output, ";\r\n; Dwell to cool previous layer [milliseconds]\r\nG4 P%1.0f\r\n",
                          double(state.pending_dwell_s) * 1000.0);
    }
    state.pending_dwell_s = 0;
}

void write_fan_command(GcodeOutput& output, GcodeWriteState& state, const PrinterProfile& printer,
                       int percent) {
    if (percent < 1) {
        write_gcode_block(output, kGcodeFanOff, printer.fan_off.c_str());
        state.fan_on = false;
    } else if (printer.fan_pwm) {
        write_gcode_block(output, kGcodeFanPwm, printer.fan_on.c_str(),
                          (std::min(percent, 100) * 255 + 50) / 100);
        state.fan_on = true;
    } else {
        write_gcode_block(output, kGcodeFanOn, printer.fan_on.c_str());
        state.fan_on = true;
    }
    state.fan_percent = percent;
    state.soft_fan_distance_mm = 0;
    state.soft_fan_on_distance_mm = 0;
}

namespace {

// Material `n` of the list, or a default material when the list has none.
const MaterialProfile& material_or_default(const std::vector<MaterialProfile>& materials, int n) {
    static const MaterialProfile default_material;
    return n >= 0 && size_t(n) < materials.size() ? materials[size_t(n)] : default_material;
}

// What every path of the block reads: the profiles, the block's extruder with its material, the layer.
struct BlockSetup {
    const ExtruderBlockInput& in;
    const PrinterProfile& printer;
    int ext;  // 0..3
    const MaterialProfile& material;
    const ExtruderState& extruder;
    int firmware;
    float z_mm;         // Z of the layer
    int raft_layers;    // layers below the model
    bool object_layer;  // a layer of the model, not of the raft
    MotionContext context;

    const MaterialProfile& material_of(int n) const { return material_or_default(in.materials, n); }
};

BlockSetup make_block_setup(const GcodeWriteState& state, const ExtruderBlockInput& in) {
    const int ext = std::clamp(state.current_extruder, 0, 3);
    const MaterialProfile& material = material_or_default(in.materials, ext);
    const ExtruderState& extruder = in.extruders[size_t(ext)];
    const int R = state.raft_layer_count;
    return BlockSetup{in,
                      in.printer,
                      ext,
                      material,
                      extruder,
                      in.printer.firmware_type,
                      state.layer_z_mm,
                      R,
                      state.layer_index >= R,
                      MotionContext{in.printer, in.style, in.support, in.settings, extruder,
                                    in.quality_fraction, R, in.settings.raft_style}};
}

// The extruder that prints after this block on the layer, and how long heating it takes: negative when
// it printed the block before this one (it only has to get back to its temperature), 0 for no preheat.
struct PreheatLookahead {
    int next_extruder = -1;
    float heat_time_s = 0;
};

PreheatLookahead look_ahead_preheat(const BlockSetup& block, const GcodeWriteState& state) {
    const ExtruderBlockInput& in = block.in;
    PreheatLookahead ahead;
    if (in.preheat_template.empty() || in.list_position + 1 >= in.layer_extruders.size()) return ahead;
    ahead.next_extruder = std::clamp(in.layer_extruders[in.list_position + 1], 0, 3);
    const MaterialProfile& next_material = block.material_of(ahead.next_extruder);
    if (ahead.next_extruder == block.ext || next_material.preheat_strategy < 1) return ahead;
    const float target = float(next_material.temperature_C);
    const float last = state.last_set_temperature_C[ahead.next_extruder];
    ahead.heat_time_s = std::fabs(target * target - last * last) *
                        in.extruders[size_t(ahead.next_extruder)].heat_time_coef_s_per_C2;
    if (state.previous_block_extruder == ahead.next_extruder) ahead.heat_time_s = -ahead.heat_time_s;
    return ahead;
}

// The block's time at full speed and after slowing for the material's minimum layer time.
struct BlockTiming {
    float estimate_s = 0;      // at full speed
    float min_time_s = 0;      // the minimum layer time, per-mm codes resolved
    float speed_factor = 1;    // the slowing, 1 = none
    float block_time_s = 0;    // after the slowing
    float time_to_index = 0;   // fractional path index at which the preheat time before the end is reached
    std::string slowing_note;  // the comment announcing the slowing, empty without one
};

// Halves the search step ten times for the speed factor at which the block takes the minimum layer time.
void slow_for_min_layer_time(const BlockSetup& block, const GcodeWriteState& state, LayerTimeOptions slow,
                             BlockTiming& timing) {
    const ExtruderBlockInput& in = block.in;
    slow.time_to_index = nullptr;
    double ignored = 0;
    float f = 0.5f, step = 0.5f;
    for (int i = 0; i < 10; ++i) {
        slow.speed_factor = f;
        const float t = estimate_layer_time(in.paths, block.context, state.layer_index, ignored, slow);
        step *= 0.5f;
        f += timing.min_time_s < t ? step : -step;
    }
    f = std::max(0.001f, std::round(f * 1000.0f) / 1000.0f);
    slow.speed_factor = f;
    timing.block_time_s = estimate_layer_time(in.paths, block.context, state.layer_index, ignored, slow);
    timing.speed_factor = f;
    append_c_format(timing.slowing_note, "; *** Estimate %f [s], Slowing (%1.3fx) to %1.1f [s] ***\r\n",
                    double(timing.estimate_s), double(f), double(timing.block_time_s));
}

BlockTiming time_block(const BlockSetup& block, GcodeWriteState& state, float preheat_time_s) {
    const ExtruderBlockInput& in = block.in;
    // The block's first line always carries its Z.
    GcodeMotionState& motion = state.motion;
    motion.last_x_mm += 0.0002f;
    motion.last_y_mm += 0.0002f;
    motion.last_z_mm += 0.0002f;
    BlockTiming timing;
    double volume_mm3 = 0;
    LayerTimeOptions options;
    options.count_travel = true;
    options.wipe_extra_s = in.destring_time_per_wipe_s;
    timing.time_to_index = preheat_time_s;
    options.time_to_index = &timing.time_to_index;
    timing.estimate_s = estimate_layer_time(in.paths, block.context, state.layer_index, volume_mm3, options);
    timing.block_time_s = timing.estimate_s;

    timing.min_time_s = block.material.min_layer_time_s;
    if (timing.min_time_s < 0) timing.min_time_s *= -in.layer_thickness_mm;
    state.elapsed_s += std::max(timing.estimate_s, timing.min_time_s);

    if (block.object_layer && timing.estimate_s > 0 && timing.min_time_s > timing.estimate_s) {
        slow_for_min_layer_time(block, state, options, timing);
    }
    return timing;
}

// Where the next extruder's preheat goes: before move `point` of path `path` (none when `path` is -1).
struct PreheatSpot {
    size_t path = size_t(-1);
    size_t point = 0;
};

PreheatSpot place_preheat(const BlockSetup& block, const PreheatLookahead& ahead, float time_to_index) {
    PreheatSpot spot;
    if (ahead.heat_time_s == 0 || time_to_index < 0) return spot;
    const PathList& paths = block.in.paths;
    const size_t index = size_t(time_to_index);
    const float fraction = time_to_index - float(index);
    const int strategy = block.material_of(ahead.next_extruder).preheat_strategy;
    spot.path = index;
    if (strategy == 3 && index < paths.size()) {
        spot.point = size_t(fraction * float(paths[index].point_count()));
    } else if (strategy != 2 && strategy != 3 && fraction > 0.1f) {
        spot.path = index + 1;
    }
    if (spot.point < 1) spot.point = 1;
    if (spot.path >= paths.size()) spot.path = size_t(-1);
    return spot;
}

// Head speed and E rate of one path, and the slow-down ratio the cooling flow asked for.
struct PathSpeeds {
    float head_mm_per_s = 0;
    float e_rate_per_s = 0;
    float slow_down_ratio = 1;
};

// The height a path is printed at, and whether the head lifts back after it (a dropped support interface).
struct PathHeight {
    float z_mm = 0;
    bool lift_armed = false;
};

// One path as the moves print it: the conditioned points, their speeds and extruder positions, and the
// rates after the under-run gain.
struct PathMotion {
    ToolPath path;
    size_t usable = 0;  // points with a speed and an extruder position
    float head_mm_per_s = 0;
    float e_rate_per_s = 0;
    float preload = 0;  // E units held in the nozzle
    float runs = 0;     // runs the preload planned (unsupported runs apart)
};

// Writes the paths of one block: holds the block's text until it is flushed and the plans reused from
// path to path.
class BlockPathWriter {
  public:
    BlockPathWriter(GcodeOutput& output, GcodeWriteState& state, const BlockSetup& block,
                    const BlockTiming& timing, const PreheatLookahead& ahead, const PreheatSpot& spot)
        : output_(output),
          state_(state),
          block_(block),
          printer_(block.printer),
          material_(block.material),
          timing_(timing),
          ahead_(ahead),
          spot_(spot),
          text_(timing.slowing_note),
          mover_{text_, state, block.extruder, block.firmware},
          fan_floor_z_mm_(state.object_base_mm + block.material.fan_Z_mm) {}

    void write_path(size_t i);

    void flush() {
        if (!text_.empty()) write_gcode_text(output_, text_);
        text_.clear();
    }

  private:
    void fan_command(int percent) {
        flush();
        write_fan_command(output_, state_, printer_, percent);
    }
    int path_fan_percent(int type);
    PathSpeeds path_speeds(const ToolPath& path) const;
    PathHeight path_height(int type);
    void write_path_comment(int type, const PathSpeeds& speeds);
    void travel_to_path(size_t i, float first_x, float first_y, float h);
    void write_destring(int type);
    float preload_amount(float e_rate);
    void write_start_mark(int type);
    PathMotion plan_motion(const ToolPath& path, const PathSpeeds& speeds, float preload);
    void keep_written_moves_long_enough(ToolPath& path);
    void apply_underrun_gain(PathMotion& motion);
    void write_motion_comments(const ToolPath& path, const PathMotion& motion);
    void write_moves(size_t i, const PathMotion& motion, int path_fan, float h);
    void write_preheat();
    void count_soft_fan(int segment_fan, float length_mm);
    void write_end(size_t i, int type, const PathMotion& motion, bool lift_armed);
    GcodeTokenValues preheat_values(int e, int temperature_C, const MaterialProfile& m) const;

    GcodeOutput& output_;
    GcodeWriteState& state_;
    const BlockSetup& block_;
    const PrinterProfile& printer_;
    const MaterialProfile& material_;
    const BlockTiming& timing_;
    const PreheatLookahead& ahead_;
    const PreheatSpot& spot_;
    std::string text_;
    MoveWriter mover_;
    float fan_floor_z_mm_;
    bool previous_was_interface_ = false;
    PreloadPlan plan_;
    std::vector<float> corner_speeds_;
    std::vector<double> seg_length_mm_;
    std::vector<WrittenXy> written_;
};

// The fan of a path's type, cooled or blended towards the cooling fan when the layer is short; 0 below
// the material's fan height.
int BlockPathWriter::path_fan_percent(int type) {
    const float estimate_s = timing_.estimate_s, min_time_s = timing_.min_time_s;
    int fan = type_fan_percent(type, material_, state_.fan_percent);
    if (min_time_s > 0 && fan < material_.fan_cool_percent) {
        if (min_time_s >= estimate_s) {
            append_c_format(text_, "; Fan set to Cool value %i%%\r\n", material_.fan_cool_percent);
            fan = material_.fan_cool_percent;
        } else if (estimate_s <= 4 * min_time_s) {
            const float b = 1 - (estimate_s - min_time_s) / (3 * min_time_s);
            append_c_format(text_, "; Blending Fan to Cool (%1.1f%% blend)\r\n", double(100 * b));
            fan = int(float(fan) + 0.5f + float(material_.fan_cool_percent - fan) * b);
            append_c_format(text_, "; Blended Fan at %i%%\r\n", fan);
        }
    }
    return block_.z_mm + 0.0001f < fan_floor_z_mm_ ? 0 : fan;
}

PathSpeeds BlockPathWriter::path_speeds(const ToolPath& path) const {
    PathSpeeds speeds;
    speeds.slow_down_ratio = path_speed_by_type(
        block_.context, state_.layer_index, path.type, path.thickness, path.sort_key, path.overhang,
        path.exposed_share, timing_.speed_factor, 1.0f, speeds.head_mm_per_s, speeds.e_rate_per_s);
    return speeds;
}

PathHeight BlockPathWriter::path_height(int type) {
    const float z = block_.z_mm;
    PathHeight height{z, false};
    const bool dropped_kind =
        type == PathType::SupportInterface || (type == PathType::DestringWipeJump && previous_was_interface_);
    if (dropped_kind && state_.layer_index > block_.raft_layers && state_.interface_drop_mm > 0) {
        height.z_mm = z - state_.interface_drop_mm;
        height.lift_armed = true;
    }
    if (type == PathType::Travel) height.z_mm = std::max(z, last_written_z(state_.motion));
    previous_was_interface_ = type == PathType::SupportInterface;
    return height;
}

void BlockPathWriter::write_path_comment(int type, const PathSpeeds& speeds) {
    if (block_.firmware == FirmwareType::ExtruderSpeed) {
        append_c_format(text_, ";\r\n; '%s', %1.1f [RPM], %1.1f [head mm/s]\r\n", path_type_name(type),
                        double(55.555553f * speeds.e_rate_per_s), double(speeds.head_mm_per_s));
    } else {
        append_c_format(text_, ";\r\n; '%s', %1.1f [feed mm/s], %1.1f [head mm/s]\r\n", path_type_name(type),
                        double(speeds.e_rate_per_s), double(speeds.head_mm_per_s));
    }
}

// The travel to a path's first point (the block's first one lifted clear), the time it owes the minimum
// layer time, the owed dwell, and the way down to the path's height.
void BlockPathWriter::travel_to_path(size_t i, float first_x, float first_y, float h) {
    const ExtruderBlockInput& in = block_.in;
    const float z = block_.z_mm;
    if (i == 0) {
        mover_.move(first_x, first_y,
                    std::max(material_.Z_lift_mm, printer_.z_settle_mm) + z + state_.post_layer_lift_mm,
                    printer_.travel_speed_mm_per_s, 0);
    } else if (in.paths[i].type != PathType::DestringWipeJump) {
        mover_.move(first_x, first_y, std::max(last_written_z(state_.motion), h),
                    printer_.travel_speed_mm_per_s, 0);
    }
    if (i > 0) {
        const ToolPath& previous = in.paths[i - 1];
        const size_t pn = previous.point_count();
        if (pn > 0 && printer_.travel_speed_mm_per_s > 0 && first_x != previous.points[2 * pn - 2] &&
            first_y != previous.points[2 * pn - 1]) {
            const float dx = first_x - previous.points[2 * pn - 2],
                        dy = first_y - previous.points[2 * pn - 1];
            state_.time_owed_s -=
                move_time_rest_to_rest(std::sqrt(dx * dx + dy * dy), printer_.travel_speed_mm_per_s,
                                       printer_.xy_accel_mm_per_s_per_s);
        }
    }

    if (state_.pending_dwell_s > 0.1f) {
        flush();
        write_owed_dwell(output_, state_, printer_);
    }

    if (h < last_written_z(state_.motion)) {
        const float drop = last_written_z(state_.motion) - h;
        mover_.move(first_x, first_y, h, printer_.z_speed_mm_per_s, 0);
        if (printer_.z_speed_mm_per_s > 0) state_.time_owed_s -= 2 * drop / printer_.z_speed_mm_per_s;
    }
}

// Destring. A path that is already destrung is not sucked again.
void BlockPathWriter::write_destring(int type) {
    const int firmware = block_.firmware;
    if (firmware == FirmwareType::ExtruderSpeed) return;
    float amount = 0;
    if (type == PathType::DestringWipeJump) {
        if (!state_.destrung) amount = -material_.destring_length;
        state_.destrung = true;
    } else if (type != PathType::Travel && state_.destrung) {
        state_.destrung = false;
        amount = material_.destring_length;
    }
    if (amount == 0) return;
    const int ext = block_.ext;
    GcodeMotionState& motion = state_.motion;
    text_ += amount < 0 ? "; 'Destring Suck'\r\n" : "; 'Destring Prime'\r\n";
    state_.e_target[ext] += amount;
    state_.e_written[ext] += amount;
    text_ += "G1 ";
    text_ += block_.extruder.axis_letter;
    append_trimmed_number(text_, firmware == FirmwareType::RelativeE ? double(amount) : state_.e_written[ext],
                          5);
    const float destring_speed = material_.destring_speed_mm_per_s;
    if (destring_speed != motion.last_feed_mm_per_s) {
        text_ += " F";
        append_trimmed_number(text_, 60.0f * destring_speed, 1);
        motion.last_feed_mm_per_s = destring_speed;
    }
    text_ += "\r\n";
    if (destring_speed > 0) state_.time_owed_s -= std::fabs(amount) / destring_speed;
}

// The E units the nozzle holds at `e_rate`; the extruder-speed dialect gets its auto-destring command.
float BlockPathWriter::preload_amount(float e_rate) {
    const ExtruderState& extruder = block_.extruder;
    float preload = extruder.viscoelastic_time_s * extruder.nozzle_flow_factor * e_rate;
    if (material_.flowrate_tweak > 0) preload *= material_.flowrate_tweak;
    if (block_.firmware == FirmwareType::ExtruderSpeed) {
        const int steps = int((std::max(0.0f, preload) + std::max(0.0f, material_.destring_length)) *
                                  kAutoDestringStepsPerE +
                              0.5);
        if (steps < 1)
            text_ += kGcodeDisableAutoDestring;
        else
            append_c_format(text_, kGcodeEnableAutoDestring, steps, steps);
    }
    return preload;
}

// The pause of a pause point and the extruder-on mark of a printed path.
void BlockPathWriter::write_start_mark(int type) {
    if (type == PathType::PausePoint) text_ += kGcodePause;
    if (is_unprinted(type)) return;
    if (block_.firmware == FirmwareType::ExtruderSpeed) {
        append_c_format(text_, kGcodeExtruderDeciRpm, block_.ext + 1, "0");
        state_.motion.last_extruder_speed = 0;
        append_c_format(text_, kGcodeExtruderOn, block_.ext + 1);
    } else if (printer_.add_m101_g10 == PathMarks::M101M103) {
        append_c_format(text_, kGcodeExtruderOn, 1);
    } else if (printer_.add_m101_g10 == PathMarks::G11G10) {
        text_ += kGcodeTriggerPrime;
    }
}

// Plans the preload of the path, slows it where the printer cannot take its nodes fast enough, and
// limits the speed at its corners.
PathMotion BlockPathWriter::plan_motion(const ToolPath& path, const PathSpeeds& speeds, float preload) {
    const int type = path.type;
    PathMotion motion{path, 0, speeds.head_mm_per_s, speeds.e_rate_per_s, preload, 0};
    const bool model =
        !(preload <= 0 || type == PathType::Travel || block_.firmware == FirmwareType::ExtruderSpeed);
    motion.runs = compute_preload(motion.path, printer_.min_seg_len_mm, plan_, model, motion.head_mm_per_s,
                                  motion.e_rate_per_s, preload, material_.preload_speed_mm_per_s,
                                  speeds.slow_down_ratio);
    if (!is_unprinted(type) && motion.e_rate_per_s > 0) keep_written_moves_long_enough(motion.path);
    const size_t mn = motion.path.point_count();
    motion.usable = std::min({mn, plan_.speeds_mm_per_s.size(), plan_.positions.size()});
    seg_length_mm_.assign(mn, 0.0);
    for (size_t k = 1; k < mn; ++k) {
        const double dx = double(motion.path.points[2 * k]) - motion.path.points[2 * k - 2];
        const double dy = double(motion.path.points[2 * k + 1]) - motion.path.points[2 * k - 1];
        seg_length_mm_[k] = std::sqrt(dx * dx + dy * dy);
    }
    apply_underrun_gain(motion);
    limit_corner_speeds(motion.path, motion.head_mm_per_s, printer_.xy_accel_mm_per_s_per_s, corner_speeds_);
    for (size_t k = 0; k < motion.usable && k < corner_speeds_.size(); ++k) {
        plan_.speeds_mm_per_s[k] = std::min(plan_.speeds_mm_per_s[k], corner_speeds_[k]);
    }
    return motion;
}

// Leaves out the planned points whose moves would be written shorter than the printer's minimum segment
// length, or of no length at all where the written decimals put two points in one place (a printer
// would push filament on the spot there). The kept points keep their speeds and extruder positions, so
// the moves between them extrude all that the path did. A path with a point that is no finite number is
// left whole, for the line check to refuse.
void BlockPathWriter::keep_written_moves_long_enough(ToolPath& path) {
    const size_t n = path.point_count();
    if (n < 3 || !written_points(state_.motion, path.points, written_)) return;
    const std::vector<size_t> kept =
        points_for_written_moves(written_, 1000.0 * double(std::max(printer_.min_seg_len_mm, 0.0f)));
    if (kept.size() < n) keep_planned_points(path, plan_, kept);
}

// Slows the whole path when its fastest window of up to 32 segments needs more nodes per second than
// the printer's `max_nodes_per_s`.
void BlockPathWriter::apply_underrun_gain(PathMotion& motion) {
    const size_t usable = motion.usable;
    const size_t segments = usable > 0 ? usable - 1 : 0;
    if (!(printer_.max_nodes_per_s > 0.1f && segments >= 3)) return;
    const size_t w = std::min<size_t>(32, segments);
    const auto seg_time = [&](size_t k) {
        const float v = plan_.speeds_mm_per_s[k];
        return v > 0 ? seg_length_mm_[k] / v : 0.0;
    };
    double window = 0, shortest = 0;
    for (size_t k = 1; k <= w; ++k) window += seg_time(k);
    shortest = window;
    for (size_t k = w + 1; k <= segments; ++k) {
        window += seg_time(k) - seg_time(k - w);
        shortest = std::min(shortest, window);
    }
    const double needed = double(w) / printer_.max_nodes_per_s;
    if (!(needed > shortest && needed > 0)) return;
    const float gain = float(shortest / needed);
    append_c_format(text_, "; under-run speed gain %f\r\n", double(gain));
    const double steady_per_mm =
        motion.head_mm_per_s > 0 ? double(motion.e_rate_per_s) / motion.head_mm_per_s : 0.0;
    double s = 0;
    for (size_t k = 0; k < usable; ++k) {
        s += seg_length_mm_[k];
        const double steady = s * steady_per_mm;
        plan_.positions[k] = steady + (plan_.positions[k] - steady) * gain;
        plan_.speeds_mm_per_s[k] *= gain;
    }
    motion.head_mm_per_s *= gain;
    motion.e_rate_per_s *= gain;
    motion.preload *= gain;
}

void BlockPathWriter::write_motion_comments(const ToolPath& path, const PathMotion& motion) {
    append_c_format(text_, "; head speed %f, filament speed %f, preload %f\r\n", double(motion.head_mm_per_s),
                    double(motion.e_rate_per_s), double(motion.preload));
    if (int(motion.runs + 0.5f) > 1)
        append_c_format(text_, "; unsupported segments %i\r\n", int(motion.runs + 0.5f));
    const float w = path.overhang;
    if (w <= 0) return;
    append_c_format(text_, "; Unsupported degree: %f\r\n", double(w));
    const float thickness = path.thickness > 0 ? path.thickness : block_.in.layer_thickness_mm;
    float angle = std::atan((0.3334f * w + 0.3333f) * block_.in.settings.extrusion_width / thickness) *
                  kRadiansToDegrees;
    angle = std::round(angle * 10.0f) / 10.0f;
    append_c_format(text_, "; Overhang(%s%s)\r\n", c_format("%g", double(angle)).c_str(),
                    w > 0.9999f ? "+" : "");
}

// The token values of the preheat template for extruder `e` heated to `temperature_C`.
GcodeTokenValues BlockPathWriter::preheat_values(int e, int temperature_C, const MaterialProfile& m) const {
    const ExtruderBlockInput& in = block_.in;
    GcodeTokenValues values = in.token_base;
    values.extruder = e;
    values.temperature_C = temperature_C;
    values.bed_C = m.bed_C;
    values.destring_length_mm = m.destring_length;
    values.material_gcode_hex = m.g_code_matl;
    values.variables =
        in.variables && size_t(e) < in.variables->size() ? &(*in.variables)[size_t(e)] : nullptr;
    values.e_written = state_.e_written[e];
    values.layer = state_.layer_index;
    values.last_x_mm = state_.motion.last_x_mm;
    values.last_y_mm = state_.motion.last_y_mm;
    values.last_z_mm = last_written_z(state_.motion);
    values.max_z_mm = state_.max_z_mm;
    values.elapsed_s = state_.elapsed_s;
    const float total_s = values.total_build_min * 60.0f;
    const float percent = total_s > 0 ? state_.elapsed_s * 100.0f / total_s : 0.1f;
    values.percent_done = std::clamp(percent, 0.1f, 99.9f);
    return values;
}

// Heats the next extruder through the preheat template, then sets this one back to its temperature.
void BlockPathWriter::write_preheat() {
    const int next = ahead_.next_extruder;
    const MaterialProfile& nm = block_.material_of(next);
    const std::string& preheat_template = block_.in.preheat_template;
    append_c_format(text_, ";\r\n; *** Preheating Ext %i to %i C ***\r\n", next + 1, nm.temperature_C);
    GcodeTokenValues values = preheat_values(next, nm.temperature_C, nm);
    flush();
    write_gcode_text(output_, expand_gcode_tokens(preheat_template, values));
    write_gcode_text(output_, "\r\n;\r\n");
    state_.last_set_temperature_C[next] = float(nm.temperature_C);
    append_c_format(text_, ";\r\n; *** Resume on Ext %i to %i C ***\r\n", block_.ext + 1,
                    state_.current_temperature_C);
    values = preheat_values(block_.ext, state_.current_temperature_C, material_);
    flush();
    write_gcode_text(output_, expand_gcode_tokens(preheat_template, values));
    write_gcode_text(output_, "\r\n");
}

// Without a PWM fan, a fan between 1 and 99 % is switched on and off along the moves so that it runs for
// that share of the distance.
void BlockPathWriter::count_soft_fan(int segment_fan, float length_mm) {
    if (printer_.fan_pwm || segment_fan < 1 || segment_fan > 99) return;
    state_.soft_fan_distance_mm += length_mm;
    const float d =
        float(segment_fan) / 100.0f * state_.soft_fan_distance_mm - state_.soft_fan_on_distance_mm;
    if (std::fabs(d - length_mm) > std::fabs(d)) {
        if (state_.fan_on) {
            append_c_format(text_, kGcodeFanOff, printer_.fan_off.c_str());
            state_.fan_on = false;
        }
        return;
    }
    if (!state_.fan_on) {
        append_c_format(text_, kGcodeFanOn, printer_.fan_on.c_str());
        state_.fan_on = true;
    }
    state_.soft_fan_on_distance_mm += length_mm;
}

// The motion lines of path `i`, with the fan over unsupported points, the preheat and the prepare note
// between them.
void BlockPathWriter::write_moves(size_t i, const PathMotion& motion, int path_fan, float h) {
    const ToolPath& path = block_.in.paths[i];
    const ToolPath& motion_path = motion.path;
    const size_t usable = motion.usable;
    const float w = path.overhang;
    const bool unsupported_fan =
        w > 0 && block_.z_mm + 0.0001f >= fan_floor_z_mm_ && motion_path.has_point_flags();
    const int fan_unsupported =
        unsupported_fan
            ? int(float(path_fan) + 0.5f + float(material_.fan_cool_percent - path_fan) * std::min(w, 1.0f))
            : path_fan;
    if (unsupported_fan)
        append_c_format(text_, "; Unsupported Fan = %i (from %i)\r\n", fan_unsupported, path_fan);
    const PrepareNote note = prepare_note(block_.in.paths, i);
    const size_t note_point = note.write ? prepare_point(motion_path) : size_t(-1);
    const bool preheat_here = i == spot_.path;
    const size_t preheat_at = std::min(std::max<size_t>(spot_.point, 1), usable > 1 ? usable - 1 : 1);
    const double e_start = state_.e_written[block_.ext];
    for (size_t k = 1; k < usable; ++k) {
        const int segment_fan = unsupported_fan && motion_path.unsupported[k] ? fan_unsupported : path_fan;
        if (segment_fan != state_.fan_percent) fan_command(segment_fan);
        if (preheat_here && k == preheat_at && ahead_.next_extruder >= 0) write_preheat();
        if (k == note_point) append_c_format(text_, "; %s\r\n", note.text.c_str());
        const float length = float(seg_length_mm_[k]);
        count_soft_fan(segment_fan, length);
        const float speed = std::max(plan_.speeds_mm_per_s[k], 0.7f);
        const double seg_time_s = length / speed;
        const double de = plan_.positions[k] - plan_.positions[k - 1];
        const float segment_rate = seg_time_s > 0 ? float(de / seg_time_s) : 0.0f;
        mover_.move(motion_path.points[2 * k], motion_path.points[2 * k + 1], h, plan_.speeds_mm_per_s[k],
                    segment_rate, e_start + plan_.positions[k]);
        state_.time_owed_s -= float(seg_time_s);
    }
}

// The extruder-off mark of a printed path, and the lift after a wipe or a dropped interface unless a wipe
// follows or the layer ends here.
void BlockPathWriter::write_end(size_t i, int type, const PathMotion& motion, bool lift_armed) {
    if (!is_unprinted(type)) {
        if (block_.firmware == FirmwareType::ExtruderSpeed || printer_.add_m101_g10 == PathMarks::M101M103) {
            text_ += kGcodeExtrudersOff;
        } else if (printer_.add_m101_g10 == PathMarks::G11G10) {
            text_ += kGcodeTriggerRetract;
        }
    }
    const PathList& paths = block_.in.paths;
    const size_t usable = motion.usable;
    const bool last_path = i + 1 == paths.size();
    const bool next_is_jump = !last_path && paths[i + 1].type == PathType::DestringWipeJump;
    if (((type == PathType::DestringWipeJump && material_.Z_lift_mm > 0) || lift_armed) && !next_is_jump &&
        !(last_path && block_.in.last_block_of_layer) && usable > 0) {
        mover_.move(motion.path.points[2 * (usable - 1)], motion.path.points[2 * (usable - 1) + 1],
                    block_.z_mm + material_.Z_lift_mm, printer_.z_speed_mm_per_s, 0);
    }
}

void BlockPathWriter::write_path(size_t i) {
    const ToolPath& path = block_.in.paths[i];
    const int type = path.type;
    if (type == PathType::Perimeter)
        append_c_format(text_, "; Perimeter Length = %f\r\n", double(path.length()));
    const int path_fan = path_fan_percent(type);
    const PathSpeeds speeds = path_speeds(path);
    const PathHeight height = path_height(type);
    if (path_fan != state_.fan_percent) fan_command(path_fan);
    write_path_comment(type, speeds);
    if (path.point_count() == 0) return;

    travel_to_path(i, path.points[0], path.points[1], height.z_mm);
    write_destring(type);
    const float preload = preload_amount(speeds.e_rate_per_s);
    write_start_mark(type);
    // From the path's first point to its end, every move must stay on the bed.
    GcodeMotionState& checked = state_.motion;
    checked.path_type = type == PathType::Travel || type == PathType::PausePoint ? -1 : type;
    if (type == PathType::Pillar) {
        const float x = path.points[0], y = path.points[1], z = block_.z_mm;
        mover_.move(x, y, z - (printer_.bed_roughness_mm + 0.125f), printer_.z_speed_mm_per_s,
                    speeds.e_rate_per_s);
        mover_.move(x, y, z, printer_.z_speed_mm_per_s, speeds.e_rate_per_s);
    }
    const PathMotion motion = plan_motion(path, speeds, preload);
    write_motion_comments(path, motion);
    write_moves(i, motion, path_fan, height.z_mm);
    write_end(i, type, motion, height.lift_armed);
    checked.path_type = -1;
    flush();
}

}  // namespace

float write_extruder_block_paths(GcodeOutput& output, GcodeWriteState& state, const ExtruderBlockInput& in) {
    const BlockSetup block = make_block_setup(state, in);
    const PreheatLookahead ahead = look_ahead_preheat(block, state);
    const BlockTiming timing = time_block(block, state, ahead.heat_time_s);
    const PreheatSpot spot = place_preheat(block, ahead, timing.time_to_index);
    BlockPathWriter writer(output, state, block, timing, ahead, spot);
    for (size_t i = 0; i < in.paths.size(); ++i) writer.write_path(i);
    writer.flush();
    state.previous_block_extruder = block.ext;
    return timing.block_time_s;
}
