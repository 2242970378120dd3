// Settings comment blocks: the printer, the materials of the used extruders, the style and the support
// profile written into G-code and project files as comment lines, and read back from such a file.
//
// Each block is framed by a title (";\r\n; *** Printer Settings ***\r\n;\r\n", "*** Material Settings for
// Extruder N ***", "*** Style Settings ***", "*** Support Settings ***") and made of setting comment lines
// (profiles/hex_text.h): the display name under the kind's name key, `profile_date`, then the settings.
// Hex-kept texts are followed by their readable view. The reader gives every name it brings in the prefix
// "@>> " + the file name up to and including the dot of its extension, so that imported profiles are
// never mistaken for, nor saved over, the user's own.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

// Writes one kind's block (the lines after its title).
void write_gcode_block(const PrinterProfile& printer, std::FILE* file);
void write_gcode_block(const MaterialProfile& material, std::FILE* file);
void write_gcode_block(const StyleProfile& style, std::FILE* file);
void write_gcode_block(const SupportProfile& support, std::FILE* file);

// Writes the printer block, one material block for each extruder 1 .. `num_extruders` (at most 4, and no
// more than `materials` holds), the style block and the support block. False (nothing written) when
// `file` is null.
bool write_settings_blocks(std::FILE* file, const PrinterProfile& printer,
                           std::span<const MaterialProfile> materials, const StyleProfile& style,
                           const SupportProfile& support);

// Resets the records (empties `materials`), then reads the settings blocks in the first 256 KiB of the
// file into them: one material per material block, in file order; every display name and the printer's
// four extruder material names get the "@>> <file name>." prefix (and are cut to `kMaxProfileNameBytes`,
// profiles/text_helpers.h). True only when each of the four kinds
// received at least one recognised key; false when the file does not open.
bool import_settings_from_file(const std::string& path, PrinterProfile& printer,
                               std::vector<MaterialProfile>& materials, StyleProfile& style,
                               SupportProfile& support);
