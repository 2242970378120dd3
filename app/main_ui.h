// The program's one user-interface object: the main window with its menus and the settings panel, the
// settings window, the mesh-to-extruder map and the extrusion time map, and the commands that keep them
// in step with the current profiles.
//
// The constructor builds every window and widget from the window tables (app/window_tables.h) and shows
// nothing; it needs no display, so an unattended run builds, fills and reads back the whole interface
// without one. `show_windows` shows them once a display is open. Main thread only.
#pragma once

#include <FL/Enumerations.H>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_preferences.h"
#include "app/calibration_wizards.h"
#include "app/colour_scheme.h"
#include "app/kept_widgets.h"
#include "app/model_tree_rows.h"
#include "app/preference_store.h"
#include "app/print_estimates.h"
#include "app/settings_binding.h"
#include "app/settings_lock.h"
#include "app/snapshot_texts.h"
#include "app/ui_text_table.h"
#include "app/view_link.h"
#include "app/widget_table.h"
#include "app/window_placement.h"
#include "printjob/surface_texture.h"
#include "profiles/slice_settings.h"

class BedModel;
class BedViewLink;
class Fl_Double_Window;
class ModelEntry;
class OpenGLbox;
struct CommandLine;
struct GcodeWriteResult;
struct PrinterProfile;
struct SliceTestHooks;
struct StyleProfile;
struct SupportProfile;
struct WizardContext;
struct WizardResult;
class ModelContainer;
class Fl_Group;
class Fl_Image;
class Fl_Menu_;
class Fl_Menu_Item;
class Fl_Tree_Item;
class Fl_Value_Input;
class Fl_Widget;
class Fl_Window;

class MainUI {
  public:
    MainUI();
    ~MainUI();
    MainUI(const MainUI&) = delete;
    MainUI& operator=(const MainUI&) = delete;

    // ---- State ----
    std::set<Fl_Menu_*> translatable_menus;  // the menu bar and the choices whose items are translated
    UiTextTable ui_texts;                    // every interface text and what shows it (filled at start-up)
    std::string settings_folder;
    std::string program_folder;  // the folder of the running program (the quick-start guide lies there)
    std::string last_directory;
    std::string app_uuid;
    std::string run_uuid;
    std::string language_file;
    Fl_Color foreground_colour = 0xf28d3400;  // the user's colours (a printer's own may replace them)
    Fl_Color background_colour = 0xcccccc00;
    Fl_Color background_3d_colour = 0x0f0f0f00;
    SliceSettings current_settings;  // the snapshot slicing uses
    // The preference store, opened at start-up (read-only in an unattended run).
    std::unique_ptr<PreferenceStore> preferences;
    Fl_Value_Input* warm_up_target = nullptr;
    KeptWidgets widgets;
    float estimated_minutes = 0;
    float estimated_volume_cm3 = 0;
    float estimated_cost = 0;
    char selected_profile_kind = 'X';  // 't' style, 'u' support, 'r' printer, 'a' material, 'X' none
    std::string selected_tab_kind;     // the kind text the tab relabel got last
    std::string summary_text;          // the profile summary last handed to the view

    // The bed and its 3D view; calls do nothing until the view installs its link.
    ViewLink* view = &no_view_;
    // Puts the 3D view window over `bed` in place of the main window's view area and sends the view
    // controls of `link` through it; returns the window (the one already there on a second call).
    OpenGLbox* install_view_window(BedModel& bed, BedViewLink& link);

    // ---- Windows ----
    Fl_Double_Window* main_window() const;
    Fl_Double_Window* settings_window() const;
    Fl_Double_Window* extruder_map_window() const;
    Fl_Double_Window* time_map_window() const;
    // Every window the constructor built, main window first, in build order.
    const std::vector<Fl_Double_Window*>& windows() const { return windows_; }

    // Shows the main window (unless `keep_hidden`), fixes its minimum size and moves the settings panel
    // into the docked settings window. Attaches the editors' text buffers first when a display is open;
    // without one it shows nothing and only moves the panel.
    void show_windows(bool keep_hidden);
    // Attaches every editor's text buffer (needs a display).
    void attach_editor_buffers();
    // Keeps the settings window under the main window while "Fix Settings Window" is on; where the
    // screen has no room for it there, beside or above the main window, else over its 3D view, where it
    // covers the least of the main window's controls.
    void dock_settings_window();
    // Where a window of w x h that opens beside the main window stands on `screen`: right of it, left of
    // it, under or above it, where it covers neither the main window nor the settings window; else where it
    // covers the least of the main window's controls, then of the settings window, then of the 3D view.
    WindowRect place_beside_main_window(int w, int h, const WindowRect& screen) const;
    void show_settings_window();
    void show_extruder_map();
    void show_time_map();
    // "Ext Matl": the settings window on its "Ext Map" tab, focus on "Extruder 1 Material".
    void show_extruder_materials();

    // ---- Settings binding ----
    // Writes the four current profiles into the widgets (not into `skip` nor, for number inputs, its
    // parent), sets the link marks, hints and quick-select choices; refreshes the status texts when asked.
    void profiles_to_widgets(bool refresh_status, Fl_Widget* skip);
    // The timer's read-back: widgets into the four current profiles, then everything that follows a
    // change. Returns whether anything changed.
    bool widgets_to_profiles();
    // Refills `extruder_materials` and rebuilds `current_settings` from the current profiles.
    void refresh_slice_settings();
    // Labels and (de)activates the "Profiles" group for the tab of `kind` ("group", "Plyvander" or null:
    // none).
    void relabel_profile_tabs(const char* kind);
    // The kind text of the settings tab shown ("Style", "Printer", "Plyvander", ...).
    const char* selected_tab_kind_text() const;
    const SettingsBinding& binding() const { return *binding_; }

    // ---- Status texts and model list ----
    void update_status_texts();
    // The layer slider's readout: shows the slider's layer in the view and labels the slider with its
    // height, in the model's frame or as the G-code gives it ("Z value"); a new height replays the whole
    // layer again ("Path%" back to 1).
    void update_layer_readout();
    void rebuild_model_list();
    // Maps the selected tree rows' sub-meshes to an extruder (-1 default, 0 void, 1 .. 4).
    void set_mesh_extruder(int value);
    void select_tree_model();
    void apply_priority_text();
    // Makes material `index` current (a one-extruder printer loads it). On a printer with several
    // extruders the "Material Change Warning" reminds the user to map it, unless `remind_to_map` is false
    // (a deletion, which says itself whether anything must be mapped anew).
    void select_material(int index, bool remind_to_map = true);
    // The tiles of the model list, in list order.
    std::vector<ModelContainer*> model_tiles() const;
    // The models the tree shows, in list order.
    std::vector<ModelTreeSource> model_tree_sources() const;
    // Empties every model's merged layers, so that the next bed rebuild merges them again.
    void clear_model_layers();
    // One model of the list: its priority text and part count; mapping a part to an extruder and setting
    // the priority empty the model's merged layers.
    std::string model_priority_text(int model) const;
    int model_part_count(int model) const;
    void set_model_part_extruder(int model, int part, int value);
    void set_model_priority(int model, const std::string& text);
    int selected_tree_model = -1;  // the model last picked in the tree

    // ---- Small commands ----
    void set_view_controls_active(bool active);
    static void set_children_active(Fl_Group* group, bool active);
    // A label or tooltip that already reads `text` is left alone (and draws nothing again); a new label
    // clears what the old one drew (app/label_redraw.h).
    static void set_label_if_changed(Fl_Widget* widget, const char* text);
    static void set_tooltip_if_changed(Fl_Widget* widget, const char* text);
    // Gives the keyboard focus to the widget; without a display there is no keyboard focus to give.
    static void give_focus(Fl_Widget* widget);

    // ---- Experience levels and the settings lock ----
    SettingsLock settings_lock;
    LockEntryStore* lock_store = nullptr;  // where "Restrict Advanced Settings" stores the lock at once
    bool force_defaults = false;           // "@8< Force": widgets above the level hold their defaults
    // The level pass over a widget tree: activates what the level allows, deactivates the rest and, with
    // `force`, puts the defaults of the tags into the widgets above the level.
    void apply_experience_level(Fl_Group* group, int level, bool force);
    // Recomputes the active state of the whole settings panel (level pass, then the fixed rules).
    void update_settings_activation();
    // True without a lock; otherwise asks for the password (hidden).
    bool check_settings_password();
    // The "Settings Level" choice and the "@8< Force" check were changed by the user.
    void change_settings_level();
    void change_force_defaults();
    // "Restrict Advanced Settings": changes the lock and stores it in `lock_store` when there is one. A
    // lock set takes hold at once: the level drops to Basic and Force goes off.
    void restrict_advanced_settings();
    // The stored level and Force state at start-up; with a lock the level is Basic and Force off.
    void apply_stored_level(int level_item, bool force);

    // ---- Dialog windows and calculators ----
    // Shows one of the program's windows (by its kept slot).
    void show_window(Kept window);
    // The warm-up calculator for extruder 1..4 (its result goes to that extruder's "HeatT" input).
    void open_warm_up(int extruder);
    void compute_cost();
    void compute_warm_up();
    void compute_initial_ve();
    void approximate_viscosity();
    void store_ve();
    // The viscoelasticity experiment: judges the three groups and computes the PreloadVE.
    void recompute_preload_experiment();
    void switch_alternate_method();
    // "Defaults@>": the firmware's default commands in front of (or instead of) the seven G-code templates.
    void apply_gcode_defaults();
    // "Verify Custom Tokens": one message per token of the material's custom token text.
    void verify_custom_tokens();

    // ---- Profile wizards ----
    // Shows the wizard of a kind (1..4) as its menu item does; never in an unattended run.
    void show_profile_wizard(int kind);
    // Shows the wizard of a kind as its menu item does and waits until it is closed (returns at once when
    // no window can be shown).
    void show_profile_wizard_and_wait(int kind);
    // Runs the four wizards one after another, each waited for.
    void run_all_profile_wizards();
    // The Create button of a kind's wizard; true when a profile was made.
    bool create_profile_from_wizard(int kind);
    // Reads the inputs of a kind's wizard into its answers and creates the profile from them.
    WizardResult create_from_wizard_inputs(int kind, const WizardContext& context);
    // Colours a wizard's name input red when a profile of its kind has that name, black otherwise.
    void update_wizard_name_colour(int kind);
    void apply_material_family();
    void ask_origin_for_round_bed();
    // After a wizard or a profile command changed the lists: menus, widgets, status texts, activation and
    // the path colour key follow the current profiles.
    void refresh_after_profile_change();

    // ---- Profile menus and profile commands ----
    // Refills every profile choice (and, with the flag, the link lists) from the profile lists, then shows
    // the current profiles in the widgets.
    void rebuild_profile_menus(bool refill_link_lists = true);
    // A profile chosen in "Printer Name", "Style Name" or "Support Name" (or their quick-select choices);
    // an index outside the list changes nothing.
    void select_printer(int index);
    void select_style_or_support(int kind, int index);
    // A material chosen for extruder 1..4 in the "Ext Map" tab.
    void select_extruder_material(int extruder, int index);
    // Links or unlinks the current profile of a kind, or entry `entry` of its linked list, to the current
    // printer.
    void link_profile(int kind, int entry, bool linked, bool from_list);
    // Copy, Rename and Delete of the Profiles group, on the kind of the settings tab shown.
    void copy_profile();
    void rename_profile();
    void delete_profile();
    // Writes the profiles whose files differ (`save_profiles`) and shows the new dates in the profile
    // choices. False when any profile was not saved.
    bool save_profile_files();
    // The profile choices' items with the profiles' dates as they are now.
    void show_profile_dates();
    // The reference settings commands (the folder is `reference_settings_folder` of app/program_state.h); the
    // chosen folder is remembered only when it held profiles.
    void quick_restore_reference_settings();
    void choose_and_restore_reference_settings();

    // ---- Colour schemes and the path colour key ----
    // Recolours the toolkit's background and selection, every window's labels and the 3D view, then
    // refills the path colour key.
    void apply_color_scheme();
    // Rebuilds the "Path Color Key" window for the "Path Type Selector".
    void fill_path_color_key();
    // Lets the user choose a colour starting from `colour`; on a choice stores it (0xRRGGBB00), applies
    // the scheme, redraws the main and settings windows and returns true.
    bool pick_color(Fl_Color* colour);
    void apply_colour_preset(ColourPreset preset);
    // A colour button of the printer (`printer_colour`) or material settings: picks from the button's
    // colour, gives the button the choice and applies the scheme (a printer's is read back first).
    void pick_button_colour(Fl_Widget* button, bool printer_colour);
    bool per_printer_colours() const;
    SchemeColours scheme_colours_now() const;
    // The windows whose labels the colour scheme recolours (those that exist).
    std::vector<Fl_Window*> program_windows() const;

    // ---- Widget animation ----
    // Slides the top panel (view, controls and model list) to the main window's width and down to its
    // bottom edge over `duration_s` seconds (0: at the next step), eased when `smooth`.
    void animate_settings_panel(double duration_s, bool smooth);

    // ---- Calibration wizards ----
    // The tuning wizard: the record from the window, the best value, the help texts and the tint.
    void update_tuning_wizard();
    // "Parameter to Tune" changed: relabels the inputs, updates, and warns when PreloadVE is chosen on a
    // printer not set up for preload.
    void choose_tuning_parameter();
    void show_tuning_wizard();
    int selected_tuning_kind() const;
    // "Set % Infill" on the Style tab.
    void set_infill_percentage();
    // "Convert Preload Settings": every material's old preload factor into its visco-elastic time.
    void convert_preload_settings();
    // The "@<- Init" button beside PreloadVE: asks how to start the value and opens that window.
    void launch_preload_wizard();
    // The PreloadVE experiment's test G-code from its inputs (kept as it was when they cannot make one).
    void rebuild_preload_test_gcode();
    // "Load Values": the material and nozzle of the chosen extruder of the current printer.
    void load_preload_test_values();
    // "Save Test G-code".
    void save_preload_test_file();
    std::string preload_test_material;  // the material "Load Values" loaded ("" before)

    // ---- Surface texture wizard ----
    // The program's texture field: the wizard configures it, the print estimates read it, and every G-code
    // write switches it off (printjob/surface_texture.h).
    SurfaceTexture surface_texture;
    TextureWizardInputs texture_wizard_inputs() const;
    // Every input into the program's texture, the noise rebuilt, the previews redrawn, the scheme applied.
    void take_texture_inputs();
    // "Random": a new seed from the clock, shown beside the button, then every input.
    void draw_texture_seed();
    // The strength slider: the texture's depth, and the scheme (a texture tints the interface).
    void take_texture_strength();
    // "Sharpen", the image scale or the blend: that one value, then the previews (the Z slider: the
    // previews only).
    void take_texture_preview_input(const Fl_Widget* control);
    void redraw_texture_previews();
    // "Load Image": a picture file as the texture's image.
    void load_texture_image_file();

    // ---- About box and help ----
    void show_about_box();
    // Opens the quick-reference document (the settings folder's, else the quick-start guide beside the
    // program) with the desktop's opener. "Opening the QuickStart PDF failed." with the files tried and the
    // reason when there is no document or the opener cannot open it.
    void open_quick_reference();

    // Work that frees much memory (a model removed or opened, a slice or a save ended) asks for the heap to
    // give its free memory back to the system; the next tick of the settings timer does it once, outside a
    // slice, an export or a model load. Without it the heap keeps what a long session freed.
    void request_heap_return() { heap_return_pending_ = true; }
    bool heap_return_pending() const { return heap_return_pending_; }
    // Gives the free heap back when it was asked for and nothing runs; true when it did.
    bool return_heap_if_asked();

    // Recomputes the print estimates `delay_s` after the last call (a change of a speed or cost input
    // waits a second, a model tile's change a quarter of one).
    void restart_estimate_timer(double delay_s = 1.0);
    void cancel_estimate_timer();
    // The delay the pending estimate was started with; 0 when none is pending.
    double pending_estimate_delay_s() const;

    // ---- Start-up and quitting ----
    struct StartupResult {
        bool run_event_loop = true;  // false: the program ends with `exit_status`
        int exit_status = 0;
    };
    // Everything between construction and the event loop: profiles, preferences, the command line and its
    // model files; an unattended run slices and saves here and says how it ended.
    StartupResult startup(const CommandLine& command_line);
    // Ends the session unless a slice or an export runs: saves the profiles and preferences and closes
    // every window, which ends the event loop.
    void quit();
    bool quit_requested = false;
    // The preferences: the group "key" (true on a first start), then the rest, applied to the widgets;
    // written at the save points (never in an unattended run).
    bool read_key_preferences();
    void load_preferences();
    void save_preferences();

    // ---- Slice and save ----
    // `refused_settings`: a setting no printer can take or a template against the written modes;
    // `off_the_bed`: a model beyond the bed.
    enum class SliceResult {
        none,
        saved,
        not_sliced,
        save_failed,
        canceled,
        refused_settings,
        off_the_bed,
        out_of_memory,
        parts_left_out,  // sliced, but a model or a file of one gave nothing beside others that print
    };
    SliceResult last_slice_result = SliceResult::none;  // how the last Slice command ended
    // The memory warning before a slice is asked until its third answer turns it off for the rest of the
    // session (printjob/slicing_driver.h).
    bool ram_warning_enabled = true;
    // Handed to the slicing workers of the next slices (tests watch or disturb them there); null normally.
    SliceTestHooks* slice_test_hooks = nullptr;
    // The files of the last opened model that held no mesh while the others did, or that were read only in
    // part.
    std::vector<std::string> last_files_not_whole;
    // The Slice button: stops a running slice, export or model loading, else slices.
    void slice_or_cancel();
    // A press of the Slice button, answered for the caption the user pressed (see app/command_button.h):
    // a Stop stops what still runs and starts nothing when it has ended; "Slice" or "Save" starts the
    // command unless something runs, and not from the second click of a double click.
    void answer_slice_button(const std::string& caption, bool second_click, const std::string& first_caption);
    void slice();
    // Tells the user of every setting no printer can take (the window names the field it is typed into, an
    // unattended run the profile's key) and of every G-code template that leaves the printer in another mode
    // than the G-code is written in; true (the command refused) when there is one. The window says which
    // command is refused; an unattended run says that nothing is saved.
    enum class Refused { slice, save };
    bool refuse_unprintable_settings(Refused refused_command);
    // Tells the user of every model beyond the bed; true when there is one.
    bool tell_models_off_the_bed();
    // Tells the user of a printed path around a model or the prime pillar that would certainly reach
    // beyond the bed, as the G-code writer's check would after the slice (printjob/bed_reach.h); true when
    // there is one.
    bool refuse_paths_beyond_the_bed();
    // Writes the sliced bed as G-code to the pending output name, or asks for one.
    void save_gcode();
    // The layer keys a print pauses after: every hollow part's (when asked for) and the heights typed in;
    // a typed word that is no number is said.
    std::set<float> pause_layer_keys();
    // Says how a save ended and records it as the last slice result.
    void report_save(const GcodeWriteResult& result, const std::string& name);
    // "Export Slice Debug SDF" of `tile`'s menu: cuts the tile's model again with the settings its paths
    // were sliced with, keeping the grids (the interface locked meanwhile, the Slice button stopping it),
    // writes the grids of the layer on view as files named after the model in the working folder, and
    // frees them. A model without sliced paths, or without a layer on view, writes nothing and says so.
    void export_slice_debug_files(ModelContainer& tile);
    // Why the G-code may not go to `name` with `extension` (app/output_names.h): the files it must never
    // replace are `models`, the loaded models' files and the profile files of the settings folder.
    std::string output_name_refusal(const std::string& name, const std::string& extension,
                                    std::vector<std::string> models) const;
    // Locks the interface during long operations (the Slice button may stay usable).
    void set_controls_active(bool active, bool keep_slice_button);
    // The slicing driver's progress: redraws the view and the model list and lets the toolkit breathe.
    void refresh_model_view();
    // The proposed file name of the models on the bed, with "." and the extension.
    std::string default_output_name(const std::string& extension) const;
    // Time, filament, volume and cost of the sliced bed, into the window's boxes.
    void update_print_estimates();
    EstimateTimeMap extrusion_time_map{};

    // ---- Model and project files ----
    // Opens model files into one new tile (or into `replace`); `per_file_values` holds x, y, turn and
    // extruder per file (or nothing). Returns the load result (positive when a mesh was loaded), 0 when no
    // file could be used.
    int open_model_files(const std::vector<std::string>& names, ModelContainer* replace,
                         const std::vector<float>& per_file_values, bool show_progress);
    // Whether the last model loading was stopped, by the Slice button (which reads "Stop" meanwhile) or a
    // signal; its tile is gone then.
    bool last_load_canceled = false;
    void choose_model_files();
    // Files dropped on the 3D view open as new models; while a slice, an export or a model load runs
    // they wait (as the menu commands, which are greyed meanwhile), and open once it has ended.
    void open_dropped_files(const std::vector<std::string>& names);
    // Opens the dropped files that waited, unless a run is still under way.
    void open_waiting_drops();
    // The files dropped meanwhile, in the order they came.
    const std::vector<std::vector<std::string>>& waiting_drops() const { return waiting_drops_; }
    // The tile's picture drawn anew from its model's mesh in its present turn (none while the model has no
    // mesh), made when the tile is next drawn.
    void set_tile_thumbnail(ModelContainer& tile);
    // Merges the four settings blocks of a project or G-code file into the profile lists; false when the
    // file lacks any of them.
    bool load_project(const std::string& path);
    void choose_project_file();
    void save_project_as();
    // Writes the current profiles as a project file ("plv" added without an extension); false on failure.
    bool save_project(const std::string& name);
    void save_stl();

    // The bed: the model entries, their arrangement and the merged layers.
    BedModel& bed() { return *bed_; }

    // ---- Languages (app/languages.cpp) ----
    // Fills the interface text table: the fixed texts and path type names, then the texts of every window.
    // Start-up calls it once the windows exist and before the preferences load the saved language.
    void fill_ui_text_table();
    // Registers the texts of the widget tree under `widget` in `table`; returns the registrations made.
    int collect_ui_texts(Fl_Widget* widget, UiTextTable& table) const;
    // Loads the catalogue at `path` (empty: English) onto the interface, tooltips only when asked, and
    // refreshes the labels the program sets while it runs. Returns true when a translation was taken;
    // `warned` tells whether the format check dropped translations. Leaves `language_file` alone.
    bool load_language(const std::string& path, bool tooltips_only, bool* warned = nullptr);
    // Loads `language_file` with the state of "Translate Tooltips Only" (the saved language at start-up;
    // a file that is refused leaves English and keeps `language_file`).
    void restore_language();
    // The state of the menu toggle "Translate Tooltips Only".
    bool translate_tooltips_only() const;
    // The Languages menu: "Load a Language File", "Translate Tooltips Only", "Revert to English" and
    // "Save Reference Language File".
    void choose_language_file();
    void reload_language_file();
    void revert_to_english();
    void save_reference_language_file();

    // The main menu's item at an English path such as "Preferences/Warnings/...", or null; found by its
    // place in the menu, so also while the menu shows a translation.
    Fl_Menu_Item* menu_item(const char* path) const;

    // The row each built widget came from (null for widgets the tables did not build).
    const WidgetRow* row_of(const Fl_Widget* widget) const;

  private:
    // The stages of construction: the bed's hooks into this object, every window built from its table,
    // the menus whose items are translated, and what the tables cannot say about a few built widgets.
    void connect_bed_hooks();
    void build_windows();
    void mark_translatable_menus();
    void finish_built_widgets();
    // A window of the program: its user data is this object and `windows` lists it.
    // `centred`: it opens centred on the main window each time it is shown.
    Fl_Double_Window* new_window(int w, int h, const char* title, bool centred);
    // Makes a window built elsewhere (the main window) one of the program's, as `new_window` does.
    Fl_Double_Window* adopt_window(Fl_Double_Window* window);
    // The stages of the settings refresh: the extruders' materials (and the map buttons' tooltips), the
    // speeds table, the Slice button's caption and state, and the bed's size, packing and extruder roles
    // (a change arranges the bed again).
    void load_extruder_materials(const PrinterProfile& printer, int model_extruder);
    // Says once for each extruder of the current printer whose material name names no material profile
    // what the printer holds there and which material is loaded in its place. The refresh runs it from the
    // end of an interactive start-up on; an unattended run refuses such a printer instead.
    void tell_material_stand_ins();
    bool tell_material_stand_ins_ = false;
    std::set<std::string> told_material_stand_ins_;  // printer, extruder and name of each one said
    void show_speeds_table(const PrinterProfile& printer, const StyleProfile& style);
    void show_slice_button_state();
    // The figures drawn from a slice: the print estimates in the log box, the filament lengths in the
    // filament box and in the view's summary, and the layer readout. They stand while the bed's paths are
    // those of its models as they now are; when the slice goes (a setting or a model changed, a model was
    // opened or removed, the paths were dropped) every one of them goes: dashes for the estimates, no
    // lengths in the summary, no layer in the readout. An empty bed shows the estimate of nothing.
    enum class SliceFigures { none, standing, gone };
    SliceFigures slice_figures() const;
    // Shows every figure of a slice as `slice_figures` says; run when that changes and after an estimate.
    void show_slice_figures();
    void show_estimate_texts();
    // Loads `files` into `tile` (its entry's set-up) on `threads` threads, with the Slice button turned into
    // Stop meanwhile, which stops the reading and the mesh building; returns the load result (-1 when
    // stopped).
    float load_tile_files(ModelContainer& tile, const std::vector<std::string>& files, uint32_t copies,
                          float height_mm, bool show_progress, int threads);
    // The threads that open `files`: slicing_workers(), as many of them as fit the memory the process may
    // still take (platform/memory_limits.h).
    int opening_threads(const std::vector<std::string>& files);
    bool loading_model_files_ = false;  // a load runs: the Slice button stops it
    // The "Slicing Threads" choice, within 1 and the cores the process may run on: the threads of slicing
    // and of opening a model.
    int slicing_workers();
    void update_bed_for_printer(const PrinterProfile& printer, const SupportProfile& support,
                                int model_extruder);
    // Labels that follow the profiles: the printer and material name hints.
    void show_profile_name_hints();
    // After a language change: the labels that the program sets while it runs, the model list tiles, the
    // colour key and every shown window.
    void refresh_after_language_change();

    // A settings folder without profiles of some kinds: says so and runs each such kind's wizard in
    // turn; a kind the user made nothing for gets a default profile ("sample printer" and so on).
    void run_startup_wizards();
    // The stages of start-up: the controls kept hidden (the travel choice, the purge group, the texture
    // wizard's menu item) put away, the preference store opened, the profiles loaded (false: an unattended
    // run found a kind without profiles and said so), the first-run question, the widgets filled from the
    // profiles and shown, and the unattended slice (returns the exit status).
    void hide_unused_controls();
    void open_preference_store();
    bool load_startup_profiles();
    void ask_experience_level();
    void fill_and_show_interface(bool keep_hidden);
    int run_unattended_slice();
    bool choose_output_file(const std::string& extension);
    void run_slicing_driver(const PrinterProfile& printer);
    // After the Slice command: the controls back, the layer slider (at the top after `sliced`), drops.
    void finish_slice(bool sliced);
    // After memory ran out in the Slice or Save command: the bed drops its merged layers (every model is
    // sliced anew next time), the controls come back, and the user is told.
    void give_up_slice_without_memory();
    int apply_command_line(const CommandLine& command_line);
    int open_command_line_files(const CommandLine& command_line, bool keep_hidden);
    ModelContainer* tile_of(const ModelEntry& entry) const;
    void remove_tile(ModelEntry& entry);
    // After a tile left: the model list's scroll stands no further down than the list's end.
    void keep_model_list_scroll_in_range();
    // Has the waiting drops opened from the event loop, when there are any.
    void open_waiting_drops_later();
    static void open_waiting_drops_cb(void* data);

    std::unique_ptr<BedModel> bed_;
    std::unique_ptr<LockEntryStore> preference_lock_store_;  // `lock_store` once the preferences are read
    std::unique_ptr<BedViewLink> bed_link_;
    bool driver_running_ = false;  // the slicing driver runs: the bed neither arranges nor rebuilds
    AppPreferences prefs_;         // as read at start-up and written last
    PackingFigures packing_figures_;
    double estimate_delay_s_ = 0;  // of the estimate timer started last
    // What the speeds table, the filament box and the time map show.
    std::string speeds_text_, filament_text_, time_map_text_;
    ViewLink no_view_;
    std::vector<std::vector<std::string>> waiting_drops_;    // see open_dropped_files
    SliceFigures slice_figures_shown_ = SliceFigures::none;  // as the figures were shown last
    std::vector<Fl_Double_Window*> windows_;
    Fl_Window* main_window_ = nullptr;  // what the dialogs and helper windows open centred on
    std::vector<BuiltWidget> built_;
    std::unique_ptr<SettingsBinding> binding_;
    std::vector<Fl_Tree_Item*> tree_leaves_;  // mesh rows of the tree, parallel to `tree_rows_`
    std::vector<ModelTreeRow> tree_rows_;
    std::vector<Fl_Tree_Item*> tree_items_;
    double quality_cache_ = -1;
    std::unique_ptr<Fl_Image> noise_picture_;  // the texture wizard's previews as their boxes show them
    std::unique_ptr<Fl_Image> image_picture_;
    bool windows_shown_ = false;
    bool heap_return_pending_ = false;
};

// Filament used per extruder by the last print estimate, mm.
extern std::array<float, 4> filament_used_per_extruder;

// Reads the widgets back unless a slice or a model load runs (the settings tabs' leave hook).
void apply_settings_if_idle();
// The one-second settings timer: read-back, memory figure, re-armed.
void settings_timer_cb(void* data);
// How many times the settings timer has run since the program started (a test waits for ticks with it).
uint64_t settings_timer_ticks();
