// Texts and decisions of the settings snapshot's refresh that need no window: the "Actual Speeds" table,
// whether the bed must be packed again, and the words for a printer's material name that names no material.
#pragma once

#include <string>

#include "profiles/printer_profile.h"
#include "profiles/slice_settings.h"

// The "Actual Speeds" table: for the top, perimeter, loop, solid and sparse rows the speed blended between
// the printer's high and low speed by the quality fraction q (high x (1 - q) + low x q) and the flow at
// the layer thickness, as a range up to the maximum thickness when adaptive layers are on.
std::string actual_speeds_text(const PrinterProfile& printer, const SliceSettings& settings,
                               float infill_width_mm, float quality_fraction);

// The bed figures the packing depends on.
struct PackingFigures {
    float bed_x = 0, bed_y = 0;
    bool round_bed = false;
    float head_radius = 0;  // the printer's clearance radius in sequential order, else 0
    bool sequential = false;
    bool diagonal = false;
    int pillar_mode = 0;
    float brim_extent = 0;  // brim gap + brim width when there is a brim
    float inflate_support = 0;
    float inflate_raft = 0;

    bool operator==(const PackingFigures&) const = default;
};

// The figures of a snapshot and printer with the sequential and diagonal choices.
PackingFigures packing_figures(const PrinterProfile& printer, const SliceSettings& settings, int pillar_mode,
                               bool sequential, bool diagonal);

// The words for an extruder of `printer` whose material name names no material profile, as the refusal
// of an unattended run and the window both begin them: "Printer 'P' ('<file>'): ext_2_mat_name 'PLX': no
// material profile has this name" (the file part only when `file` is not empty; control bytes shown).
std::string unknown_material_text(const PrinterProfile& printer, const std::string& file,
                                  const PrinterProfile::MaterialStandIn& stand_in);
