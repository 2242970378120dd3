/*
 * Writes a whole G-code file for a sliced job, using one GcodeFileWriter per call of write_gcode.
 * run checks the output path, then prepare derives the gains, user variables, extruder states,
 * raft heights, print objects and chamber temperature. The file then opens as a FileReplacement,
 * the header and the templates follow, and write_object walks each object's layers. write_layer
 * plans a layer and applies tuning, writes the prefix and the object start once, then one extruder
 * block per extruder with its temperature template, and finally the lift and the interludes. All
 * steps share state_, which holds the move formatter's motion state, and they check failed() and
 * the cancel flag; a failed or canceled write never takes the final file name.
 */
#include "printjob/gcode_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "platform/c_locale_format.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "printjob/bed_reach.h"
#include "printjob/extruder_order.h"
#include "printjob/gcode_export_view.h"
#include "printjob/gcode_format.h"
#include "printjob/gcode_path_output.h"
#include "printjob/gcode_tokens.h"
#include "printjob/layer_merge.h"
#include "printjob/model_entry.h"
#include "printjob/motion_model.h"
#include "printjob/surface_texture.h"
#include "profiles/hex_text.h"
#include "profiles/settings_blocks.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "translation/translation_catalogue.h"

namespace {

// π/180, which turns the object rotation in degrees into radians for next_position and
// last_object_xy.
constexpr float kDegreesToRadians = 0.017453292f;
// Smallest gap between two layer updates of the view in report_progress.
constexpr int64_t kProgressIntervalMs = 250;
// Height above the highest Z written so far at which the head moves to the next sequential object
// or leaves a finished one.
constexpr float kSequentialClearance_mm = 1.5f;
// Smallest post-layer lift while a dwell is still owed. write_layer_end takes the larger of this
// and layer thickness plus extrusion width.
constexpr float kLayerLiftFloor_mm = 4.2f;
constexpr const char* kCanceledText = "G-code export CANCELED";

// The working copies of the printer's templates, decoded, trimmed and given their defaults.
struct Templates {
    // default_templates fills these from the printer. It never leaves prefix, warm, cool,
    // same_warm or same_cool empty, while pause, every_n_layers and postfix are written only when
    // not empty.
    std::string prefix, preheat, warm, same_warm, same_cool, cool, every_n_layers, postfix, pause;
};

// One print object: the whole bed, or in sequential mode one copy of one model.
struct PrintObject {
    // Sequential objects are stable-sorted on this, lowest first. The bed object keeps the
    // default.
    float sort_height_mm = 1.0f;
    // Not owned: it points to a model entry's stack, the bed's stack or a static empty stack.
    // write_object copies the stack before changing anything.
    const LayerStack* layers = nullptr;
    float x_mm = 0.0f, y_mm = 0.0f;  // placement
    float rotation_degrees = 0.0f;
    float radius_mm = 0.0f;  // the view's marker around the object
    // First extruder of the object, handed to plan_extruder_order; -1 when none is known.
    int first_extruder = -1;
};

// Profiles keep templates hex-encoded. Decoding and then trimming gives an empty string for a
// template that is not set.
std::string decoded_template(const std::string& hex) {
    return trim_text(hex_decode_text(hex));
}

// The first point of the first path with points, or null.
const float* first_point(const PathList& paths) {
    // A path counts only when it has at least two floats, an x and a y; callers read [0] and [1].
    for (const ToolPath& path : paths) {
        if (path.points.size() >= 2) return path.points.data();
    }
    return nullptr;
}

// The number of whole lines in the temporary file so far.
long lines_written(const FileReplacement& output) {
    // Flushes first, so the temporary file on disk holds every line written; a file that cannot be
    // opened counts 0. fail_output numbers a refused line as this count plus one.
    if (output.file() != nullptr) std::fflush(output.file());
    std::FILE* file = std::fopen(output.temporary_path().c_str(), "rb");
    if (file == nullptr) return 0;
    long lines = 0;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        lines += std::count(buffer, buffer + got, '\n');
    std::fclose(file);
    return lines;
}

// One layer as the writer plans it: its key and paths, its extruders in print order followed by the
// next layer's first, and the next layer with a code.
struct LayerPlan {
    float key = 0.0f;
    const LayerPaths* lists = nullptr;
    std::vector<int> extruders;
    // Entries from own_count on belong to no block of this layer. There is at most one, the first
    // extruder of the next printing layer. Example: order 2,0 with the next layer starting on 1
    // gives {2, 0, 1} and own_count 2.
    size_t own_count = 0;             // the layer's own entries of `extruders`
    LayerStack::const_iterator next;  // the next layer that prints; valid unless `last_layer`
    bool last_layer = true;
    // True while the layer index is below the raft layer count; the layer's BEGIN and END marks
    // then say RAFT.
    bool raft_layer = false;
};

class GcodeFileWriter {
  public:
    // materials_ is padded to four entries, so every clamped extruder index 0..3 has a material.
    explicit GcodeFileWriter(const GcodeJob& job)
        : job_(job), printer_(job.printer), materials_(job.materials) {
        materials_.resize(4);
    }

    GcodeWriteResult run();

  private:
    // ---- Set-up ----
    void prepare();
    void write_header();
    void default_templates();
    std::vector<PrintObject> collect_objects() const;

    // ---- Objects, layers and extruder blocks ----
    // False when the write must stop (cancel or a failed write).
    bool write_object(size_t index);
    bool write_layer(const LayerStack& layers, LayerStack::const_iterator it, const ExtruderOrderMap& order);
    // The layer's plan; none when the order has no code for it (nothing to print).
    std::optional<LayerPlan> plan_layer(const LayerStack& layers, LayerStack::const_iterator it,
                                        const ExtruderOrderMap& order) const;
    // The thickest printed path of the layer, else the settings' layer thickness.
    float layer_thickness_of(const LayerPaths& lists) const;
    // The minimum layer time the layer owes (a per-mm time resolved and announced).
    float owed_layer_time(const LayerPlan& plan);
    // The prefix template before the first layer, and the start of the main G-code.
    void write_prefix_once(const LayerPlan& plan);
    // The announcement of a sequential object, and the way over the printed ones to its first point.
    void start_object_once(const LayerPlan& plan);
    // The post-layer lift (with the dwell still owed for the next layer) and the layer's end mark.
    void write_layer_end(const LayerPlan& plan, float min_time_s);
    // The pause after the layer and the every-N-layers template.
    void write_layer_interludes(const LayerPlan& plan);
    void write_extruder_block(const PathList& paths, const std::vector<int>& extruders, size_t position,
                              size_t own_count, float key);
    // Cools the extruder of the previous block (to its keep-warm temperature when it prints again, else
    // to 0) before block `position` of the layer's `extruders` selects another.
    void cool_previous_extruder(const std::vector<int>& extruders, size_t position, size_t own_count,
                                float key, float next_x, float next_y);
    void apply_tuning(float key);
    void finish();
    // The summary of the file written: the estimates and the filament each extruder used.
    GcodeSummary file_summary() const;
    // The build log beside the written G-code file; a log that cannot be written is said in `result`.
    void write_build_log(GcodeWriteResult& result) const;

    // ---- Helpers ----
    void text(std::string_view s) { write_gcode_text(*gcode_, s); }
    void header_line(const std::string& s, bool to_log);
    void place_extruder(int extruder);
    void next_position(const PathList& paths, float& x, float& y) const;
    void move(float x, float y, float z, float speed_mm_per_s);
    void last_object_xy(float& x, float& y) const;
    void reset_e(int extruder, bool announce);
    float percent_done(bool clamp) const;
    GcodeTokenValues tokens(int extruder, int temperature_C, int bed_C, int layer, float next_x, float next_y,
                            float percent) const;
    // The expanded template and a line end.
    void write_template(const std::string& template_text, const GcodeTokenValues& values);
    // Lets the toolkit handle events; every 0.25 s also shows the layers written so far in the view.
    void report_progress();
    float interface_thickness() const {
        return std::max(job_.settings.layer_thickness_mm, job_.settings.first_layer_thickness_mm);
    }
    std::optional<uint32_t> order_code(const ExtruderOrderMap& order, float key) const;
    // The write stops on a missing file, a stream error, a line the output refused, or an
    // extrusion the move formatter found off the bed.
    bool failed() const {
        return gcode_->file() == nullptr || std::ferror(gcode_->file()) != 0 ||
               gcode_->refused_line() != nullptr || state_.motion.off_bed.has_value();
    }

    const GcodeJob& job_;
    PrinterProfile printer_;                  // working copy: its templates are not used
    std::vector<MaterialProfile> materials_;  // working copy of the four materials (tuning changes it)
    Templates templates_;
    // One map per material, indexed like the extruders. tokens hands out pointers into it, and
    // only prepare adds to it.
    std::vector<GcodeVariableMap> variables_;
    std::array<ExtruderState, 4> extruders_;  // output parameters of the four extruders (tuning changes them)
    GcodeOutput* gcode_ = nullptr;            // the file's, while `run` writes it
    // Holds the header lines marked for the log plus the summary text; write_build_log saves it
    // beside the G-code.
    std::string log_;
    GcodeWriteState state_;  // with the motion state of the move formatter
    RaftHeights raft_;
    CentringShift shift_;
    std::vector<PrintObject> objects_;
    // Index of the last object on which each extruder prints, or -1 if none. A retired extruder is
    // kept warm while a later object still needs it.
    std::array<int, 4> last_object_of_extruder_{-1, -1, -1, -1};
    // Set per object from last_z_per_extruder. cool_previous_extruder keeps an extruder warm while
    // its entry exceeds the layer key.
    std::array<float, 4> object_last_z_{};
    // Stays -1 until prepare picks a chamber temperature; it is passed as <BOX>.
    int chamber_C_ = -1;
    float keep_warm_C_[4] = {0, 0, 0, 0};
    float main_C_[4] = {0, 0, 0, 0};
    float prime_x_mm_ = 0.0f, prime_y_mm_ = 0.0f;
    float tuning_value_ = 0.0f;
    float top_key_ = 0.0f;          // key of the bed's highest layer
    float last_block_s_ = 0.0f;     // estimated time of the last extruder block ("pre")
    float layer_thickness_ = 0.0f;  // of the layer being written
    // -2 before the first block. No extruder equals it, so the first block always takes the
    // select-and-warm branch, and being negative it cools nothing.
    int previous_extruder_ = -2;
    // Bit e is set once extruder e has been warmed. Only for these is heat-up time counted from
    // the keep-warm temperature instead of from 0.
    unsigned used_extruders_ = 0;
    size_t object_index_ = 0;
    bool first_layer_written_ = false;
    bool object_started_ = false;
    // Index of the last layer ended, used as <LAYER> in the final cool template.
    int last_layer_index_ = 0;
    // Decremented once per written layer and handed to the view as its shown layer.
    int progress_counter_ = 0;
    // Clock time before which report_progress only processes events.
    int64_t next_progress_ms_ = 0;
};

// The log receives the text write_gcode_text returns as written, not `s` itself.
void GcodeFileWriter::header_line(const std::string& s, bool to_log) {
    const std::string_view written = write_gcode_text(*gcode_, s);
    if (to_log) log_ += written;
}

void GcodeFileWriter::prepare() {
    // Textures never reach written G-code; the estimates fall back to plain perimeters as well.
    if (job_.texture != nullptr) job_.texture->depth = 0.0f;

    // Anti-shrink gains from the model extruder's material.
    GcodeMotionState& motion = state_.motion;
    // The anti-shrink gains come from the model extruder's material; an out-of-range model_ext is
    // clamped to 0..3.
    const MaterialProfile& model = materials_[static_cast<size_t>(std::clamp(printer_.model_ext, 0, 3))];
    const WrittenFrame frame = model_extruder_frame(printer_, model);
    motion.gain_x = frame.gain_x;
    motion.gain_y = frame.gain_y;
    motion.gain_z = shrink_gain(model.shrink_percent_z);

    for (const MaterialProfile& material : materials_) {
        // Indexes match: variables_[e] belongs to materials_[e].
        variables_.push_back(parse_gcode_variables(decoded_template(material.g_code_matl_custom)));
    }
    fill_extruder_states(extruders_, printer_, materials_);
    // Only the printer's own extruders get values for the <WARMn> and <MAINn> tokens; the others
    // stay 0.
    for (int e = 0; e < 4; ++e) {
        if (e >= printer_.num_extruders) continue;
        keep_warm_C_[e] = static_cast<float>(materials_[static_cast<size_t>(e)].keep_warm_C);
        main_C_[e] = static_cast<float>(materials_[static_cast<size_t>(e)].temperature_C);
    }

    // Object base and raft.
    const SupportProfile& support = job_.support;
    const SliceSettings& settings = job_.settings;
    const float bed_base = printer_.bed_offset_z_mm + printer_.bed_roughness_mm;
    state_.raft_layer_count = 0;
    state_.object_base_mm = bed_base;
    if (support.raft_mode >= 2) {
        // Raft modes 2 and 3 add 2 or 3 raft layers plus the extra interface layers. The object
        // then starts above both raft thicknesses, the extra interfaces and the first Z gap, with
        // 0.25 mm more in mode 3.
        state_.raft_layer_count = (support.raft_mode == 2 ? 2 : 3) + settings.raft_extra_interface_layers;
        state_.object_base_mm =
            support.raft_hi_thick_mm + support.raft_lo_thick_mm + bed_base +
            static_cast<float>(settings.raft_extra_interface_layers) * interface_thickness() +
            support.first_Z_gap_mm + (support.raft_mode == 3 ? 0.25f : 0.0f);
    }
    raft_ = RaftHeights(interface_thickness(), support, settings.raft_extra_interface_layers);
    // How far interface layers drop, kept between 0 and 0.9 layer thicknesses. A gap of 0.3 with
    // no skipped layers and a 0.2 thickness gives min(0.3, 0.18) = 0.18.
    state_.interface_drop_mm = std::max(
        0.0f, std::min(support.interface_Z_gap_mm -
                           static_cast<float>(settings.skip_N_support_layers) * settings.layer_thickness_mm,
                       0.9f * settings.layer_thickness_mm));
    if (job_.view != nullptr) shift_ = job_.view->centring_shift();
    // The bed's highest layer key, the top end of apply_tuning's interpolation; it stays 0 for an
    // empty bed.
    if (job_.bed_layers != nullptr && !job_.bed_layers->empty()) top_key_ = job_.bed_layers->rbegin()->first;

    objects_ = collect_objects();
    // Which extruders print on which objects, and the chamber temperature.
    for (size_t i = 0; i < objects_.size(); ++i) {
        const std::array<float, 4> last = last_z_per_extruder(*objects_[i].layers);
        for (int e = 0; e < 4; ++e) {
            if (last[static_cast<size_t>(e)] > kNoPathsZ)
                last_object_of_extruder_[static_cast<size_t>(e)] = int(i);
        }
    }
    // With a raft, the raft extruder's chamber temperature is used. Otherwise it is the lowest
    // among the extruders that print anywhere: 40 and 35 give 35.
    if (support.raft_mode >= 2) {
        chamber_C_ = materials_[static_cast<size_t>(std::clamp(printer_.raft_ext, 0, 3))].chamber_C;
    } else {
        for (int e = 0; e < 4; ++e) {
            if (last_object_of_extruder_[static_cast<size_t>(e)] < 0) continue;
            const int chamber = materials_[static_cast<size_t>(e)].chamber_C;
            chamber_C_ = chamber_C_ < 0 ? chamber : std::min(chamber_C_, chamber);
        }
    }
}

std::vector<PrintObject> GcodeFileWriter::collect_objects() const {
    // Static, so the bed object's pointer stays valid when the job has no bed layers.
    static const LayerStack kEmptyStack;
    std::vector<PrintObject> objects;
    if (job_.sequential) {
        for (const ModelEntry* entry : job_.entries) {
            if (entry == nullptr || entry->layers.empty()) continue;
            // A negative entry angle counts as no turn of its own.
            const int own_turn = entry->angle >= 0 ? entry->angle : 0;
            int first_extruder = -1;
            if (!entry->geometry.shells.empty()) {
                const int slot = entry->geometry.shells.front().extruder_slot;
                if (slot >= 0 && slot < 4) first_extruder = entry->slot_extruder[slot];
            }
            const Vector3d size = entry->geometry.bounds_max - entry->geometry.bounds_min;
            // Half the diagonal of the XY bounds, for the view's marker: 30 by 40 mm gives 25 mm.
            const float radius = static_cast<float>(0.5 * std::sqrt(size.x * size.x + size.y * size.y));
            // Placements come in triples of x, y and turn; copies beyond the complete triples are
            // dropped.
            const size_t copies = std::min<size_t>(entry->copy_count, entry->placements.size() / 3);
            for (size_t c = 0; c < copies; ++c) {
                PrintObject object;
                object.sort_height_mm = entry->height;
                object.layers = &entry->layers;
                object.x_mm = static_cast<float>(entry->placements[3 * c]);
                object.y_mm = static_cast<float>(entry->placements[3 * c + 1]);
                // The low two bits count quarter turns, added to the entry's own angle: 5 with
                // angle 10 gives 1 x 90 + 10 = 100 degrees.
                object.rotation_degrees =
                    static_cast<float>((entry->placements[3 * c + 2] & 3) * 90 + own_turn);
                object.radius_mm = radius;
                object.first_extruder = first_extruder;
                objects.push_back(object);
            }
        }
        // The sort is stable, so copies of equal height keep their entry and copy order.
        std::stable_sort(objects.begin(), objects.end(), [](const PrintObject& a, const PrintObject& b) {
            return a.sort_height_mm < b.sort_height_mm;
        });
        // With fewer than two objects the print is not sequential, and the whole bed is written as
        // one object instead.
        if (objects.size() >= 2) return objects;
        objects.clear();
    }
    PrintObject bed;
    bed.layers = job_.bed_layers != nullptr ? job_.bed_layers : &kEmptyStack;
    if (job_.bed_order != nullptr && !job_.bed_order->empty()) {
        // The bed's first extruder is the first one in the order code of the map's first entry.
        const uint32_t code = job_.bed_order->begin()->second;
        if (ExtruderOrder::count(code) > 0) bed.first_extruder = ExtruderOrder::extruder(code, 1);
    }
    objects.push_back(bed);
    return objects;
}

void GcodeFileWriter::write_header() {
    // Lines passed true also go to the build log; the settings lines go to the file only.
    header_line("; Plyvander\r\n", true);
    header_line("; Linux\r\n", true);
    header_line(c_format("; version %s\r\n", version_text().c_str()), true);
    header_line(c_format("; Built: %s\r\n", program_build_stamp().c_str()), true);
    header_line(c_format("; Running on %i cores\r\n", static_cast<int>(core_count())), true);
    header_line(";\r\n", true);
    header_line(c_format("; Saved: %s\r\n", current_timestamp().c_str()), true);
    header_line(c_format("; '%s'\r\n", file_name_part(job_.output_path).c_str()), true);
    const GcodeMotionState& motion = state_.motion;
    header_line(c_format(";\r\n; Anti-shrink gain x=%f, y=%f, z=%f\r\n", double(motion.gain_x),
                         double(motion.gain_y), double(motion.gain_z)),
                false);
    // The blocks carry the user's own profiles, templates as they were, so they read back unchanged.
    write_settings_blocks(gcode_->file(), job_.printer, materials_, job_.style, job_.support);
    header_line(";\r\n; *** Actual Slicing Settings As Used ***\r\n;\r\n", false);
    job_.settings.write_used_settings(gcode_->file());
    const float q = job_.quality_fraction;
    // q weights the low-speed value: lo 20, hi 60 and q 0.25 give 60 x 0.75 + 20 x 0.25 = 50.
    const auto blend = [q](float lo, float hi) { return double(hi * (1.0f - q) + lo * q); };
    const PrinterProfile& p = printer_;
    header_line(c_format("; Speed vs Quality = %1.2f\r\n", double(q)), false);
    header_line(
        c_format("; Top Surface Speed = %1.2f\r\n", blend(p.lo_speed_top_mm_per_s, p.hi_speed_top_mm_per_s)),
        false);
    header_line(c_format("; Perimeter Speed = %1.2f\r\n",
                         blend(p.lo_speed_perim_mm_per_s, p.hi_speed_perim_mm_per_s)),
                false);
    header_line(
        c_format("; Loops Speed = %1.2f\r\n", blend(p.lo_speed_loops_mm_per_s, p.hi_speed_loops_mm_per_s)),
        false);
    header_line(
        c_format("; Solid Speed = %1.2f\r\n", blend(p.lo_speed_solid_mm_per_s, p.hi_speed_solid_mm_per_s)),
        false);
    header_line(
        c_format("; Sparse Speed = %1.2f\r\n", blend(p.lo_speed_sparse_mm_per_s, p.hi_speed_sparse_mm_per_s)),
        false);
    header_line(";\r\n", false);
}

void GcodeFileWriter::default_templates() {
    // The templates come from the job's printer, not from the working copy.
    const PrinterProfile& p = job_.printer;
    Templates& t = templates_;
    t.prefix = decoded_template(p.g_code_prefix);
    t.preheat = decoded_template(p.g_code_preheat);
    t.warm = decoded_template(p.g_code_warm);
    t.same_warm = decoded_template(p.g_code_same_warm);
    t.same_cool = decoded_template(p.g_code_same_cool);
    t.cool = decoded_template(p.g_code_cool);
    t.every_n_layers = decoded_template(p.g_code_N_layers);
    t.postfix = decoded_template(p.g_code_postfix);
    t.pause = decoded_template(p.g_code_pause);

    // Each default is announced when it is taken, before any layer is written.
    if (t.prefix.empty()) {
        // G90 makes E absolute too on common firmware: a relative-E printer's moves need M83 after it.
        t.prefix = p.firmware_type == FirmwareType::RelativeE ? "G21\nG90\nM83\r\n" : "G21\nG90\r\n";
        show_message(format_translated("There is no [Prefix] G-code defined.  Using the following:\n%s",
                                       t.prefix.c_str()));
    }
    // Preheat stays empty; it is announced only when more than one extruder could use it.
    if (t.preheat.empty() && printer_.num_extruders > 1) {
        show_message(tr("There is no [Preheat] G-code defined.  Disabling preheat.\n"));
    }
    if (t.warm.empty()) {
        t.warm = "M109 S<TEMP>\r\n";
        show_message(format_translated(
            "There is no [Select New Ext & Warm] G-code defined.  Using the following:\n%s", t.warm.c_str()));
    }
    if (t.cool.empty()) {
        t.cool = "M104 S<TEMP>\r\n";
        show_message(format_translated(
            "There is no [Cool & Retire Old Ext] G-code defined.  Using the following:\n%s", t.cool.c_str()));
    }
    // The same-extruder templates default to the already defaulted warm and cool ones, so warm and
    // cool must be settled first.
    if (t.same_warm.empty()) {
        t.same_warm = t.warm;
        show_message(
            format_translated("There is no [Warm Same Ext] G-code defined.  Using the following from [Select "
                              "New Ext & Warm]:\n%s",
                              t.same_warm.c_str()));
    }
    if (t.same_cool.empty()) {
        t.same_cool = t.cool;
        show_message(
            format_translated("There is no [Cool Same Ext] G-code defined.  Using the following from [Cool & "
                              "Retire Old Ext]:\n%s",
                              t.same_cool.c_str()));
    }
    // A temperature tuning run writes no preheat. The template is cleared after the checks above,
    // so no message is shown for it.
    if (job_.tuning != nullptr && job_.tuning->kind == TuningParameter::temperature) t.preheat.clear();
}

float GcodeFileWriter::percent_done(bool clamp) const {
    const float total_s = job_.build_time_estimate_min * 60.0f;
    // Elapsed estimate as a share of the whole estimate: 1500 s of a 50 min build is 50 %. With no
    // estimate the value is 0, and `clamp` keeps it within 0.1 to 99.9.
    const float percent = total_s > 0.0f ? state_.elapsed_s * 100.0f / total_s : 0.0f;
    return clamp ? std::clamp(percent, 0.1f, 99.9f) : percent;
}

GcodeTokenValues GcodeFileWriter::tokens(int extruder, int temperature_C, int bed_C, int layer, float next_x,
                                         float next_y, float percent) const {
    // Out-of-range extruders are clamped, so every lookup below and <EXT> stay within 0..3.
    const size_t e = static_cast<size_t>(std::clamp(extruder, 0, 3));
    const MaterialProfile& material = materials_[e];
    const GcodeMotionState& motion = state_.motion;
    GcodeTokenValues v;
    v.extruder = static_cast<int>(e);
    v.temperature_C = temperature_C;
    v.bed_C = bed_C;
    v.chamber_C = chamber_C_;
    v.destring_length_mm = material.destring_length;
    v.last_x_mm = motion.last_x_mm;
    v.last_y_mm = motion.last_y_mm;
    v.last_z_mm = motion.last_z_mm;
    v.max_z_mm = state_.max_z_mm;
    v.next_x_mm = next_x;
    v.next_y_mm = next_y;
    v.layer = layer;
    v.material_gcode_hex = material.g_code_matl;
    v.variables = &variables_[e];
    v.e_written = state_.e_written[e];
    v.percent_done = percent;
    v.elapsed_s = state_.elapsed_s;
    v.total_build_min = job_.build_time_estimate_min;
    v.accel_mm_per_s2 = printer_.xy_accel_mm_per_s_per_s;
    std::copy(std::begin(keep_warm_C_), std::end(keep_warm_C_), v.keep_warm_C);
    std::copy(std::begin(main_C_), std::end(main_C_), v.main_C);
    v.prime_x_mm = prime_x_mm_;
    v.prime_y_mm = prime_y_mm_;
    v.tuning_value = tuning_value_;
    return v;
}

void GcodeFileWriter::write_template(const std::string& template_text, const GcodeTokenValues& values) {
    // Templates are trimmed when decoded, so each gets its line end here.
    text(expand_gcode_tokens(template_text, values));
    text("\r\n");
}

void GcodeFileWriter::place_extruder(int extruder) {
    const PrintObject& object = objects_[object_index_];
    const ExtruderState& state = extruders_[static_cast<size_t>(std::clamp(extruder, 0, 3))];
    GcodeMotionState& motion = state_.motion;
    // The view draws every model, packed or placed from the command line, moved by its centring shift.
    motion.bed_offset_x_mm = object.x_mm + state.x_offset_mm + printer_.bed_offset_x_mm + shift_.x_mm;
    motion.bed_offset_y_mm = object.y_mm + state.y_offset_mm + printer_.bed_offset_y_mm + shift_.y_mm;
    // The bed where this extruder's written coordinates see it.
    motion.bed_checked = true;
    motion.bed.round = printer_.round_bed;
    motion.bed.centre_x_mm = state.x_offset_mm + printer_.bed_offset_x_mm;
    motion.bed.centre_y_mm = state.y_offset_mm + printer_.bed_offset_y_mm;
    motion.bed.half_x_mm = printer_.bed_size_x_mm / 2;
    motion.bed.half_y_mm = printer_.bed_size_y_mm / 2;
    // A prime position is used only when its z is above 0. It is placed relative to the object's
    // written origin for <PRIMEX> and <PRIMEY>; otherwise the earlier values stay.
    if (job_.prime_position.z > 0.0) {
        prime_x_mm_ = motion.bed_offset_x_mm + static_cast<float>(job_.prime_position.x);
        prime_y_mm_ = motion.bed_offset_y_mm + static_cast<float>(job_.prime_position.y);
    }
}

// Rotates the first point of the paths by the object's rotation and adds the bed offset, giving
// the written XY before the gains. Without a point the result is the bed offset itself.
void GcodeFileWriter::next_position(const PathList& paths, float& x, float& y) const {
    const GcodeMotionState& motion = state_.motion;
    const float* point = first_point(paths);
    const float px = point ? point[0] : 0.0f, py = point ? point[1] : 0.0f;
    const float a = motion.rotation_degrees * kDegreesToRadians;
    x = px * std::cos(a) - py * std::sin(a) + motion.bed_offset_x_mm;
    y = px * std::sin(a) + py * std::cos(a) + motion.bed_offset_y_mm;
}

void GcodeFileWriter::move(float x, float y, float z, float speed_mm_per_s) {
    const int e = std::clamp(state_.current_extruder, 0, 3);
    // E is driven for the current extruder through pointers to state_'s target and written E
    // values for that extruder.
    const MoveExtruder driven{e, printer_.firmware_type, extruders_[static_cast<size_t>(e)].axis_letter,
                              &state_.e_target[e], &state_.e_written[e]};
    std::string line;
    append_move_line(line, state_.motion, driven, x, y, z, speed_mm_per_s, 0.0f);
    text(line);
}

void GcodeFileWriter::last_object_xy(float& x, float& y) const {
    // The last written position taken back into the object's own frame.
    const GcodeMotionState& motion = state_.motion;
    // A gain of 0 is skipped rather than divided by. The rotation is then undone with the negated
    // angle, the inverse of next_position.
    const float bx = (motion.gain_x != 0.0f ? motion.last_x_mm / motion.gain_x : motion.last_x_mm) -
                     motion.bed_offset_x_mm;
    const float by = (motion.gain_y != 0.0f ? motion.last_y_mm / motion.gain_y : motion.last_y_mm) -
                     motion.bed_offset_y_mm;
    const float a = -motion.rotation_degrees * kDegreesToRadians;
    x = bx * std::cos(a) - by * std::sin(a);
    y = bx * std::sin(a) + by * std::cos(a);
}

void GcodeFileWriter::reset_e(int extruder, bool announce) {
    const int firmware = printer_.firmware_type;
    // Only relative-E and absolute-E firmware are reset. The E written so far moves into
    // e_accumulated for the summary, and only absolute-E firmware also needs the G92. Example:
    // 152.3 mm written adds 152.3 to the accumulated amount and leaves 0 written.
    if (firmware != FirmwareType::RelativeE && firmware != FirmwareType::AbsoluteE) return;
    const size_t e = static_cast<size_t>(std::clamp(extruder, 0, 3));
    state_.e_accumulated[e] += state_.e_written[e];
    state_.e_target[e] = state_.e_written[e] = 0.0;
    if (firmware != FirmwareType::AbsoluteE) return;
    if (announce) text("; Reset extruder pos\r\n");
    text(c_format("G92 %c0\r\n", extruders_[e].axis_letter));
}

std::optional<uint32_t> GcodeFileWriter::order_code(const ExtruderOrderMap& order, float key) const {
    // Keys match within 0.1 % of the layer thickness: with 0.2 mm layers, key 1.0 matches an entry
    // between 0.9998 and 1.0002. A code that names no extruder counts as no code.
    const float tolerance = 0.001f * job_.settings.layer_thickness_mm;
    const auto it = order.lower_bound(key - tolerance);
    if (it == order.end() || it->first > key + tolerance || ExtruderOrder::count(it->second) < 1)
        return std::nullopt;
    return it->second;
}

void GcodeFileWriter::apply_tuning(float key) {
    const TuningParameter* tuning = job_.tuning;
    // Kinds without a case below only set tuning_value_ for <TUNINGVAL>.
    if (tuning == nullptr || tuning->kind < TuningParameter::preload ||
        tuning->kind > TuningParameter::token_only)
        return;
    float v = tuning->bottom_value;
    // Linear from the bottom value at key 0 to the top value at the bed's highest key: bottom 200,
    // top 240, top key 20 and key 5 give 210. Key 0 or an empty bed keeps the bottom value.
    if (key > 0.0f && top_key_ > 0.0f)
        v = tuning->bottom_value + (tuning->top_value - tuning->bottom_value) * key / top_key_;
    tuning_value_ = v;
    switch (tuning->kind) {
        case TuningParameter::preload:
            // The value is scaled by 1e-6. Destring, minimum layer time and any owed dwell are
            // switched off in the working copies for the rest of the write.
            for (ExtruderState& s : extruders_) s.viscoelastic_time_s = v * 1e-6f;
            for (MaterialProfile& m : materials_) m.destring_length = m.min_layer_time_s = 0.0f;
            state_.pending_dwell_s = 0.0f;
            text(c_format("; Wizard Parameter Variation: PreloadVE = %f\r\n", double(v)));
            break;
        case TuningParameter::destring:
            for (MaterialProfile& m : materials_) m.destring_length = v;
            text(c_format("; Wizard Parameter Variation: Destring = %f\r\n", double(v)));
            break;
        case TuningParameter::temperature: {
            // Rounded to whole degrees; every material and every <MAINn> value follow it.
            const int temperature = static_cast<int>(std::lround(v));
            for (MaterialProfile& m : materials_) m.temperature_C = temperature;
            for (float& t : main_C_) t = static_cast<float>(temperature);
            text(c_format("; Wizard Parameter Variation: Temperature = %i [C]\r\n", temperature));
            break;
        }
        case TuningParameter::flow_rate:
            for (MaterialProfile& m : materials_) {
                m.flow_min_mm3_per_s = m.flow_max_mm3_per_s = m.flow_cool_mm3_per_s = v;
                // A flow test fixes all three flows in the materials and the extruder states, and
                // drops the minimum layer time.
                m.min_layer_time_s = 0.0f;
            }
            for (ExtruderState& s : extruders_)
                s.flow_min_mm3_per_s = s.flow_max_mm3_per_s = s.flow_cool_mm3_per_s = v;
            text(c_format("; Wizard Parameter Variation: Flow Rate = %f [mm^3/s]\r\n", double(v)));
            break;
        default:
            break;
    }
}

void GcodeFileWriter::report_progress() {
    UserInterface& ui = user_interface();
    const int64_t now = processor_clock_ms();
    // Without a view, or before the interval is up, only events are processed.
    if (job_.view == nullptr || now < next_progress_ms_) {
        ui.process_events();
        return;
    }
    const PrintObject& object = objects_[object_index_];
    {
        // The shown layer is set under the toolkit lock, which is released before events are
        // processed.
        ToolkitLock lock(ui);
        job_.view->set_shown_layer(static_cast<float>(progress_counter_), object.x_mm, object.y_mm,
                                   object.radius_mm);
    }
    ui.process_events();
    sleep_ms(1);
    next_progress_ms_ = processor_clock_ms() + kProgressIntervalMs;
}

void GcodeFileWriter::cool_previous_extruder(const std::vector<int>& extruders, size_t position,
                                             size_t own_count, float key, float next_x, float next_y) {
    const size_t p = static_cast<size_t>(previous_extruder_);
    // Kept warm when it prints again: on a later object, above this layer or later in this layer.
    const bool later_objects = last_object_of_extruder_[p] > static_cast<int>(object_index_);
    const bool above = object_last_z_[p] > key;
    // Only the layer's own later blocks count, from position + 1 up to own_count. Later layers are
    // covered by `above`.
    const bool later_in_layer =
        std::find(extruders.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                  extruders.begin() + static_cast<std::ptrdiff_t>(own_count),
                  previous_extruder_) != extruders.begin() + static_cast<std::ptrdiff_t>(own_count);
    // An extruder still needed keeps its material's keep-warm temperature; otherwise it cools to
    // 0. The value is recorded as its last set temperature.
    const int retire_C = later_objects || above || later_in_layer ? materials_[p].keep_warm_C : 0;
    state_.last_set_temperature_C[p] = static_cast<float>(retire_C);
    if (templates_.cool.empty()) return;
    if (retire_C != 0) {
        text(c_format(";\r\n; *** Cooling Extruder %i to %i C ***\r\n", previous_extruder_ + 1, retire_C));
    } else {
        text(c_format(";\r\n; *** Cooling Extruder %i to %i C and Retiring ***\r\n", previous_extruder_ + 1,
                      0));
    }
    write_template(templates_.cool, tokens(previous_extruder_, retire_C, materials_[p].bed_C,
                                           state_.layer_index, next_x, next_y, percent_done(true)));
    text(";\r\n");
    state_.motion.forget_feed_rate();
}

void GcodeFileWriter::write_extruder_block(const PathList& paths, const std::vector<int>& extruders,
                                           size_t position, size_t own_count, float key) {
    const int ext = std::clamp(extruders[position], 0, 3);
    const size_t e = static_cast<size_t>(ext);
    const MaterialProfile& material = materials_[e];
    const ExtruderState& extruder = extruders_[e];
    state_.current_extruder = ext;
    place_extruder(ext);
    float next_x = 0.0f, next_y = 0.0f;
    next_position(paths, next_x, next_y);
    const int layer = state_.layer_index;
    const int R = state_.raft_layer_count;

    // The first-layer temperature applies on layer 0 and, above a raft, on the first object layer
    // for every extruder but the raft's (with 2 raft layers, layer 2).
    const bool first_layer = layer == 0 || (layer == R && ext != printer_.raft_ext);
    const int target_C = first_layer ? material.first_layer_C : material.temperature_C;
    // Templates run only on a change of extruder or target temperature. A block on the same
    // extruder at the same temperature writes none.
    if (target_C != state_.current_temperature_C || ext != previous_extruder_) {
        const std::string* chosen = nullptr;
        const float current = static_cast<float>(state_.current_temperature_C);
        const float target = static_cast<float>(target_C);
        if (ext == previous_extruder_) {
            if (target_C > state_.current_temperature_C) {
                text(c_format(";\r\n; *** Warming Same Extruder (%i) to %i C ***\r\n", ext + 1, target_C));
                chosen = &templates_.same_warm;
                // Heating time is coefficient x (target² − current²): 0.001 s/C² from 180 to 210 C
                // adds 0.001 x (44100 − 32400) = 11.7 s. Cooling the same extruder adds no time.
                state_.elapsed_s += extruder.heat_time_coef_s_per_C2 * (target * target - current * current);
            } else {
                text(c_format(";\r\n; *** Cooling Same Extruder (%i) to %i C ***\r\n", ext + 1, target_C));
                chosen = &templates_.same_cool;
            }
        } else {
            if (previous_extruder_ >= 0)
                cool_previous_extruder(extruders, position, own_count, key, next_x, next_y);
            text(c_format(";\r\n; *** Selecting and Warming Extruder %i to %i C ***\r\n", ext + 1, target_C));
            chosen = &templates_.warm;
            // A newly selected extruder heats from its keep-warm temperature if it was used
            // before, else from 0.
            const float kept =
                (used_extruders_ & (1u << e)) ? static_cast<float>(material.keep_warm_C) : 0.0f;
            state_.elapsed_s += extruder.heat_time_coef_s_per_C2 * (target * target - kept * kept);
            state_.destrung = true;
        }
        write_template(*chosen,
                       tokens(ext, target_C, material.bed_C, layer, next_x, next_y, percent_done(true)));
        text(";\r\n");
        state_.motion.forget_feed_rate();
        // After the template the E axis restarts from 0, without the reset comment.
        if (printer_.firmware_type == FirmwareType::RelativeE ||
            printer_.firmware_type == FirmwareType::AbsoluteE) {
            reset_e(ext, false);
            text(";\r\n");
        }
        // Records the new temperature and extruder so the next block compares against them.
        state_.current_temperature_C = target_C;
        state_.last_set_temperature_C[e] = target;
        used_extruders_ |= 1u << e;
        previous_extruder_ = ext;
    }

    // Destring time is twice the destring length at the destring speed: 1 mm at 20 mm/s is 0.1 s.
    // With no speed it is 0.
    const float destring_time_s =
        material.destring_speed_mm_per_s > 0.0f
            ? std::max(0.0f, material.destring_length) * 2.0f / material.destring_speed_mm_per_s
            : 0.0f;
    // Tells the path writer whether this is the layer's last own block, and gives it the token
    // values taken after any temperature change.
    const ExtruderBlockInput input{
        paths,
        extruders,
        position,
        position + 1 == own_count,
        layer_thickness_,
        job_.support.raft_mode,
        destring_time_s,
        templates_.preheat,
        tokens(ext, target_C, material.bed_C, layer, next_x, next_y, percent_done(true)),
        &variables_,
        materials_,
        extruders_,
        printer_,
        job_.style,
        job_.support,
        job_.settings,
        job_.quality_fraction};
    // The returned block time shows as "pre" in the time line at the layer end.
    last_block_s_ = write_extruder_block_paths(*gcode_, state_, input);
}

float GcodeFileWriter::layer_thickness_of(const LayerPaths& lists) const {
    float thickness = 0.0f;
    for (const PathList& list : lists) {
        for (const ToolPath& path : list) {
            // Travel and wipe jumps are left out, so a layer holding only those takes the
            // settings' thickness.
            if (path.type == PathType::DestringWipeJump || path.type == PathType::Travel) continue;
            thickness = std::max(thickness, path.thickness);
        }
    }
    return thickness > 0.0f ? thickness : job_.settings.layer_thickness_mm;
}

std::optional<LayerPlan> GcodeFileWriter::plan_layer(const LayerStack& layers, LayerStack::const_iterator it,
                                                     const ExtruderOrderMap& order) const {
    const std::optional<uint32_t> code = order_code(order, it->first);
    if (!code) return std::nullopt;
    LayerPlan plan;
    plan.key = it->first;
    plan.lists = &it->second;
    // Decided from the layer index, which counts every layer of the stack, not only those with a
    // code.
    plan.raft_layer = state_.layer_index < state_.raft_layer_count;

    // The layer's extruders in print order, then the next layer's first (for the preheat lookahead).
    for (int k = 1; k <= ExtruderOrder::count(*code); ++k)
        plan.extruders.push_back(std::clamp(ExtruderOrder::extruder(*code, k), 0, 3));
    plan.own_count = plan.extruders.size();
    std::optional<uint32_t> next_code;
    auto next = std::next(it);
    // The loop steps once past the layer it found, so std::prev returns to it.
    for (; next != layers.end() && !next_code; ++next) next_code = order_code(order, next->first);
    if (next_code) {
        plan.next = std::prev(next);
        plan.extruders.push_back(std::clamp(ExtruderOrder::extruder(*next_code, 1), 0, 3));
    }
    // A layer with no printing layer above it is the last; plan.next is then not set.
    plan.last_layer = !next_code;
    return plan;
}

float GcodeFileWriter::owed_layer_time(const LayerPlan& plan) {
    // The largest of the layer's own extruders; negative means seconds per mm.
    float min_time_s = -1e30f;
    for (size_t k = 0; k < plan.own_count; ++k)
        min_time_s =
            std::max(min_time_s, materials_[static_cast<size_t>(plan.extruders[k])].min_layer_time_s);
    // If even the largest value among the own extruders is negative, it means seconds per mm of
    // layer height: −50 with a 0.2 mm layer owes 10 s. A positive value from any extruder wins the
    // max and is used as it is.
    if (min_time_s < 0.0f) {
        min_time_s *= -layer_thickness_;
        text(c_format("; Adaptive min_layer_time = %1.2f[s]\r\n", double(min_time_s)));
    }
    return min_time_s;
}

void GcodeFileWriter::write_prefix_once(const LayerPlan& plan) {
    if (first_layer_written_) return;
    first_layer_written_ = true;
    const int first = plan.extruders.front();
    if (!templates_.prefix.empty()) {
        float next_x = 0.0f, next_y = 0.0f;
        // Layer paths are indexed by extruder, so the first extruder's list gives <NEXTX> and
        // <NEXTY>.
        next_position((*plan.lists)[static_cast<size_t>(first)], next_x, next_y);
        const MaterialProfile& material = materials_[static_cast<size_t>(first)];
        text("; *** G-code Prefix ***\r\n;\r\n");
        GcodeTokenValues values =
            tokens(first, material.first_layer_C, material.bed_C, state_.layer_index, next_x, next_y, 0.0f);
        // The prefix reports no elapsed time and 0 percent, whatever the estimates hold.
        values.elapsed_s = 0.0f;
        write_template(templates_.prefix, values);
        text(";\r\n");
    }
    text("; *** Main G-code ***\r\n;\r\n");
    GcodeMotionState& motion = state_.motion;
    // The formatter's last position becomes the object's origin at Z 0, in written, gain-scaled
    // coordinates.
    motion.last_x_mm = motion.bed_offset_x_mm * motion.gain_x;
    motion.last_y_mm = motion.bed_offset_y_mm * motion.gain_y;
    motion.last_z_mm = 0.0f;
}

void GcodeFileWriter::start_object_once(const LayerPlan& plan) {
    if (object_started_) return;
    object_started_ = true;
    // A single object is neither announced nor moved to; the first of several is only announced.
    if (objects_.size() <= 1) return;
    text(c_format(";\r\n; *** Starting Sequential Object %i ***\r\n;\r\n",
                  static_cast<int>(object_index_) + 1));
    if (object_index_ == 0) return;
    // Over the printed objects to this one's first point, then down to its first layer.
    const float* point = first_point((*plan.lists)[static_cast<size_t>(plan.extruders.front())]);
    const float x = point ? point[0] : 0.0f, y = point ? point[1] : 0.0f;
    move(x, y, state_.object_base_mm + kSequentialClearance_mm + state_.max_z_mm,
         printer_.travel_speed_mm_per_s);
    // Any owed dwell is written at the travel height, before the descent.
    write_owed_dwell(*gcode_, state_, printer_);
    move(x, y, state_.layer_z_mm, printer_.z_speed_mm_per_s);
}

void GcodeFileWriter::write_layer_end(const LayerPlan& plan, float min_time_s) {
    const SliceSettings& settings = job_.settings;
    const float z = state_.layer_z_mm;
    // Lift, and a dwell for the next layer when the minimum layer time is still owed.
    const float next_z = plan.last_layer ? z + 2.0f * settings.layer_thickness_mm
                                         : raft_layer_z(plan.next->first, raft_) + state_.object_base_mm;
    float lift_mm = 0.0f;
    // A dwell is owed only when at least 0.5 s and more than 75 % of the minimum time remain.
    // Minimum 10 s with 8 s owed lifts by at least 4.2 mm and leaves 8 s for the next layer; 7 s
    // owed lifts nothing.
    if (!plan.last_layer && state_.time_owed_s >= 0.5f && state_.time_owed_s > 0.75f * min_time_s) {
        lift_mm = std::max(kLayerLiftFloor_mm, settings.layer_thickness_mm + settings.extrusion_width);
        state_.pending_dwell_s = state_.time_owed_s;
    }
    // "post" is the part of the minimum time already spent.
    text(c_format("; time estimate: pre = %f, post = %f\r\n", double(last_block_s_),
                  double(min_time_s - state_.time_owed_s)));
    text(c_format("; Dwell time remaining = %f\r\n", double(state_.time_owed_s)));
    text(";\r\n; Post-layer lift\r\n");
    const MaterialProfile& material = materials_[static_cast<size_t>(state_.current_extruder)];
    // The settle height is the larger of the material's Z lift and the printer's settle.
    const float settle_mm = std::max(material.Z_lift_mm, printer_.z_settle_mm);
    float x = 0.0f, y = 0.0f;
    last_object_xy(x, y);
    // The same XY as the last move, taken back into object coordinates for move.
    move(x, y, settle_mm + lift_mm + next_z, printer_.z_speed_mm_per_s);
    // Only an actual lift raises max_z_mm and is kept in post_layer_lift_mm; otherwise
    // post_layer_lift_mm is reset to 0.
    if (lift_mm > 0.0f) {
        state_.max_z_mm = std::max(state_.max_z_mm, lift_mm + next_z);
        state_.post_layer_lift_mm = lift_mm + settle_mm;
    } else {
        state_.post_layer_lift_mm = 0.0f;
    }
    text(c_format(plan.raft_layer ? "; END_LAYER_RAFT z=%1.3f\r\n" : "; END_LAYER_OBJECT z=%1.3f\r\n",
                  double(z)));
    last_layer_index_ = state_.layer_index;
}

void GcodeFileWriter::write_layer_interludes(const LayerPlan& plan) {
    GcodeMotionState& motion = state_.motion;
    const int current = state_.current_extruder;
    const MaterialProfile& current_material = materials_[static_cast<size_t>(current)];
    const float key = plan.key;
    const float tolerance = 0.001f * job_.settings.layer_thickness_mm;
    const auto pause = job_.pause_keys.lower_bound(key - tolerance);
    // Pause keys match the layer key with the same tolerance as the order codes. The pause
    // template gets the following layer's index, hence + 1.
    if (pause != job_.pause_keys.end() && *pause <= key + tolerance && !templates_.pause.empty()) {
        text(";\r\n; *** Pausing ***\r\n");
        write_template(templates_.pause, tokens(current, current_material.temperature_C,
                                                current_material.bed_C, state_.layer_index + 1,
                                                motion.last_x_mm, motion.last_y_mm, percent_done(true)));
        text(";\r\n");
    }
    const int every = printer_.every_N_layers;
    // Every N layers counts from 1: with N 5 it follows layer indexes 4, 9 and 14. It never
    // follows the last layer, where plan.next and the next extruder do not exist.
    if (!plan.last_layer && every > 0 && (state_.layer_index + 1) % every == 0 &&
        !templates_.every_n_layers.empty()) {
        float next_x = 0.0f, next_y = 0.0f;
        next_position(plan.next->second[static_cast<size_t>(plan.extruders[plan.own_count])], next_x, next_y);
        text(c_format(";\r\n; *** Every %i Layers ***\r\n", every));
        write_template(templates_.every_n_layers,
                       tokens(current, current_material.temperature_C, current_material.bed_C,
                              state_.layer_index + 1, next_x, next_y, percent_done(true)));
        text(";\r\n");
        motion.forget_feed_rate();
    }
}

bool GcodeFileWriter::write_layer(const LayerStack& layers, LayerStack::const_iterator it,
                                  const ExtruderOrderMap& order) {
    const std::optional<LayerPlan> planned = plan_layer(layers, it, order);
    if (!planned) return true;  // nothing to print in this layer
    const LayerPlan& plan = *planned;

    // Tuning comes first because it changes the materials and extruder states that the minimum
    // time and the blocks read.
    apply_tuning(plan.key);
    const float z = raft_layer_z(plan.key, raft_) + state_.object_base_mm;
    state_.layer_z_mm = z;
    state_.max_z_mm = std::max(state_.max_z_mm, z);
    layer_thickness_ = layer_thickness_of(*plan.lists);
    const float min_time_s = owed_layer_time(plan);
    // Starts as the full minimum time; write_layer_end compares what is left.
    state_.time_owed_s = min_time_s;

    const int first = plan.extruders.front();
    state_.current_extruder = first;
    // place_extruder must run before the prefix and the object start, because both read the bed
    // offsets it sets.
    place_extruder(first);
    write_prefix_once(plan);
    start_object_once(plan);
    reset_e(first, true);
    text(c_format(plan.raft_layer ? "; BEGIN_LAYER_RAFT z=%1.3f z_thickness=%1.3f\r\n"
                                  : "; BEGIN_LAYER_OBJECT z=%1.3f z_thickness=%1.3f\r\n",
                  double(z), double(layer_thickness_)));

    for (size_t k = 0; k < plan.own_count; ++k) {
        write_extruder_block((*plan.lists)[static_cast<size_t>(plan.extruders[k])], plan.extruders, k,
                             plan.own_count, plan.key);
    }
    write_layer_end(plan, min_time_s);

    // Cancel is checked only once the layer has ended, lift and end mark included.
    if (job_.cancel != nullptr && job_.cancel->load()) return false;
    if (failed()) return false;
    write_layer_interludes(plan);
    --progress_counter_;
    report_progress();
    return !failed();
}

bool GcodeFileWriter::write_object(size_t index) {
    object_index_ = index;
    object_started_ = false;
    const PrintObject& object = objects_[index];
    // The writer works on its own copy: the bed's stack is never changed.
    LayerStack layers = *object.layers;
    object_last_z_ = last_z_per_extruder(layers);
    ExtruderOrderMap order;
    // The extruder order is planned on the copy. remove_jump_paths then gets each material's
    // destring_min_mm, and a preload tuning run asks it to remove them all.
    plan_extruder_order(layers, order, object.first_extruder, printer_.ext_order_optimize);
    std::array<float, 4> thresholds{};
    for (size_t e = 0; e < 4; ++e) thresholds[e] = materials_[e].destring_min_mm;
    const bool remove_all = job_.tuning != nullptr && job_.tuning->kind == TuningParameter::preload;
    remove_jump_paths(layers, order, thresholds, remove_all, raft_);

    state_.motion.rotation_degrees = object.rotation_degrees;
    // layer_index counts every layer of the stack, skipped ones included, and restarts at 0 for
    // each object.
    state_.layer_index = 0;
    for (auto it = layers.cbegin(); it != layers.cend(); ++it, ++state_.layer_index) {
        if (!write_layer(layers, it, order)) return false;
    }

    const bool last_object = index + 1 == objects_.size();
    // Only the last object retires its extruder, and only if a layer was written.
    if (last_object && !templates_.cool.empty() && first_layer_written_) {
        const int current = state_.current_extruder;
        text(c_format(";\r\n; *** Cooling Extruder %i to %i C and Retiring ***\r\n", current + 1, 0));
        write_template(templates_.cool, tokens(current, 0, materials_[static_cast<size_t>(current)].bed_C,
                                               last_layer_index_, 0.0f, 0.0f, percent_done(true)));
        text(";\r\n");
    }
    if (objects_.size() > 1) {
        text(c_format(";\r\n; *** Finished Sequential Object %i ***\r\n;\r\n", static_cast<int>(index) + 1));
    }
    // Between sequential objects the head rises to the clearance height before the next object's
    // start.
    if (!last_object && objects_.size() > 1 && first_layer_written_) {
        float x = 0.0f, y = 0.0f;
        last_object_xy(x, y);
        move(x, y, state_.object_base_mm + kSequentialClearance_mm + state_.max_z_mm,
             printer_.z_speed_mm_per_s);
    }
    return !failed();
}

void GcodeFileWriter::finish() {
    // The fan-off line is written only when the fan was left on.
    if (state_.fan_on) text(c_format("; fan off\r\n%s\r\n", printer_.fan_off.c_str()));
    if (!templates_.postfix.empty()) {
        const int current = state_.current_extruder;
        text("; *** G-code Postfix ***\r\n;\r\n");
        // The postfix sees temperatures of 0, layer 0 and 100 percent.
        write_template(templates_.postfix, tokens(current, 0, 0, 0, 0.0f, 0.0f, 100.0f));
        text(";\r\n");
    }
}

GcodeSummary GcodeFileWriter::file_summary() const {
    GcodeSummary summary;
    summary.build_time_min = job_.build_time_estimate_min;
    summary.build_cost = job_.build_cost_estimate;
    for (size_t e = 0; e < 4; ++e) {
        // e_written holds only what followed the last reset; e_accumulated holds the rest.
        summary.filament_mm[e] = state_.e_written[e] + state_.e_accumulated[e];
        summary.filament_diameter_mm[e] = extruders_[e].filament_diameter_mm;
    }
    summary.time_map = job_.time_map;
    return summary;
}

void GcodeFileWriter::write_build_log(GcodeWriteResult& result) const {
    const std::string log_path = job_.output_path + ".log";
    FileReplacement log(log_path);
    if (log.file() != nullptr) std::fwrite(log_.data(), 1, log_.size(), log.file());
    // commit reports whether the log took its place. On failure the message goes into
    // result.message even though the G-code itself was saved.
    if (log.commit()) return;
    // The G-code file is whole; only the log is missing, and the user is told so.
    result.message = save_failed_message(log_path, log.failure_error());
    show_alert(result.message);
}

GcodeWriteResult GcodeFileWriter::run() {
    GcodeWriteResult result;
    if (job_.output_path.empty()) {
        result.message = tr("No filename was given.");
        show_message(result.message);
        return result;
    }
    prepare();

    FileReplacement output(job_.output_path);
    GcodeOutput gcode(output.file(), printer_.add_comments != 0);
    gcode_ = &gcode;
    // Shows and returns a save error built from the path and a system error number.
    const auto fail = [&](const std::string& path, int error_number) {
        result.message = save_failed_message(path, error_number);
        show_alert(result.message);
        return result;
    };
    // A write that failed, or a line that was refused: the temporary file goes, and the user is told why.
    const auto fail_output = [&]() {
        // A refused line discards the temporary file, and the message names the line by its number
        // among those written.
        if (const RefusedGcodeLine* refused = gcode.refused_line()) {
            const long line_number = lines_written(output) + 1;
            output.discard();
            gcode.close();
            result.message = "Error: the G-code was not saved to '" + job_.output_path + "': line " +
                             std::to_string(line_number) + " would be \"" + refused->line +
                             "\": " + refused->reason + ".";
            show_alert(result.message);
            return result;
        }
        if (state_.motion.off_bed) {
            output.discard();
            gcode.close();
            result.message = off_bed_message(job_.output_path, *state_.motion.off_bed);
            show_alert(result.message);
            return result;
        }
        gcode.close();
        output.commit();  // refused for the failed write, with the system's reason
        return fail(job_.output_path, output.failure_error());
    };
    // A file that could not be opened is reported at once, before any header.
    if (gcode.file() == nullptr) return fail(job_.output_path, output.failure_error());
    // However the write ends (whole, canceled or failed), the view drops the export's marker and shows
    // every layer again.
    struct ShowAllLayersAtEnd {
        GcodeExportView* view;
        ~ShowAllLayersAtEnd() {
            if (view == nullptr) return;
            ToolkitLock lock;
            view->set_shown_layer(0.0f, 0.0f, 0.0f, 0.0f);
        }
    } show_all_layers_at_end{job_.view};

    // The header is written only with comments enabled; default_templates then announces any
    // defaults before the first layer.
    if (printer_.add_comments != 0) write_header();
    default_templates();
    // The callback finds the header flushed to the file.
    if (job_.header_written) {
        std::fflush(gcode.file());
        job_.header_written();
    }

    // Objects stop at the first failure or cancel. Cancel is checked first below, so it wins over
    // a failure.
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (!write_object(i)) break;
        if (failed()) break;
    }
    if (job_.cancel != nullptr && job_.cancel->load()) {
        result.canceled = true;
        result.message = kCanceledText;
        return result;  // the temporary file goes with `output`
    }
    if (failed()) return fail_output();
    finish();

    const GcodeSummary summary = file_summary();
    // Writing the summary can fail too, so failure is checked again before closing.
    const std::string breakdown = write_gcode_summary(gcode, summary, log_);
    if (failed()) return fail_output();
    gcode.close();
    // The file takes its final name only here, and a failed commit is reported like any save
    // error.
    if (!output.commit()) return fail(job_.output_path, output.failure_error());

    result.success = true;
    result.filament_mm = summary.filament_mm;
    if (job_.time_map != nullptr) result.time_map_text = time_map_text(breakdown);

    // The log and the post-process command run after the commit, so they see the finished file.
    // The post-process outcome does not change the result.
    if (job_.write_build_log) write_build_log(result);
    run_post_process_command(job_.printer, job_.output_path, job_.settings_folder);
    return result;
}

}  // namespace

std::string off_bed_message(const std::string& output_path, const OffBedExtrusion& off) {
    const auto mm = [](float value) { return format_trimmed_number(value, 1); };
    std::string what = "a model's own path";
    switch (off.path_type) {
        case PathType::PrimePillar:
            what = "the skirt (prime walls) or the prime pillar";
            break;
        case PathType::Pillar:
            what = "a raft pillar";
            break;
        case PathType::Raft:
            what = "the raft";
            break;
        case PathType::DestringWipeJump:
            what = "a wipe";
            break;
        case PathType::Support:
        case PathType::SupportInterface:
            what = "the support";
            break;
        default:
            break;
    }
    std::string text = output_path.empty() ? "Error: nothing was sliced: "
                                           : "Error: the G-code was not saved to '" + output_path + "': ";
    // A NaN z stands for the first layer.
    text += what + " ('" + path_type_name(off.path_type) + "') reaches beyond the bed, to X " + mm(off.x_mm) +
            " Y " + mm(off.y_mm) + (std::isnan(off.z_mm) ? " on the first layer" : " at Z " + mm(off.z_mm)) +
            "; the bed ";
    const WrittenBedArea& bed = off.bed;
    // A round bed with equal halves is described as a circle, with unequal halves as an ellipse,
    // and any other bed by its X and Y ranges: centre 0 and half 100 span X -100 to 100.
    if (bed.round && bed.half_x_mm == bed.half_y_mm) {
        text += "is a circle of diameter " + mm(2 * bed.half_x_mm) + " mm around X " + mm(bed.centre_x_mm) +
                " Y " + mm(bed.centre_y_mm);
    } else if (bed.round) {
        text += "is an ellipse " + mm(2 * bed.half_x_mm) + " mm across X and " + mm(2 * bed.half_y_mm) +
                " mm across Y around X " + mm(bed.centre_x_mm) + " Y " + mm(bed.centre_y_mm);
    } else {
        text += "spans X " + mm(bed.centre_x_mm - bed.half_x_mm) + " to " +
                mm(bed.centre_x_mm + bed.half_x_mm) + ", Y " + mm(bed.centre_y_mm - bed.half_y_mm) + " to " +
                mm(bed.centre_y_mm + bed.half_y_mm) + " mm";
    }
    return text + ". Move the models inward or make the skirt, brim, raft or prime pillar smaller.";
}

GcodeWriteResult write_gcode(const GcodeJob& job) {
    // A fresh writer per call, so no state carries over between writes.
    GcodeFileWriter writer(job);
    return writer.run();
}

std::string program_build_stamp() {
    // The compiler's __DATE__ and __TIME__ for this file's build, joined by a comma, for the
    // header's Built line.
    return std::string(__DATE__) + ", " + __TIME__;
}
