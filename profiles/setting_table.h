// The table that defines the settings of one profile kind.
//
// Every setting of a profile record is one `SettingRow`: its INI key, how it is typed and stored, the
// record member that holds it, its default, its clamp bounds, the range a printer can take and what a slice
// asks of it beyond that range (a size above zero, a printing temperature). The rows of a
// kind, in INI write order, drive the record's default constructor, its INI writer and reader, the bounds
// part of its clamp and the settings comment blocks, so that no setting is described twice. Each record type
// exposes its rows as `Record::settings_table()`.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// How a setting is kept in the record and written as INI text.
enum class SettingType : std::uint8_t {
    integer,           // int (32-bit), decimal with "-" for negatives
    unsigned_integer,  // std::uint32_t, decimal
    flag,              // bool, written "0" or "1", read as a number (non-zero is true)
    real,              // float, written like printf "%g" of the value widened to double
    text,              // std::string, written and read verbatim
    hex_text,          // std::string kept hex-encoded ("NULL" when empty), written and read verbatim
    plain_text_as_hex  // std::string kept plain, written hex-encoded and decoded when read
};

// The member that holds a setting: one of the five value types of the records.
template <class Profile>
using SettingMember = std::variant<int Profile::*, std::uint32_t Profile::*, bool Profile::*,
                                   float Profile::*, std::string Profile::*>;

// Clamp bounds of a numeric setting; infinite bounds mean "no bound on this side".
struct SettingBounds {
    double min_value = -std::numeric_limits<double>::infinity();
    double max_value = std::numeric_limits<double>::infinity();

    bool has_any() const {
        return min_value != -std::numeric_limits<double>::infinity() ||
               max_value != std::numeric_limits<double>::infinity();
    }
};

constexpr SettingBounds unbounded() {
    return {};
}
constexpr SettingBounds at_least(double min_value) {
    return {min_value, std::numeric_limits<double>::infinity()};
}
constexpr SettingBounds at_most(double max_value) {
    return {-std::numeric_limits<double>::infinity(), max_value};
}
constexpr SettingBounds between(double min_value, double max_value) {
    return {min_value, max_value};
}
// The range of values that a printer can take, for a setting that reaches the G-code or the motion: a
// value outside it is no setting any machine has (a temperature of 10^20 C, a lift of a kilometre), and
// slicing with it is refused rather than clamped, so that the user sees the mistake in the file.
constexpr SettingBounds printer_takes(double min_value, double max_value) {
    return {min_value, max_value};
}

// What printers can take, the outer limits of `printer_takes` ranges; generous, so that no real machine is
// refused, and far inside what would make the G-code meaningless.
inline constexpr double kMachineLength_mm = 10000;      // beds, offsets, path lengths: 10 m
inline constexpr double kMachineLift_mm = 1000;         // Z lifts, settling, Z offsets, destring lengths
inline constexpr double kMachineWidth_mm = 100;         // nozzles, extrusion widths, layers, filament, gaps
inline constexpr double kMachinePercent = 1000;         // percent-coded widths: down to -1000 %
inline constexpr double kMachineSpeed_mm_per_s = 5000;  // any head, Z or filament speed: 5 m/s
inline constexpr double kMachineAcceleration_mm_per_s2 = 1e6;
inline constexpr double kMachineStepsPerMm = 1e6;
inline constexpr double kMachineGain = 100;              // extrusion gains and flow factors
inline constexpr double kMachineHeatTime_s_per_C2 = 10;  // warm-up time per squared degree
inline constexpr double kMachineNozzle_C = 600;          // nozzle temperatures
inline constexpr double kMachineBed_C = 300;             // bed and chamber temperatures
inline constexpr double kMachineFlow_mm3_per_s = 10000;
inline constexpr double kMachineLayerTime_s = 3600;  // minimum layer time, either sign
inline constexpr double kMachineVolume_mm3 = 1e6;    // purge volume: a litre
// The lowest temperature a nozzle prints at: no filament flows below it, and a lower value in a material is
// a mistake (a 0 meant as "off", a Fahrenheit or Kelvin slip), never a setting to print with.
inline constexpr double kLeastPrintingTemperature_C = 100;

// What a slice asks of a setting beyond the range a printer takes. A value that falls short of it is
// refused before slicing, as a value beyond that range is, rather than clamped into a range that prints
// nonsense (a bed of 10 mm, a head crawling at 0.1 mm/s, a nozzle at 10 C).
enum class SettingDemand : std::uint8_t {
    none,
    above_zero,            // a size, diameter or speed: nothing is printed with 0 or less
    nonzero_length,        // a percent-coded length (negative: percent of the extrusion width): 0 is nothing
    printing_temperature,  // a nozzle temperature of an extruder that prints: kLeastPrintingTemperature_C
                           // or more
};

// One setting of profile kind `Profile`.
template <class Profile>
struct SettingRow {
    const char* key;  // INI key, also the comment-block key
    SettingType type;
    SettingMember<Profile> member;  // the record member holding the value
    double default_number;          // default of numeric settings
    const char* default_text;       // default of texts; hex texts give it decoded ("" is kept as
                                    // "NULL"), and a null pointer keeps a hex text as an empty string
    SettingBounds bounds;           // applied by the kind's clamp before its own steps
    SettingBounds machine{};        // what a printer can take; slicing refuses a value outside it
    SettingDemand demand = SettingDemand::none;  // what a slice asks beyond `machine`; refused likewise
    std::int8_t extruder = -1;  // the extruder (0..3) a per-extruder setting belongs to: its demand holds
                                // only while that extruder prints; -1 for the others
};

template <class Profile>
using SettingTable = std::span<const SettingRow<Profile>>;

// Row builders: the row type follows from the member type (texts say which kind of text they are).
template <class Profile>
constexpr SettingRow<Profile> int_setting(const char* key, int Profile::*member, int default_value,
                                          SettingBounds bounds = unbounded(),
                                          SettingBounds machine = unbounded()) {
    return {key, SettingType::integer, member, static_cast<double>(default_value), nullptr, bounds, machine};
}
template <class Profile>
constexpr SettingRow<Profile> unsigned_setting(const char* key, std::uint32_t Profile::*member,
                                               std::uint32_t default_value) {
    return {key, SettingType::unsigned_integer, member, static_cast<double>(default_value), nullptr, {}, {}};
}
template <class Profile>
constexpr SettingRow<Profile> flag_setting(const char* key, bool Profile::*member, bool default_value) {
    return {key, SettingType::flag, member, default_value ? 1.0 : 0.0, nullptr, {}, {}};
}
template <class Profile>
constexpr SettingRow<Profile> float_setting(const char* key, float Profile::*member, double default_value,
                                            SettingBounds bounds = unbounded(),
                                            SettingBounds machine = unbounded()) {
    return {key, SettingType::real, member, default_value, nullptr, bounds, machine};
}
template <class Profile>
constexpr SettingRow<Profile> text_setting(const char* key, std::string Profile::*member,
                                           const char* default_text, SettingType type = SettingType::text) {
    return {key, type, member, 0.0, default_text, {}, {}};
}

// A row with a demand: `above_zero(float_setting(...))`, `of_extruder(1, above_zero(...))`.
template <class Profile>
constexpr SettingRow<Profile> above_zero(SettingRow<Profile> row) {
    row.demand = SettingDemand::above_zero;
    return row;
}
template <class Profile>
constexpr SettingRow<Profile> nonzero_length(SettingRow<Profile> row) {
    row.demand = SettingDemand::nonzero_length;
    return row;
}
template <class Profile>
constexpr SettingRow<Profile> printing_temperature(SettingRow<Profile> row) {
    row.demand = SettingDemand::printing_temperature;
    return row;
}
template <class Profile>
constexpr SettingRow<Profile> of_extruder(int extruder, SettingRow<Profile> row) {
    row.extruder = static_cast<std::int8_t>(extruder);
    return row;
}

// ASCII case-insensitive equality of two keys (keys are ASCII; other bytes must match exactly).
bool setting_keys_equal(std::string_view a, std::string_view b);

// The row whose key equals `key` ignoring case, or null.
template <class Profile>
const SettingRow<Profile>* find_setting_row(SettingTable<Profile> table, std::string_view key) {
    for (const SettingRow<Profile>& row : table) {
        if (setting_keys_equal(row.key, key)) return &row;
    }
    return nullptr;
}
