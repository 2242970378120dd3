// Model and project files without the window: which of the names given to the file opener can be opened
// as models, the label and part extruders of a new model entry, the merge of a project's (or a G-code
// file's) four settings blocks into the profile lists, and the project file itself.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "geometry/mesh_progress.h"
#include "geometry/stl_file.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

// The names the opener keeps, and a message for each name it drops.
struct ModelFileCheck {
    std::vector<std::string> usable;    // in the order given, a "file://" URI as its path
    std::vector<std::string> messages;  // one per dropped name (names starting "-psn" are dropped silently)
    std::vector<std::string> unopened;  // the STL names that could not be opened
};

// Keeps the names that end in ".stl" (any case) and for which `refusal` says nothing (it gives why a name
// cannot be read as a model, empty when it can); reports the others with that reason.
ModelFileCheck check_model_file_names(const std::vector<std::string>& names,
                                      const std::function<std::string(const std::string&)>& refusal);

// Why `name` cannot be read as a model file ("it does not exist", "it is a named pipe, not a regular
// file"), empty when it can: it must be a regular file that opens for reading. Nothing waits on it.
std::string model_file_refusal(const std::string& name);

// The label of a model entry loaded from `names`: each file name without its folder and its last four
// characters, one per line.
std::string model_entry_label(const std::vector<std::string>& names);

// "'a.stl', 'b.stl'": the names as the opener's messages and progress lines quote them.
std::string quoted_names(const std::vector<std::string>& names);

// The progress lines of an unattended run while it opens the model files `names`, for
// ModelGeometry::load_progress: "Status: Loading 'a.stl' 40%" (the whole percent of the opening), written
// to `out` at the start of each step of the opening and otherwise at most every half second, never twice
// for one percentage. `out` must outlive the receiver.
OpenProgress loading_status_lines(const std::vector<std::string>& names, std::ostream& out);

// What the file opener says when the files held no mesh it could read (text, noise, or fewer than four
// triangles): "No mesh could be read from 'a.stl', 'b.stl'".
std::string no_mesh_message(const std::vector<std::string>& names);
// The same for one file, with what its reading met where that tells why (`report` of a file that gave no
// mesh, ModelGeometry::file_loads): "No mesh could be read from 'a.stl': its facet count says 12, but the
// file ends after 3 whole facets (it seems cut short)". Facets left out for their corners are counted.
std::string no_mesh_message(const std::string& file, const StlReadReport& report);
// The same for the files of one model, none of which gave a mesh: their names, then a line for each file
// whose reading tells why (one file: as above).
std::string no_mesh_message(const std::vector<std::string>& names, const std::vector<StlReadReport>& reads);
// What the file opener says when memory ran out while it read the files: "Memory ran out while reading
// 'a.stl'; the model was not opened."
std::string memory_ran_out_reading_message(const std::vector<std::string>& names);

// What the file opener says of a file read only in part (`report.read_in_part()`): the file, where and
// why the reading stopped or what it did not use, and how many facets were kept.
std::string partial_read_message(const std::string& file, const StlReadReport& report);

// What the file opener says of a file none of whose facets bounds a solid: they have no area, or lie on
// each other in pairs facing opposite ways (the mesh keeps none of them).
std::string no_area_message(const std::string& file, const StlReadReport& report);

// The notes on what a reading left out without ending early: facets with a corner that is not a number or
// lies farther than kFarthestCornerMm, facets of one or two corners, a few bytes after a binary file's
// facets; and on facets of more than three corners, read as fans. Empty when there is nothing.
std::vector<std::string> read_notes(const std::string& file, const StlReadReport& report);

// The extruder choice of a per-file extruder value: -1 (default) above 4.5, below -0.5 or not a number; the
// value rounded half up and kept within 1..4 above 0.5; 0 (void) otherwise.
int part_extruder_from_value(float value);

// The four settings blocks of a project file (or of a G-code file written with comments).
struct ProjectProfiles {
    PrinterProfile printer;
    std::vector<MaterialProfile> materials;  // one per material block, in file order
    StyleProfile style;
    SupportProfile support;
};

// Reads the four blocks; false when the file cannot be read or lacks any kind.
bool read_project_file(const std::string& path, ProjectProfiles& profiles);

// Writes a project file: the four settings blocks and nothing else, through a temporary file. False when
// it cannot be written (nothing is left under the name then), with the system's reason in `reason` when
// one is given.
bool write_project_file(const std::string& path, const PrinterProfile& printer,
                        const std::vector<MaterialProfile>& materials, const StyleProfile& style,
                        const SupportProfile& support, std::string* reason = nullptr);

// The answers to a profile that exists with other settings.
enum class ProfileClash : int { keep_old = 0, keep_new = 1, rename_old = 2 };

// Asks what to do about the profile `name` of `kind` ("material", "style", "support", "printer") that
// exists with other settings.
using ClashQuestion = std::function<ProfileClash(const std::string& kind, const std::string& name)>;

// Merges the file's profiles into the lists (materials in file order, then style, support, printer), each
// by display name: a new name is added, an equal one (same INI text) is taken as it is, a clash is
// settled by `ask`; Rename Old renames the existing one to the first free "name(0)", "name(1)", ...
// Each merged profile becomes the current one of its kind (for materials the last one). Returns the
// number of profiles added.
int merge_project_profiles(const ProjectProfiles& project, const ClashQuestion& ask);

// The question of a clash as the user sees it, with "@>> " shown as a right double angle quote.
std::string profile_clash_question(const std::string& kind, const std::string& name);
