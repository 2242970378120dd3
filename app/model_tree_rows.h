// The rows of the mesh-to-extruder tree, worked out from plain model descriptions so that the rule can
// be tested without widgets: one row per model with its volume, below it the model's files (when it was
// read from several) and its sub-meshes with the extruder each is mapped to.
#pragma once

#include <string>
#include <vector>

// What the tree needs of one model entry.
struct ModelTreeSource {
    std::string name;
    double volume_cm3 = 0;
    std::vector<std::string> file_names;  // the files the mesh was read from
    std::vector<int> shell_file_index;    // for each shell of the mesh, the file it came from
    std::vector<int> part_extruders;      // per part: -1 default, 0 void, 1 .. 4 an extruder
    bool has_parts = true;                // entries without parts get no row but keep their number
};

enum class TreeIcon { model, file, part };

struct ModelTreeRow {
    int depth = 0;  // 0 model, 1 file or mesh, 2 mesh under a file
    std::string label;
    TreeIcon icon = TreeIcon::model;
    int part_value = -1;  // the part's extruder value (mesh rows)
    int model = -1;       // index into the sources
    int part = -1;        // the part a mesh row maps to, -1 for model and file rows
    bool open = true;     // model and file rows: shown open
};

// How far the tree opens ("Expand tree to"): models only, files, everything.
enum TreeExpansion { expand_objects = 0, expand_files = 1, expand_meshes = 2 };

// The rows in display order (each row's children follow it). Models are numbered from 1 by their place
// in the list; a model label reads "<n> <name>  <<volume> cm3>". Shells are ordered by file, then by their
// order in the mesh; the k-th shell in that order maps to part k. One shell gives one row "mesh_1"; several
// shells of one file give "mesh_0", "mesh_1", ...; with several files each file is a row named by its file
// name without folders, with its own shells counted from 0.
std::vector<ModelTreeRow> model_tree_rows(const std::vector<ModelTreeSource>& models, int expansion);
