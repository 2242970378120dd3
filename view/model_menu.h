// The model entry's right-click menu without its popup: the 19 items with their action codes, the
// actions themselves (their questions go through the user interface's text prompt and choice, so tests
// answer them), and the four "All Models" commands of the main menu.
//
// The window's tile pops the table up, runs the chosen code here and then does what the outcome asks:
// apply the controls' consequences (settings snapshot, arrangement, estimates), reload the entry, or show
// the "Extruder Mapping" window. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "printjob/entry_mesh_edits.h"
#include "printjob/model_entry.h"

struct ModelMenuItem {
    const char* text;  // the English text; the menu shows its translation
    int32_t code;
    bool in_submenu;  // an item of "Transform Mesh"
    bool opens_submenu;
};

// The items in menu order: 9 commands, "Transform Mesh" and its 8 transforms, then "Export Slice Debug
// SDF".
const std::array<ModelMenuItem, 19>& model_menu_items();

struct ModelMenuOutcome {
    bool applied = false;             // the entry's controls were applied (its tile must follow up)
    bool reload = false;              // reload the entry from its files
    bool show_extruder_map = false;   // show the "Extruder Mapping" window
    bool export_slice_debug = false;  // write the slice grids of the layer on view (the window knows it)
    MeshEditResult edit;              // what a mesh transform did
};

// Runs menu action `code` on `entry`; `rebuilding_meshes` is the view's flag (may be null).
ModelMenuOutcome run_model_menu_action(ModelEntry& entry, int32_t code, bool* rebuilding_meshes);

// "All Models" commands over the entries in list order. Each returns true when any entry's controls were
// applied (the caller then refreshes the settings snapshot and arranges the bed once).
bool revert_all_heights(const std::vector<ModelEntry*>& entries);
bool scale_all_models(const std::vector<ModelEntry*>& entries);  // asks for the factor
bool inch_to_mm_all(const std::vector<ModelEntry*>& entries);
bool remove_all_models(const std::vector<ModelEntry*>& entries);
