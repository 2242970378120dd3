// The per-extruder fields of `PrinterProfile` as arrays indexed by extruder (0 = extruder 1), for code
// that treats the four extruders alike.
#pragma once

#include <array>
#include <string>

#include "profiles/printer_profile.h"

namespace printer_extruder_fields {

using TextField = std::string PrinterProfile::*;
using NumberField = float PrinterProfile::*;

// Member pointers to the four material-name strings: `profile.*kMaterialNames[e]` reads or writes
// extruder e's name, so one loop over 0..3 stands in for four named fields.
constexpr std::array<TextField, 4> kMaterialNames = {
    &PrinterProfile::ext_1_mat_name, &PrinterProfile::ext_2_mat_name, &PrinterProfile::ext_3_mat_name,
    &PrinterProfile::ext_4_mat_name};
// Gain factors by extruder; every array here follows the same index rule, 0 = extruder 1.
constexpr std::array<NumberField, 4> kGains = {&PrinterProfile::ext_gain_1, &PrinterProfile::ext_gain_2,
                                               &PrinterProfile::ext_gain_3, &PrinterProfile::ext_gain_4};
// Diameter, nozzle length and drive length are read side by side, index by index, when all three
// must be positive for an extruder to count as set up for preload.
constexpr std::array<NumberField, 4> kNozzleDiameters_mm = {
    &PrinterProfile::nozzle_dia_1, &PrinterProfile::nozzle_dia_2, &PrinterProfile::nozzle_dia_3,
    &PrinterProfile::nozzle_dia_4};
constexpr std::array<NumberField, 4> kNozzleLengths_mm = {
    &PrinterProfile::nozzle_len_1, &PrinterProfile::nozzle_len_2, &PrinterProfile::nozzle_len_3,
    &PrinterProfile::nozzle_len_4};
constexpr std::array<NumberField, 4> kDriveLengths_mm = {
    &PrinterProfile::drive_len_1, &PrinterProfile::drive_len_2, &PrinterProfile::drive_len_3,
    &PrinterProfile::drive_len_4};

}  // namespace printer_extruder_fields
