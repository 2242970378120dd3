// The profile lists as the menus show them, and the profile commands, without windows: the items of the
// profile choices and linked-profile lists, the sort of the four lists, the printer's remembered profiles,
// Copy, Rename and Delete of the current profile of a kind, and the merge of a reference settings folder.
//
// Every question goes through platform/user_interface.h. The commands keep the lists and the settings
// folder in step: a command that changes the lists saves them (`save_profiles`), and one that fails leaves
// the lists and the files as they were. MainUI fills the widgets from these results. Main thread only.
#pragma once

#include <string>
#include <vector>

class SettingsLock;

// The texts of one kind's list widgets, one entry per profile in list order.
struct ProfileListItems {
    std::vector<std::string> panel;   // the settings panel's name choice ("Printer Name", ...)
    std::vector<std::string> quick;   // the main window's quick-select choice (printers, styles, supports)
    std::vector<std::string> linked;  // the printer's linked-profile list (materials, styles, supports)
    std::vector<bool> linked_ticks;   // linked to the current printer
    int current = -1;                 // the current profile, -1 for an empty list
};

struct ProfileMenuItems {
    ProfileListItems printers, materials, styles, supports;
    std::vector<std::string> extruder_materials;  // the four "Extruder N Material" choices: bare names
};

// The items of every profile list widget. Brings each current index into its list's range first (0 when
// outside). Names are padded with blanks so that the columns of the profile dates line up, link marks
// ("@+ ") and the extruders a material is loaded in ("Ext1,2 -") come first; imported profiles keep their
// "@>> " mark, which the linked lists show as the bytes 0xBB 0x20.
ProfileMenuItems profile_menu_items();

// Sorts the four lists by display name, case ignored, keeping each kind's current profile current.
void sort_profile_lists();

// Makes the current printer's remembered style, support and material current where they still exist;
// otherwise the printer remembers the current one.
void resolve_linked_profiles();

// What a command did, for the windows that must follow.
struct ProfileCommandResult {
    bool changed = false;       // the lists changed (and were saved)
    bool ext_map_hint = false;  // a deleted material was loaded in a printer's extruder
};

// Copy: a copy of the current profile of `kind` (1..4) under a name the user gives, which becomes current.
// Needs the password when the lock is set; refused names are reported and change nothing. The copy's file
// is written first: when that fails, nothing changes.
ProfileCommandResult copy_current_profile(int kind, const std::string& settings_folder,
                                          const SettingsLock& lock);

// Rename: the current profile of `kind` takes a new name, and the references to it in other profiles
// follow. The file under the new name is written first; only then the old file is removed (when it is
// another file). A failed write changes nothing.
ProfileCommandResult rename_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock);

// Delete: after a Yes, removes the current profile of `kind` and its file (the only profile of a kind is
// replaced by a default record). The file is removed first; when it cannot be, nothing changes.
ProfileCommandResult delete_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock);

// Adds the profiles of a reference settings folder (its `_materials`, `_printers`, `_styles` and
// `_supports`) to the lists, replacing profiles of the same name; when any was read, sorts and saves the
// lists into `settings_folder`. Returns the number of profiles read.
int restore_reference_settings(const std::string& reference_folder, const std::string& settings_folder);

// The folder the user chooses for "Choose and Restore Reference Settings" (starting in `settings_folder`),
// normalised; empty when the chooser was cancelled.
std::string choose_reference_folder(const std::string& settings_folder);
