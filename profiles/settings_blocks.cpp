/*
 * Writes the four kinds of profile as blocks of comment lines into an open file, and reads such
 * blocks back into records. Writing puts a title line before each block, then the profile's name
 * and date, then one comment per setting; the printer block follows its own key list, while
 * material, style and support follow their table order. Import resets every record, walks the
 * file's setting comment lines, lets each title choose which record the following "key = value"
 * lines go to, and prefixes every imported name with the file's name. Titles must come before
 * their settings, and each material title opens a new material record.
 */
#include "profiles/settings_blocks.h"

#include <algorithm>
#include <cassert>
#include <sstream>
#include <string_view>

#include "platform/regular_file.h"
#include "profiles/hex_text.h"
#include "profiles/profile_ini.h"
#include "profiles/text_helpers.h"

namespace {

// Title of the readable view that follows a setting kept as hex text.
constexpr const char* kDecodedTitle = "Decoded";
constexpr std::string_view kPrinterTitle = "*** Printer Settings ***";
constexpr std::string_view kMaterialTitle = "*** Material Settings for Extruder";
constexpr std::string_view kStyleTitle = "*** Style Settings ***";
constexpr std::string_view kSupportTitle = "*** Support Settings ***";
// Import stops at this title, so nothing after it is read as a profile setting.
constexpr std::string_view kUsedSettingsTitle = "*** Actual Slicing Settings As Used ***";
// The limit handed to read_text_file: 0x40000 bytes, that is 256 KiB.
constexpr std::size_t kReadLimitBytes = 0x40000;

// The printer block differs from the INI order: the look of the program (colours, last used profiles) is
// left out and the templates come first.
// clang-format off
constexpr const char* kPrinterBlockKeys[] = {
    "bed_STL_filename", "extension", "cost_per_hour",
    "g_code_prefix", "g_code_preheat", "g_code_warm", "g_code_same_warm", "g_code_same_cool", "g_code_cool",
    "g_code_N_layers", "g_code_postfix", "g_code_pause", "post_process", "printer_ID_string",
    "every_N_layers", "num_extruders", "firmware_type", "add_comments", "g4p_uses_seconds", "fan_on", "fan_off",
    "fan_pwm", "add_m101_g10", "z_speed_mm_per_s", "z_settle_mm", "bed_size_x_mm", "bed_size_y_mm",
    "bed_size_z_mm", "ext_radius", "bed_offset_x_mm", "bed_offset_y_mm", "bed_offset_z_mm", "bed_roughness_mm",
    "round_bed", "travel_speed_mm_per_s", "rim_speed_mm_per_s", "first_layer_speed_mm_per_s",
    "dmax_per_layer_mm_per_s", "xy_accel_mm_per_s_per_s", "xy_steps_per_mm", "lo_speed_top_mm_per_s",
    "lo_speed_perim_mm_per_s", "lo_speed_loops_mm_per_s", "lo_speed_solid_mm_per_s", "lo_speed_sparse_mm_per_s",
    "hi_speed_top_mm_per_s", "hi_speed_perim_mm_per_s", "hi_speed_loops_mm_per_s", "hi_speed_solid_mm_per_s",
    "hi_speed_sparse_mm_per_s", "top_raft_speed_mm_per_s", "bottom_raft_speed_mm_per_s",
    "ext_gain_1", "ext_1_mat_name", "ext_axis_1",
    "ext_gain_2", "ext_2_mat_name", "ext_axis_2", "ext_Xoff_2", "ext_Yoff_2",
    "ext_gain_3", "ext_3_mat_name", "ext_axis_3", "ext_Xoff_3", "ext_Yoff_3",
    "ext_gain_4", "ext_4_mat_name", "ext_axis_4", "ext_Xoff_4", "ext_Yoff_4",
    "heat_time_coef_1", "nozzle_dia_1", "nozzle_len_1", "drive_len_1",
    "heat_time_coef_2", "nozzle_dia_2", "nozzle_len_2", "drive_len_2",
    "heat_time_coef_3", "nozzle_dia_3", "nozzle_len_3", "drive_len_3",
    "heat_time_coef_4", "nozzle_dia_4", "nozzle_len_4", "drive_len_4",
    "model_ext", "support_ext", "support_body_ext", "raft_ext", "ext_order_optimize",
    "solid_loop_overlap_fraction", "min_seg_len_mm", "z_step_mm", "max_nodes_per_s",
};
// clang-format on

void write_block_title(std::FILE* file, const std::string& title) {
    // The title sits between two lines holding only the comment sign, and every line ends in CR
    // LF.
    std::fprintf(file, ";\r\n; %s\r\n;\r\n", title.c_str());
}

// One setting as comment lines; texts kept as hex are followed by their readable view.
template <class Profile>
void write_row(std::FILE* file, const Profile& profile, const SettingRow<Profile>& row) {
    write_setting_comment(file, row.key, setting_value_text(profile, row));
    if (row.type != SettingType::hex_text && row.type != SettingType::plain_text_as_hex) return;
    const std::string& stored = profile.*std::get<std::string Profile::*>(row.member);
    // A hex_text member holds hex, so it is decoded for the view; a plain_text_as_hex member
    // already holds the readable text.
    std::string view = row.type == SettingType::hex_text ? hex_decode_text(stored) : stored;
    write_decoded_comment(file, kDecodedTitle, view);
}

template <class Profile>
void write_block_head(std::FILE* file, const Profile& profile) {
    // The name goes under the kind's own key, so import can set it through set_by_key_or_name like
    // any other setting.
    write_setting_comment(file, Profile::kNameKey, profile.display_name);
    write_setting_comment(file, "profile_date", profile.profile_date);
}

// Blocks of the kinds whose block order is their INI order.
template <class Profile>
void write_table_block(const Profile& profile, std::FILE* file) {
    // A null file writes nothing.
    if (file == nullptr) return;
    write_block_head(file, profile);
    for (const SettingRow<Profile>& row : Profile::settings_table()) write_row(file, profile, row);
}

// substr stops at the end of the text, so a text shorter than the prefix never matches.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "@>> " + the file name cut after the dot of its extension (a dot appended when it has none).
std::string imported_name_prefix(const std::string& path) {
    // When file_extension_text gives the extension with its dot (".gcode" for "cube.gcode"), 10 -
    // 6 + 1 keeps "cube.", and the prefix becomes "@>> cube.".
    const std::string name = file_name_part(path);
    const std::string extension = file_extension_text(name);
    if (extension.empty()) return "@>> " + name + ".";
    return "@>> " + name.substr(0, name.size() - extension.size() + 1);
}

// The record that receives the settings after the latest title; none until a title is seen.
enum class BlockState { none, printer, material, style, support };

}  // namespace

// Rows are looked up by case-insensitive key in kPrinterBlockKeys order. A key with no row trips
// the assert in debug builds and is skipped otherwise.
void write_gcode_block(const PrinterProfile& printer, std::FILE* file) {
    if (file == nullptr) return;
    write_block_head(file, printer);
    const SettingTable<PrinterProfile> table = PrinterProfile::settings_table();
    for (const char* key : kPrinterBlockKeys) {
        const SettingRow<PrinterProfile>* row = find_setting_row(table, key);
        assert(row != nullptr && "every printer block key is a printer setting");
        if (row != nullptr) write_row(file, printer, *row);
    }
}

void write_gcode_block(const MaterialProfile& material, std::FILE* file) {
    write_table_block(material, file);
}
void write_gcode_block(const StyleProfile& style, std::FILE* file) {
    write_table_block(style, file);
}
void write_gcode_block(const SupportProfile& support, std::FILE* file) {
    write_table_block(support, file);
}

// Returns false only for a null file. The titles written here are the ones import uses to route
// settings.
bool write_settings_blocks(std::FILE* file, const PrinterProfile& printer,
                           std::span<const MaterialProfile> materials, const StyleProfile& style,
                           const SupportProfile& support) {
    if (file == nullptr) return false;
    write_block_title(file, std::string(kPrinterTitle));
    write_gcode_block(printer, file);
    // Example: num_extruders 6 is clamped to 4, and with 2 materials 2 blocks are written;
    // num_extruders 0 still asks for 1 block.
    const std::size_t extruders =
        std::min<std::size_t>(std::clamp(printer.num_extruders, 1, 4), materials.size());
    for (std::size_t i = 0; i < extruders; ++i) {
        // For example "*** Material Settings for Extruder 2 ***". Import matches only the text
        // before the number, so materials come back in file order.
        write_block_title(file, std::string(kMaterialTitle) + " " + std::to_string(i + 1) + " ***");
        write_gcode_block(materials[i], file);
    }
    write_block_title(file, std::string(kStyleTitle));
    write_gcode_block(style, file);
    write_block_title(file, std::string(kSupportTitle));
    write_gcode_block(support, file);
    return true;
}

bool import_settings_from_file(const std::string& path, PrinterProfile& printer,
                               std::vector<MaterialProfile>& materials, StyleProfile& style,
                               SupportProfile& support) {
    // Every record is reset first, so a setting missing from the file keeps its default, and a
    // file that cannot be opened leaves defaults and no materials.
    printer = PrinterProfile();
    style = StyleProfile();
    support = SupportProfile();
    materials.clear();

    // Only a regular file: a named pipe or a device under a project's name is never read.
    std::FILE* file = open_regular_file(path).file.release();
    if (file == nullptr) return false;
    std::stringstream stream;
    read_text_file(file, stream, kReadLimitBytes);
    const std::string text = stream.str();
    const std::vector<std::string> lines = split_string(text, "\n");

    // A kind's bit is set once its record accepts at least one setting, meaning set_by_key_or_name
    // returned non-null.
    enum : unsigned { kPrinterSeen = 1, kMaterialSeen = 2, kStyleSeen = 4, kSupportSeen = 8 };
    unsigned seen = 0;
    BlockState state = BlockState::none;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A hex text is read from its setting line; its decoded view is skipped so the readable
        // copy never overwrites the stored value.
        if (!starts_with(line, kSettingLinePrefix) || starts_with(line, kDecodedViewPrefix)) continue;
        line.remove_prefix(kSettingLinePrefix.size());
        // Fragments under 3 bytes are skipped, such as the bare comment lines around titles.
        if (line.size() < 3) continue;
        if (starts_with(line, kPrinterTitle)) {
            state = BlockState::printer;
            continue;
        }
        // Each material title appends a fresh default record, and the following settings fill it
        // through materials.back().
        if (starts_with(line, kMaterialTitle)) {
            materials.emplace_back();
            state = BlockState::material;
            continue;
        }
        if (starts_with(line, kStyleTitle)) {
            state = BlockState::style;
            continue;
        }
        if (starts_with(line, kSupportTitle)) {
            state = BlockState::support;
            continue;
        }
        if (starts_with(line, kUsedSettingsTitle)) break;
        // Only lines with '=' are treated as settings.
        if (line.find('=') == std::string_view::npos) continue;

        std::string setting(line);
        // Continuation lines are appended without their prefix. i moves past them, so the loop
        // does not read them again.
        while (i + 1 < lines.size() && starts_with(lines[i + 1], kContinuationPrefix)) {
            setting.append(lines[++i], kContinuationPrefix.size());
        }
        const std::size_t equals = setting.find('=');
        const std::string key = trim_text(std::string_view(setting).substr(0, equals));
        const std::string value = trim_text(std::string_view(setting).substr(equals + 1));
        switch (state) {
            // Settings that come before any title are dropped.
            case BlockState::none:
                break;
            case BlockState::printer:
                if (printer.set_by_key_or_name(key, value) != nullptr) seen |= kPrinterSeen;
                break;
            case BlockState::material:
                if (materials.back().set_by_key_or_name(key, value) != nullptr) seen |= kMaterialSeen;
                break;
            case BlockState::style:
                if (style.set_by_key_or_name(key, value) != nullptr) seen |= kStyleSeen;
                break;
            case BlockState::support:
                if (support.set_by_key_or_name(key, value) != nullptr) seen |= kSupportSeen;
                break;
        }
    }

    // The same prefix marks the printer, style, support and material names, and also the extruder
    // material names the printer stores.
    const std::string prefix = imported_name_prefix(path);
    for (std::string* name :
         {&printer.display_name, &printer.ext_1_mat_name, &printer.ext_2_mat_name, &printer.ext_3_mat_name,
          &printer.ext_4_mat_name, &style.display_name, &support.display_name}) {
        // Names are shown in menus and titles: a longer one from the file is cut, alike everywhere.
        *name = cut_utf8_text(prefix + *name, kMaxProfileNameBytes);
    }
    for (MaterialProfile& material : materials)
        material.display_name = cut_utf8_text(prefix + material.display_name, kMaxProfileNameBytes);
    // True only when each of the four kinds accepted at least one setting. On false the records
    // still hold whatever was read, so a file without material blocks returns false with its
    // printer loaded.
    return seen == (kPrinterSeen | kMaterialSeen | kStyleSeen | kSupportSeen);
}
