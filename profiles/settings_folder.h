// The settings folder: profiles live as INI files, one file per profile in one folder per kind.
//
//   <settings folder>/_printers/<name>.ini   _materials/   _styles/   _supports/
//   <settings folder>/_printers.ini  _materials.ini  _styles.ini  _supports.ini   (older combined layout)
//
// This module fills the profile lists (profiles/profile_lists.h) from such a folder, saves them back
// (writing only the files whose content changed, each through a temporary file so that a failed save never
// leaves a profile file truncated) and converts the older combined files into the folder layout. The INI
// section text itself is parsed and written by the record types. Profiles whose display name begins with
// "@>> " (imported from a G-code or project file) are never written. Main thread only.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "profiles/profile_lists.h"

// Profile kinds as `load_profiles` numbers them.
enum ProfileKind : int {
    kCombinedProfileFiles = 0,  // the four old combined files of a folder
    kPrinterProfiles = 1,
    kMaterialProfiles = 2,
    kStyleProfiles = 3,
    kSupportProfiles = 4,
};

// The kind number of a profile record type.
template <class Profile>
constexpr int profile_kind_number() {
    if constexpr (std::is_same_v<Profile, PrinterProfile>) return kPrinterProfiles;
    if constexpr (std::is_same_v<Profile, MaterialProfile>) return kMaterialProfiles;
    if constexpr (std::is_same_v<Profile, StyleProfile>) return kStyleProfiles;
    return kSupportProfiles;
}

// "Printer", "Material", "Style" or "Support" (untranslated); empty for any other kind.
constexpr std::string_view profile_kind_text(int kind) {
    switch (kind) {
        case kPrinterProfiles:
            return "Printer";
        case kMaterialProfiles:
            return "Material";
        case kStyleProfiles:
            return "Style";
        case kSupportProfiles:
            return "Support";
        default:
            return {};
    }
}

// Display-name prefix of profiles imported from a G-code or project file.
constexpr std::string_view kImportedProfilePrefix = "@>> ";

// True when the profile of this display name was imported and must never be written to the folder.
bool is_imported_profile_name(std::string_view display_name);

// Profile files. A profile is stored in its kind folder under a file name made from its display name
// (`profile_file_stem`): the name trimmed at both ends, "/" and "\" turned into "-", cut to at most
// `kMostProfileStemBytes` bytes (at a character boundary). Names that give the same stem ("a/b" and "a-b",
// two long names that agree in their first 240 bytes) are told apart by a number: the first profile takes
// "<stem>.ini", the others "<stem>(1).ini", "<stem>(2).ini" and so on, whichever holds that profile already
// or is free. Every file holds its profile's name in its section header, so the number is never needed to
// find a profile again. `profile_file_for` is the one place that decides which file holds which profile.
constexpr std::size_t kMostProfileStemBytes = 240;

// The file-name stem of a profile's display name (see above); never holds "/" or "\".
std::string profile_file_stem(std::string_view display_name);

// The file name (no folder) in `kind_folder` that holds, or is to hold, the profile named `display_name`:
// of the candidates "<stem>.ini", "<stem>(1).ini", ... (the stem's case ignored) the first whose first
// section header names this profile (trimmed, case ignored), else the first that does not exist. Names in
// `taken` (files claimed by other profiles of the same save) are skipped.
std::string profile_file_for(const std::string& kind_folder, std::string_view display_name,
                             const std::set<std::string>& taken = {});

// The name of the first section header of an INI file (trimmed); empty when it has none or cannot be read.
std::string first_profile_name_in_file(const std::string& path);

// Why a display name cannot be saved as it is: empty when it can. A name with a line break cannot be
// written into a section header.
std::string unsaveable_name_reason(std::string_view display_name);

// Every entry of a folder ("./", "../" and sub-folders end in "/"), sorted in byte order without
// duplicates; empty when the folder cannot be listed.
std::vector<std::string> list_folder_sorted(const std::string& folder);

// Empties `profiles` and fills it with the profiles of one INI file in file order (display names still
// as loaded, the section names set from the headers). True when the list stays empty, also when the file
// cannot be opened.
bool read_profile_file(const std::string& path, std::vector<PrinterProfile>& profiles);
bool read_profile_file(const std::string& path, std::vector<MaterialProfile>& profiles);
bool read_profile_file(const std::string& path, std::vector<StyleProfile>& profiles);
bool read_profile_file(const std::string& path, std::vector<SupportProfile>& profiles);

// Adds to the lists every profile of one kind folder (`kind` 1..4: every "*.ini" file of `folder`, the
// extension in any case; other files are left alone) or of the four combined files in `folder` (kind 0); each
// record is named by its section header and replaces a profile of the same name. Returns the number of
// records stored. Unreadable folders and files add nothing. The user is told (through the user interface)
// when a profile of this call replaces another one of the same name read by this call (two files or sections
// naming one profile), and when a name read from a file marks imported settings ("@>> "), so that the profile
// would never be saved again.
int load_profiles(const std::string& folder, int kind);

// Writes every profile that is not imported and whose file is missing or differs into
// settings_folder/_printers/ (and _materials/, _styles/, _supports/), creating the kind folders; each
// profile goes to the file that `profile_file_for` gives it, so two profiles never share a file. Each
// failed file is reported through the user interface ("Error: failed to save '<name>.ini'. ...", through
// `tr`); the old file stays whole and the other files are still written. A profile whose name cannot be
// saved (`unsaveable_name_reason`) is reported and not written. False when any profile was not saved.
bool save_profiles(const std::string& settings_folder);

// ---- The file of each profile ----
// The settings folder remembers the file each profile was last read from or written to (by kind and name,
// case ignored). `save_profiles` writes a profile back into that file while it is in the kind folder and
// still names the profile, whatever the file is called ("foo.ini" holding "[bar]"), so that a profile never
// ends up in two files; the commands that rename and delete profiles act on it too.

// The kind folder of `settings_folder` (kind 1..4), without a trailing "/"; empty for another kind.
std::string kind_folder_path(const std::string& settings_folder, int kind);

// The file in the kind folder that holds the profile named `display_name`: the remembered file when it
// still names the profile, else the file `profile_file_for` finds naming it; empty when no file holds it
// (never saved, or imported).
std::string profile_file_path(const std::string& settings_folder, int kind, std::string_view display_name);

// The file a profile renamed to `new_name` goes to: its old file `old_path` when that file name also fits
// the new name (the same stem, or a numbered form of it), else the file `profile_file_for` gives the new
// name (never the old file).
std::string renamed_profile_file(const std::string& settings_folder, int kind, std::string_view new_name,
                                 const std::string& old_path);

// Forgets the file of a profile (deleted or renamed).
void forget_profile_file(int kind, std::string_view display_name);

// Writes one profile into `path` now, through a temporary file, creating the folder; the file is then the
// profile's remembered file. A failure is reported as `save_profiles` reports it, and the old file stays
// whole.
bool save_profile_file(const std::string& path, PrinterProfile& record);
bool save_profile_file(const std::string& path, MaterialProfile& record);
bool save_profile_file(const std::string& path, StyleProfile& record);
bool save_profile_file(const std::string& path, SupportProfile& record);

// When the combined files of `settings_folder` hold any profile: loads them, saves them into the folder
// layout, renames each combined file to its first free "(N)" name and tells the user. When the save fails
// the combined files are left in place (so no profile is lost) and nothing more is said. Returns true when
// profiles were found.
bool migrate_old_profiles(const std::string& settings_folder);
