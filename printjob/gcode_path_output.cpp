#include "printjob/gcode_path_output.h"

#include <algorithm>
#include <cmath>

#include "printjob/extrusion_preload.h"
#include "printjob/gcode_format.h"
#include "printjob/internal/c_locale_format.h"
#include "printjob/motion_model.h"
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
float last_written_z() {
    const GcodeMotionState& m = gcode_motion_state();
    return m.gain_z > 0 ? m.last_z_mm / m.gain_z : m.last_z_mm;
}

float last_written_x() {
    const GcodeMotionState& m = gcode_motion_state();
    return m.last_x_mm;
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
    const bool topable = t == PathType::Perimeter || t == PathType::Solid || t == PathType::Loop || t == PathType::Crown;
    const bool top = topable && stand_in->exposed_share > 0.001f;
    if (top) {
        const char* kind = t == PathType::Perimeter ? "Perimeter"
                           : t == PathType::Solid   ? "Solid"
                           : t == PathType::Loop    ? "Loop"
                                                    : "Crown";
        note.text = "Prepare for Top" + std::string(kind) + " (" + c_format("%g", double(stand_in->exposed_share)) + ")";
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
    const bool follows_edge = n == PathType::Loop || n == PathType::Perimeter || n == PathType::DestringWipeJump;
    bool kind_change = false;
    if (n != self.type) {
        if (self.type == PathType::Solid && follows_edge) kind_change = true;
        if (self.type == PathType::Loop && (n == PathType::Perimeter || n == PathType::DestringWipeJump)) kind_change = true;
        if ((self.type == PathType::SparseInfill || self.type == PathType::StackedSparseInfill) && follows_edge) {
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
        append_move_line(out, ext, x, y, z, speed, e_rate, &state.e_target[ext], &state.e_written[ext], firmware,
                         extruder.axis_letter, e_end);
    }
};

}  // namespace

void write_owed_dwell(std::FILE* file, GcodeWriteState& state, const PrinterProfile& printer) {
    if (!(state.pending_dwell_s > 0.1f)) return;
    if (printer.g4p_uses_seconds) {
        write_gcode_block(file, ";\r\n; Dwell to cool previous layer [seconds]\r\nG4 P%1.3f\r\n",
                          double(state.pending_dwell_s));
    } else {
        write_gcode_block(file, ";\r\n; Dwell to cool previous layer [milliseconds]\r\nG4 P%1.0f\r\n",
                          double(state.pending_dwell_s) * 1000.0);
    }
    state.pending_dwell_s = 0;
}

void write_fan_command(std::FILE* file, GcodeWriteState& state, const PrinterProfile& printer, int percent) {
    if (percent < 1) {
        write_gcode_block(file, kGcodeFanOff, printer.fan_off.c_str());
        state.fan_on = false;
    } else if (printer.fan_pwm) {
        write_gcode_block(file, kGcodeFanPwm, printer.fan_on.c_str(), (std::min(percent, 100) * 255 + 50) / 100);
        state.fan_on = true;
    } else {
        write_gcode_block(file, kGcodeFanOn, printer.fan_on.c_str());
        state.fan_on = true;
    }
    state.fan_percent = percent;
    state.soft_fan_distance_mm = 0;
    state.soft_fan_on_distance_mm = 0;
}

float write_extruder_block_paths(std::FILE* file, GcodeWriteState& state, const ExtruderBlockInput& in) {
    const PrinterProfile& printer = in.printer;
    const int ext = std::clamp(state.current_extruder, 0, 3);
    const MaterialProfile default_material;
    const auto material_of = [&](int n) -> const MaterialProfile& {
        return n >= 0 && size_t(n) < in.materials.size() ? in.materials[size_t(n)] : default_material;
    };
    const MaterialProfile& material = material_of(ext);
    const ExtruderState& extruder = extruder_states[size_t(ext)];
    const int firmware = printer.firmware_type;
    const float z = state.layer_z_mm;
    const int R = state.raft_layer_count;
    const bool object_layer = state.layer_index >= R;
    MotionContext context{printer, in.style, in.support, in.settings, extruder, in.quality_fraction, R,
                          in.settings.raft_style};
    GcodeMotionState& motion = gcode_motion_state();

    // Preheat lookahead.
    int next_extruder = -1;
    float preheat_value = 0;
    if (!in.preheat_template.empty() && in.list_position + 1 < in.layer_extruders.size()) {
        next_extruder = std::clamp(in.layer_extruders[in.list_position + 1], 0, 3);
        const MaterialProfile& next_material = material_of(next_extruder);
        if (next_extruder != ext && next_material.preheat_strategy >= 1) {
            const float target = float(next_material.temperature_C);
            const float last = state.last_set_temperature_C[next_extruder];
            preheat_value = std::fabs(target * target - last * last) *
                            extruder_states[size_t(next_extruder)].heat_time_coef_s_per_C2;
            if (state.previous_block_extruder == next_extruder) preheat_value = -preheat_value;
        }
    }

    // Time estimate; the block's first line always carries its Z.
    motion.last_x_mm += 0.0002f;
    motion.last_y_mm += 0.0002f;
    motion.last_z_mm += 0.0002f;
    double volume_mm3 = 0;
    LayerTimeOptions options;
    options.count_travel = true;
    options.wipe_extra_s = in.destring_time_per_wipe_s;
    float time_to_index = preheat_value;
    options.time_to_index = &time_to_index;
    const float estimate_s = estimate_layer_time(in.paths, context, state.layer_index, volume_mm3, options);

    // Minimum layer time.
    float min_time_s = material.min_layer_time_s;
    if (min_time_s < 0) min_time_s *= -in.layer_thickness_mm;
    state.elapsed_s += std::max(estimate_s, min_time_s);

    // Slowing for the minimum layer time.
    std::string text;
    float speed_factor = 1;
    float block_time_s = estimate_s;
    if (object_layer && estimate_s > 0 && min_time_s > estimate_s) {
        LayerTimeOptions slow = options;
        slow.time_to_index = nullptr;
        double ignored = 0;
        float f = 0.5f, step = 0.5f;
        for (int i = 0; i < 10; ++i) {
            slow.speed_factor = f;
            const float t = estimate_layer_time(in.paths, context, state.layer_index, ignored, slow);
            step *= 0.5f;
            f += min_time_s < t ? step : -step;
        }
        f = std::max(0.001f, std::round(f * 1000.0f) / 1000.0f);
        slow.speed_factor = f;
        block_time_s = estimate_layer_time(in.paths, context, state.layer_index, ignored, slow);
        speed_factor = f;
        append_c_format(text, "; *** Estimate %f [s], Slowing (%1.3fx) to %1.1f [s] ***\r\n", double(estimate_s),
                        double(f), double(block_time_s));
    }

    // Where the next extruder is preheated.
    size_t preheat_path = size_t(-1), preheat_point = 0;
    if (preheat_value != 0 && time_to_index >= 0) {
        const size_t index = size_t(time_to_index);
        const float fraction = time_to_index - float(index);
        const int strategy = material_of(next_extruder).preheat_strategy;
        preheat_path = index;
        if (strategy == 3 && index < in.paths.size()) {
            preheat_point = size_t(fraction * float(in.paths[index].point_count()));
        } else if (strategy != 2 && strategy != 3 && fraction > 0.1f) {
            preheat_path = index + 1;
        }
        if (preheat_point < 1) preheat_point = 1;
        if (preheat_path >= in.paths.size()) preheat_path = size_t(-1);
    }

    const auto flush = [&]() {
        if (!text.empty()) write_gcode_text(file, text);
        text.clear();
    };
    const auto fan_command = [&](int percent) {
        flush();
        write_fan_command(file, state, printer, percent);
    };
    MoveWriter mover{text, state, extruder, firmware};
    const float fan_floor_z = state.object_base_mm + material.fan_Z_mm;
    bool previous_was_interface = false;
    PreloadPlan plan;
    std::vector<float> corner_speeds;

    for (size_t i = 0; i < in.paths.size(); ++i) {
        const ToolPath& path = in.paths[i];
        const int type = path.type;
        const size_t n = path.point_count();

        // The length of a perimeter, as a comment.
        if (type == PathType::Perimeter) append_c_format(text, "; Perimeter Length = %f\r\n", double(path.length()));

        // Fan of the path.
        int fan = type_fan_percent(type, material, state.fan_percent);
        if (min_time_s > 0 && fan < material.fan_cool_percent) {
            if (min_time_s >= estimate_s) {
                append_c_format(text, "; Fan set to Cool value %i%%\r\n", material.fan_cool_percent);
                fan = material.fan_cool_percent;
            } else if (estimate_s <= 4 * min_time_s) {
                const float b = 1 - (estimate_s - min_time_s) / (3 * min_time_s);
                append_c_format(text, "; Blending Fan to Cool (%1.1f%% blend)\r\n", double(100 * b));
                fan = int(float(fan) + 0.5f + float(material.fan_cool_percent - fan) * b);
                append_c_format(text, "; Blended Fan at %i%%\r\n", fan);
            }
        }
        const int path_fan = z + 0.0001f < fan_floor_z ? 0 : fan;

        // Speeds.
        float head_speed = 0, e_rate = 0;
        const float ratio = path_speed_by_type(context, state.layer_index, type, path.thickness, path.sort_key,
                                               path.overhang, path.exposed_share, speed_factor, 1.0f, head_speed,
                                               e_rate);

        // Height of the path.
        float h = z;
        bool lift_armed = false;
        const bool dropped_kind = type == PathType::SupportInterface || (type == PathType::DestringWipeJump && previous_was_interface);
        if (dropped_kind && state.layer_index > R && state.interface_drop_mm > 0) {
            h = z - state.interface_drop_mm;
            lift_armed = true;
        }
        if (type == PathType::Travel) h = std::max(z, last_written_z());
        previous_was_interface = type == PathType::SupportInterface;

        // Fan command.
        if (path_fan != state.fan_percent) fan_command(path_fan);

        // Path comment.
        if (firmware == FirmwareType::ExtruderSpeed) {
            append_c_format(text, ";\r\n; '%s', %1.1f [RPM], %1.1f [head mm/s]\r\n", path_type_name(type),
                            double(55.555553f * e_rate), double(head_speed));
        } else {
            append_c_format(text, ";\r\n; '%s', %1.1f [feed mm/s], %1.1f [head mm/s]\r\n", path_type_name(type),
                            double(e_rate), double(head_speed));
        }
        if (n == 0) continue;
        const float first_x = path.points[0], first_y = path.points[1];

        // Travel to the first point.
        if (i == 0) {
            mover.move(first_x, first_y, std::max(material.Z_lift_mm, printer.z_settle_mm) + z + state.post_layer_lift_mm,
                       printer.travel_speed_mm_per_s, 0);
        } else if (type != PathType::DestringWipeJump) {
            mover.move(first_x, first_y, std::max(last_written_z(), h), printer.travel_speed_mm_per_s, 0);
        }
        if (i > 0) {
            const ToolPath& previous = in.paths[i - 1];
            const size_t pn = previous.point_count();
            if (pn > 0 && printer.travel_speed_mm_per_s > 0 && first_x != previous.points[2 * pn - 2] &&
                first_y != previous.points[2 * pn - 1]) {
                const float dx = first_x - previous.points[2 * pn - 2], dy = first_y - previous.points[2 * pn - 1];
                state.time_owed_s -= move_time_rest_to_rest(std::sqrt(dx * dx + dy * dy),
                                                            printer.travel_speed_mm_per_s, printer.xy_accel_mm_per_s_per_s);
            }
        }

        // Owed dwell.
        if (state.pending_dwell_s > 0.1f) {
            flush();
            write_owed_dwell(file, state, printer);
        }

        // Down to the path height.
        if (h < last_written_z()) {
            const float drop = last_written_z() - h;
            mover.move(first_x, first_y, h, printer.z_speed_mm_per_s, 0);
            if (printer.z_speed_mm_per_s > 0) state.time_owed_s -= 2 * drop / printer.z_speed_mm_per_s;
        }

        // Destring. A path that is already destrung is not sucked again.
        if (firmware != FirmwareType::ExtruderSpeed) {
            float amount = 0;
            if (type == PathType::DestringWipeJump) {
                if (!state.destrung) amount = -material.destring_length;
                state.destrung = true;
            } else if (type != PathType::Travel && state.destrung) {
                state.destrung = false;
                amount = material.destring_length;
            }
            if (amount != 0) {
                text += amount < 0 ? "; 'Destring Suck'\r\n" : "; 'Destring Prime'\r\n";
                state.e_target[ext] += amount;
                state.e_written[ext] += amount;
                text += "G1 ";
                text += extruder.axis_letter;
                append_trimmed_number(text, firmware == FirmwareType::RelativeE ? double(amount) : state.e_written[ext], 5);
                const float destring_speed = material.destring_speed_mm_per_s;
                if (destring_speed != motion.last_feed_mm_per_s) {
                    text += " F";
                    append_trimmed_number(text, 60.0f * destring_speed, 1);
                    motion.last_feed_mm_per_s = destring_speed;
                }
                text += "\r\n";
                if (destring_speed > 0) state.time_owed_s -= std::fabs(amount) / destring_speed;
            }
        }

        // Preload amount; auto-destring of the extruder-speed dialect.
        float preload = extruder.viscoelastic_time_s * extruder.nozzle_flow_factor * e_rate;
        if (material.flowrate_tweak > 0) preload *= material.flowrate_tweak;
        if (firmware == FirmwareType::ExtruderSpeed) {
            const int steps = int((std::max(0.0f, preload) + std::max(0.0f, material.destring_length)) *
                                      kAutoDestringStepsPerE + 0.5);
            if (steps < 1) text += kGcodeDisableAutoDestring;
            else append_c_format(text, kGcodeEnableAutoDestring, steps, steps);
        }

        // Pause point, start mark.
        if (type == PathType::PausePoint) text += kGcodePause;
        if (!is_unprinted(type)) {
            if (firmware == FirmwareType::ExtruderSpeed) {
                append_c_format(text, kGcodeExtruderDeciRpm, ext + 1, "0");
                motion.last_extruder_speed = 0;
                append_c_format(text, kGcodeExtruderOn, ext + 1);
            } else if (printer.add_m101_g10 == PathMarks::M101M103) {
                append_c_format(text, kGcodeExtruderOn, 1);
            } else if (printer.add_m101_g10 == PathMarks::G11G10) {
                text += kGcodeTriggerPrime;
            }
        }

        // Pillar plunge.
        if (type == PathType::Pillar) {
            mover.move(first_x, first_y, z - (printer.bed_roughness_mm + 0.125f), printer.z_speed_mm_per_s, e_rate);
            mover.move(first_x, first_y, z, printer.z_speed_mm_per_s, e_rate);
        }

        // Motion preparation.
        ToolPath motion_path = path;
        const bool model = !(preload <= 0 || type == PathType::Travel || firmware == FirmwareType::ExtruderSpeed);
        const float runs = compute_preload(motion_path, printer.min_seg_len_mm, plan, model, head_speed, e_rate, preload,
                                           material.preload_speed_mm_per_s, ratio);
        const size_t mn = motion_path.point_count();
        const size_t usable = std::min({mn, plan.speeds_mm_per_s.size(), plan.positions.size()});
        std::vector<double> seg_length(mn, 0.0);
        for (size_t k = 1; k < mn; ++k) {
            const double dx = double(motion_path.points[2 * k]) - motion_path.points[2 * k - 2];
            const double dy = double(motion_path.points[2 * k + 1]) - motion_path.points[2 * k - 1];
            seg_length[k] = std::sqrt(dx * dx + dy * dy);
        }
        const size_t segments = usable > 0 ? usable - 1 : 0;
        if (printer.max_nodes_per_s > 0.1f && segments >= 3) {
            const size_t w = std::min<size_t>(32, segments);
            const auto seg_time = [&](size_t k) {
                const float v = plan.speeds_mm_per_s[k];
                return v > 0 ? seg_length[k] / v : 0.0;
            };
            double window = 0, shortest = 0;
            for (size_t k = 1; k <= w; ++k) window += seg_time(k);
            shortest = window;
            for (size_t k = w + 1; k <= segments; ++k) {
                window += seg_time(k) - seg_time(k - w);
                shortest = std::min(shortest, window);
            }
            const double needed = double(w) / printer.max_nodes_per_s;
            if (needed > shortest && needed > 0) {
                const float gain = float(shortest / needed);
                append_c_format(text, "; under-run speed gain %f\r\n", double(gain));
                const double steady_per_mm = head_speed > 0 ? double(e_rate) / head_speed : 0.0;
                double s = 0;
                for (size_t k = 0; k < usable; ++k) {
                    s += seg_length[k];
                    const double steady = s * steady_per_mm;
                    plan.positions[k] = steady + (plan.positions[k] - steady) * gain;
                    plan.speeds_mm_per_s[k] *= gain;
                }
                head_speed *= gain;
                e_rate *= gain;
                preload *= gain;
            }
        }
        limit_corner_speeds(motion_path, head_speed, printer.xy_accel_mm_per_s_per_s, corner_speeds);
        for (size_t k = 0; k < usable && k < corner_speeds.size(); ++k) {
            plan.speeds_mm_per_s[k] = std::min(plan.speeds_mm_per_s[k], corner_speeds[k]);
        }
        append_c_format(text, "; head speed %f, filament speed %f, preload %f\r\n", double(head_speed), double(e_rate),
                        double(preload));
        if (int(runs + 0.5f) > 1) append_c_format(text, "; unsupported segments %i\r\n", int(runs + 0.5f));
        const float w = path.overhang;
        if (w > 0) {
            append_c_format(text, "; Unsupported degree: %f\r\n", double(w));
            const float thickness = path.thickness > 0 ? path.thickness : in.layer_thickness_mm;
            float angle = std::atan((0.3334f * w + 0.3333f) * in.settings.extrusion_width / thickness) * kRadiansToDegrees;
            angle = std::round(angle * 10.0f) / 10.0f;
            append_c_format(text, "; Overhang(%s%s)\r\n", c_format("%g", double(angle)).c_str(), w > 0.9999f ? "+" : "");
        }

        // The moves.
        const bool unsupported_fan = w > 0 && z + 0.0001f >= fan_floor_z && motion_path.has_point_flags();
        const int fan_unsupported =
            unsupported_fan ? int(float(path_fan) + 0.5f + float(material.fan_cool_percent - path_fan) * std::min(w, 1.0f))
                            : path_fan;
        if (unsupported_fan) append_c_format(text, "; Unsupported Fan = %i (from %i)\r\n", fan_unsupported, path_fan);
        const PrepareNote note = prepare_note(in.paths, i);
        const size_t note_point = note.write ? prepare_point(motion_path) : size_t(-1);
        const bool preheat_here = i == preheat_path;
        const size_t preheat_at = std::min(std::max<size_t>(preheat_point, 1), usable > 1 ? usable - 1 : 1);
        const double e_start = state.e_written[ext];
        for (size_t k = 1; k < usable; ++k) {
            const int segment_fan = unsupported_fan && motion_path.unsupported[k] ? fan_unsupported : path_fan;
            if (segment_fan != state.fan_percent) fan_command(segment_fan);
            if (preheat_here && k == preheat_at && next_extruder >= 0) {
                const MaterialProfile& nm = material_of(next_extruder);
                GcodeTokenValues values = in.token_base;
                const auto fill = [&](int e, int temperature, const MaterialProfile& m) {
                    values.extruder = e;
                    values.temperature_C = temperature;
                    values.bed_C = m.bed_C;
                    values.destring_length_mm = m.destring_length;
                    values.material_gcode_hex = m.g_code_matl;
                    values.variables = in.variables && size_t(e) < in.variables->size() ? &(*in.variables)[size_t(e)] : nullptr;
                    values.e_written = state.e_written[e];
                    values.layer = state.layer_index;
                    values.last_x_mm = last_written_x();
                    values.last_y_mm = motion.last_y_mm;
                    values.last_z_mm = last_written_z();
                    values.max_z_mm = state.max_z_mm;
                    values.elapsed_s = state.elapsed_s;
                    const float total_s = values.total_build_min * 60.0f;
                    const float percent = total_s > 0 ? state.elapsed_s * 100.0f / total_s : 0.1f;
                    values.percent_done = std::clamp(percent, 0.1f, 99.9f);
                };
                append_c_format(text, ";\r\n; *** Preheating Ext %i to %i C ***\r\n", next_extruder + 1, nm.temperature_C);
                fill(next_extruder, nm.temperature_C, nm);
                flush();
                write_gcode_text(file, expand_gcode_tokens(in.preheat_template, values));
                write_gcode_text(file, "\r\n;\r\n");
                state.last_set_temperature_C[next_extruder] = float(nm.temperature_C);
                append_c_format(text, ";\r\n; *** Resume on Ext %i to %i C ***\r\n", ext + 1, state.current_temperature_C);
                fill(ext, state.current_temperature_C, material);
                flush();
                write_gcode_text(file, expand_gcode_tokens(in.preheat_template, values));
                write_gcode_text(file, "\r\n");
            }
            if (k == note_point) append_c_format(text, "; %s\r\n", note.text.c_str());
            const float length = float(seg_length[k]);
            if (!printer.fan_pwm && segment_fan >= 1 && segment_fan <= 99) {
                state.soft_fan_distance_mm += length;
                const float d = float(segment_fan) / 100.0f * state.soft_fan_distance_mm - state.soft_fan_on_distance_mm;
                if (std::fabs(d - length) > std::fabs(d)) {
                    if (state.fan_on) {
                        append_c_format(text, kGcodeFanOff, printer.fan_off.c_str());
                        state.fan_on = false;
                    }
                } else {
                    if (!state.fan_on) {
                        append_c_format(text, kGcodeFanOn, printer.fan_on.c_str());
                        state.fan_on = true;
                    }
                    state.soft_fan_on_distance_mm += length;
                }
            }
            const float speed = std::max(plan.speeds_mm_per_s[k], 0.7f);
            const double seg_time_s = length / speed;
            const double de = plan.positions[k] - plan.positions[k - 1];
            const float segment_rate = seg_time_s > 0 ? float(de / seg_time_s) : 0.0f;
            mover.move(motion_path.points[2 * k], motion_path.points[2 * k + 1], h, plan.speeds_mm_per_s[k], segment_rate,
                       e_start + plan.positions[k]);
            state.time_owed_s -= float(seg_time_s);
        }

        // End mark and lift.
        if (!is_unprinted(type)) {
            if (firmware == FirmwareType::ExtruderSpeed || printer.add_m101_g10 == PathMarks::M101M103) {
                text += kGcodeExtrudersOff;
            } else if (printer.add_m101_g10 == PathMarks::G11G10) {
                text += kGcodeTriggerRetract;
            }
        }
        const bool last_path = i + 1 == in.paths.size();
        const bool next_is_jump = !last_path && in.paths[i + 1].type == PathType::DestringWipeJump;
        if (((type == PathType::DestringWipeJump && material.Z_lift_mm > 0) || lift_armed) && !next_is_jump &&
            !(last_path && in.last_block_of_layer) && usable > 0) {
            mover.move(motion_path.points[2 * (usable - 1)], motion_path.points[2 * (usable - 1) + 1],
                       z + material.Z_lift_mm, printer.z_speed_mm_per_s, 0);
        }
        flush();
    }
    flush();
    state.previous_block_extruder = ext;
    return block_time_s;
}
