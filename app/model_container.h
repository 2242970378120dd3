// A model list tile: the widget that shows one model entry (printjob/model_entry.h) in the main window's
// model list, with its five controls (Count, Height, angle, delete, "Lock Paths"). The tile holds no
// model data of its own: its controls are read into the entry's control record and applied by the entry,
// which writes back what it settled on for the tile to show.
#pragma once

#include <FL/Fl_Group.H>

#include <string>
#include <vector>

#include "printjob/model_entry.h"
#include "view/model_menu.h"

// The English tooltips of a tile's controls (Count, Height, angle, delete, lock).
inline constexpr const char* kCountTip = "How many to print";
inline constexpr const char* kHeightTip = "Scale so the max height is this";
inline constexpr const char* kAngleTip =
    "Rotate the part around the vertical axis\n(Set degrees directly or use buttons)";
inline constexpr const char* kDeleteTip = "Remove (all copies of) this model from the build";
inline constexpr const char* kLockTip =
    "Keep the most recent paths of this model when slicing again, to preserve the style they were made with";

// The tile's top row, which holds the "Lock Paths" check above the thumbnail; a tile is this much taller
// than its thumbnail and file names need.
inline constexpr int kLockRowHeight = 30;

class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Spinner;
class Fl_Value_Input;
class MainUI;

class ModelContainer : public Fl_Group {
  public:
    // A tile for `entry` (not owned; it must outlive the tile). No controls until `setup`.
    ModelContainer(int x, int y, int w, int h, const char* label, MainUI* owner, ModelEntry& entry);

    ModelEntry& entry() { return entry_; }
    const ModelEntry& entry() const { return entry_; }

    // Creates the controls, loads the entry (see `ModelEntry::setup`) and shows its values. Returns the
    // entry's load result.
    float setup(const std::vector<std::string>& files, uint32_t copies, float height_mm,
                const std::vector<float>& triangles, bool show_progress);
    // Labels and tooltips of the controls through the translation lookup.
    void translate_labels();
    // Reads the controls into the entry and applies them; then the settings snapshot is rebuilt, the bed
    // arranged and the print estimate restarted. The callback of Count, Height, angle and the lock.
    void apply_widgets();
    // The tile's tooltip (size, area, volume) and the controls' values from the entry.
    void update_tooltip();
    void request_delete();
    void request_reload();
    void set_height(float height_mm);
    // Fixes the entry on the bed from the command line (see `ModelEntry::set_fixed_placement`): the tile
    // then shows the fixed angle, and its Count, Height and angle controls are inactive.
    void set_fixed_placement(float x_mm, float y_mm, int angle_degrees);

    // Asks for the tile's picture of the entry's mesh in its present turn (replacing the one it shows): the
    // picture is made when the tile is next drawn, so a run whose window never shows makes none.
    void request_thumbnail();
    // True while a picture is asked for and not yet made.
    bool thumbnail_requested() const { return thumbnail_requested_; }
    // Makes the picture asked for and fits the labels changed since the last draw, then draws the tile.
    void draw() override;
    // Any mouse push makes the tile's model the selected one; the right button pops up the model menu
    // (view/model_menu.h) and runs the chosen action.
    int handle(int event) override;
    // Runs a model menu action on the entry and follows it up: the tile's picture after a transform, the
    // controls' consequences, the "Extruder Mapping" window, a reload (after the menu's push has been
    // handled: see `handle`).
    ModelMenuOutcome run_menu_code(int code);
    // "Export Slice Debug SDF": the slice grids of the layer the view shows, as files named after the entry
    // in the working folder (MainUI::export_slice_debug_files).
    void export_slice_debug();
    // Shows the entry's values again and applies their consequences after the entry was changed from
    // outside the tile (the All Models commands).
    void follow_entry_change() { after_apply(); }

    Fl_Counter* count_control() const { return count_; }
    Fl_Value_Input* height_control() const { return height_; }
    Fl_Spinner* angle_control() const { return angle_; }
    Fl_Button* delete_control() const { return delete_; }
    Fl_Check_Button* lock_control() const { return lock_; }

  private:
    void make_controls();
    void show_controls(const EntryControls& controls);
    void show_height_label();
    void after_apply();

    MainUI* owner_;
    ModelEntry& entry_;
    Fl_Counter* count_ = nullptr;
    Fl_Value_Input* height_ = nullptr;
    Fl_Spinner* angle_ = nullptr;
    Fl_Button* delete_ = nullptr;
    Fl_Check_Button* lock_ = nullptr;
    std::string height_label_;
    std::string tooltip_;
    bool thumbnail_requested_ = false;
    // The Count and Height labels are fitted into their room when the tile is next drawn, where it stands
    // then (the model list lines up its tiles when it draws).
    bool labels_fit_requested_ = false;
    float thumbnail_turn_ = 0.0f;  // the mesh's rotation when the picture was asked for
};
