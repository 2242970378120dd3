/*
 * Builds three texts and figures for the settings snapshot's refresh. The speed table blends each
 * row's speed between the printer's high and low values by the quality fraction, then derives the
 * volumetric flow from width and layer thickness. The packing figures gather every bed and setting
 * value that placement depends on, so two snapshots can be compared with ==. The material message
 * names the printer, its file and the extruder's unmatched material name.
 */
#include "app/snapshot_texts.h"

#include "printjob/gcode_format.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"

namespace {

// q = 0 gives high and q = 1 gives low; e.g. low 20, high 60, q 0.25 gives 60 x 0.75 + 20 x 0.25 =
// 50.
float blend(float low, float high, float q) {
    return high * (1 - q) + low * q;
}

}  // namespace

// The numbers use full stops whatever the process locale.
std::string actual_speeds_text(const PrinterProfile& p, const SliceSettings& s, float infill_width_mm,
                               float q) {
    const float t = s.layer_thickness_mm;
    const float ew = s.extrusion_width;
    const float top = blend(p.lo_speed_top_mm_per_s, p.hi_speed_top_mm_per_s, q);
    const float perim = blend(p.lo_speed_perim_mm_per_s, p.hi_speed_perim_mm_per_s, q);
    const float loops = blend(p.lo_speed_loops_mm_per_s, p.hi_speed_loops_mm_per_s, q);
    const float solid = blend(p.lo_speed_solid_mm_per_s, p.hi_speed_solid_mm_per_s, q);
    const float sparse = blend(p.lo_speed_sparse_mm_per_s, p.hi_speed_sparse_mm_per_s, q);
    // Flow in mm^3/s is speed x width x thickness, e.g. 40 x 0.4 x 0.2 = 3.2; the sparse row uses
    // the infill width in place of the extrusion width.
    const double flows[5] = {top * ew * t, perim * ew * t, loops * ew * t, solid * ew * t,
                             sparse * infill_width_mm * t};
    const float max_t = s.max_layer_thickness_mm;
    // A zero, negative or maximal thickness takes the single-value table below. Otherwise the flow
    // scales linearly up to the maximum: t 0.1 and max 0.3 give k = 3, so 3.2 becomes the range
    // 3.2-9.6.
    if (t > 0 && t < max_t) {
        const double k = max_t / t;
        return format_to_string(
            tr_label_format("TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f-%1.1f\nPerim:   %1.2f,  "
                            "%1.1f-%1.1f\nLoops:   %1.2f,  "
                            "%1.1f-%1.1f\nSolid:   %1.2f,  %1.1f-%1.1f\nSparse:  %1.2f,  %1.1f-%1.1f"),
            top, flows[0], flows[0] * k, perim, flows[1], flows[1] * k, loops, flows[2], flows[2] * k, solid,
            flows[3], flows[3] * k, sparse, flows[4], flows[4] * k);
    }
    return format_to_string(
        tr_label_format("TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f\nPerim:   %1.2f,  "
                        "%1.1f\nLoops:   %1.2f,  %1.1f\nSolid:  "
                        " %1.2f,  %1.1f\nSparse:  %1.2f,  %1.1f"),
        top, flows[0], perim, flows[1], loops, flows[2], solid, flows[3], sparse, flows[4]);
}

PackingFigures packing_figures(const PrinterProfile& printer, const SliceSettings& settings, int pillar_mode,
                               bool sequential, bool diagonal) {
    PackingFigures f;
    f.bed_x = printer.bed_size_x_mm;
    f.bed_y = printer.bed_size_y_mm;
    f.round_bed = printer.round_bed;
    f.sequential = sequential;
    // Diagonal packing counts only in sequential order, so a stored diagonal choice alone does not
    // change the figures.
    f.diagonal = sequential && diagonal;
    f.head_radius = sequential ? printer.ext_radius : 0.0f;
    f.pillar_mode = pillar_mode;
    // A brim gap without a brim width adds nothing.
    f.brim_extent = settings.brim_mm > 0 ? settings.brim_gap_mm + settings.brim_mm : 0.0f;
    f.inflate_support = settings.inflate_support_mm;
    f.inflate_raft = settings.inflate_raft_mm;
    return f;
}

std::string unknown_material_text(const PrinterProfile& printer, const std::string& file,
                                  const PrinterProfile::MaterialStandIn& stand_in) {
    std::string text = "Printer '" + visible_control_bytes(printer.display_name) + "'";
    if (!file.empty()) text += " ('" + file + "')";
    // Extruders are numbered from 0 here but from 1 in the key, so extruder 1 reads
    // ext_2_mat_name.
    return text + ": ext_" + std::to_string(stand_in.extruder + 1) + "_mat_name '" +
           visible_control_bytes(stand_in.written) + "': no material profile has this name";
}
