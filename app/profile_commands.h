// The profile commands without windows: Copy, Rename and Delete of the current profile of a kind, and the
// merge of a reference settings folder. (The item texts of the profile menus, the sort of the lists and the
// printer's remembered profiles are app/profile_menus.h's.)
//
// Every question goes through platform/user_interface.h. The commands keep the lists and the settings
// folder in step: a command that changes the lists saves them (`save_profiles`), and one that fails leaves
// the lists and the files as they were. MainUI fills the widgets from these results. Main thread only.
#pragma once

#include <string>
#include <vector>

class SettingsLock;

// What a command did, for the windows that must follow.
struct ProfileCommandResult {
    bool changed = false;       // the lists changed (and were saved)
    bool ext_map_hint = false;  // a deleted material was loaded in a printer's extruder
};

// Copy: a copy of the current profile of `kind` (1..4) under a name the user gives, which becomes current.
// Needs the password when the lock is set (a wrong one is said, "Wrong password", and changes nothing, as
// for Rename and Delete); refused names are reported and change nothing. The copy's file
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
