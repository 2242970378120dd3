// The file commands of the main window besides G-code: open STL models into model list tiles, load the
// settings of a project or G-code file, save a project, save the packed bed as one STL file.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/model_files.h"
#include "app/profile_menus.h"
#include "app/program_state.h"
#include "geometry/stl_file.h"
#include "platform/memory_failure.h"
#include "platform/memory_limits.h"
#include "platform/stop_signals.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"

namespace {

constexpr int kTileTop = 104;        // tile height without its file lines
constexpr int kTileLineHeight = 16;  // per file name

template <class Profile>
const Profile& current_or_default(const std::vector<Profile>& list, int index) {
    static const Profile fallback;
    if (list.empty()) return fallback;
    return list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

// A new tile of the model list and the entry it shows, which joins the bed only once its mesh was read.
struct NewTile {
    ModelContainer* tile = nullptr;
    std::unique_ptr<ModelEntry> entry;
};

// Adds an empty tile for `files` at the end of the model list, as wide as the list, and remembers the
// files' folder as the last one used.
NewTile add_model_tile(MainUI& ui, const std::vector<std::string>& files) {
    auto* scroll = ui.widgets.as<Fl_Scroll>(Kept::model_scroll);
    auto* list = ui.widgets.as<Fl_Pack>(Kept::model_list);
    std::error_code error;
    const std::filesystem::path first = std::filesystem::absolute(files.front(), error);
    ui.last_directory = directory_part(error ? files.front() : first.string());
    // The list as wide as the scroll's inside less its scroll bar, which it would otherwise run under.
    const int list_w = scroll->w() - Fl::box_dw(scroll->box()) -
                       (scroll->scrollbar_size() ? scroll->scrollbar_size() : Fl::scrollbar_size());
    list->resize(list->x(), list->y(), list_w, 10);
    NewTile added;
    added.entry = std::make_unique<ModelEntry>(model_entry_label(files));
    Fl_Group* const previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    added.tile = new ModelContainer(
        1, 1, list_w, kTileTop + kLockRowHeight + kTileLineHeight * static_cast<int>(files.size()),
        added.entry->label.c_str(), &ui, *added.entry);
    Fl_Group::current(previous);
    added.tile->box(FL_UP_BOX);
    added.tile->align(FL_ALIGN_INSIDE | FL_ALIGN_BOTTOM_LEFT);
    list->add(added.tile);
    return added;
}

// Nothing a file held is left out silently: tells of each file without a mesh among good ones, of each
// file read only in part and of facets that could not be placed. Returns the files whose mesh is not
// whole (no mesh, or read in part).
std::vector<std::string> report_file_loads(const ModelEntry& entry) {
    std::vector<std::string> not_whole;
    const auto& loads = entry.geometry.file_loads;
    for (size_t i = 0; i < loads.size() && i < entry.geometry.file_names.size(); ++i) {
        const std::string& file = entry.geometry.file_names[i];
        const StlReadReport& read = loads[i].read;
        if (read.facets == 0) {
            not_whole.push_back(file);
            show_alert(no_mesh_message(file, read) + "; the model is made of the other files.");
            continue;
        }
        if (loads[i].kept_triangles == 0) {
            not_whole.push_back(file);
            show_alert(no_area_message(file, read) + " The model is made of the other files.");
            continue;
        }
        if (read.read_in_part()) {
            not_whole.push_back(file);
            show_alert(partial_read_message(file, read));
        }
        for (const std::string& note : read_notes(file, read)) show_message(note);
    }
    return not_whole;
}

// What the readings of a model's files made of each of them, in file order.
std::vector<StlReadReport> file_reads(const ModelGeometry& geometry) {
    std::vector<StlReadReport> reads;
    for (const ModelGeometry::FileLoad& load : geometry.file_loads) reads.push_back(load.read);
    return reads;
}

// Whether any file of a loaded model gave a triangle with an area of its own.
bool bounds_a_solid(const ModelGeometry& geometry) {
    for (const ModelGeometry::FileLoad& load : geometry.file_loads)
        if (load.kept_triangles > 0) return true;
    return false;
}

// The command line's values for the files of a model, four a file (x, y, turn, extruder): the first file's
// placement fixes the model, and each part takes the extruder of its file.
void apply_per_file_values(ModelContainer& tile, const std::vector<float>& values) {
    if (values[0] > -1e9f && values[1] > -1e9f && values[2] > -1e9f)
        tile.set_fixed_placement(values[0], values[1], static_cast<int>(std::lround(values[2])));
    ModelEntry& entry = tile.entry();
    for (size_t part = 0; part < entry.geometry.shells.size() && part < entry.part_extruders.size(); ++part) {
        const size_t file = static_cast<size_t>(entry.geometry.shells[part].file_index);
        if (4 * file + 3 < values.size())
            entry.part_extruders[part].choice = part_extruder_from_value(values[4 * file + 3]);
    }
}

}  // namespace

ModelContainer* MainUI::tile_of(const ModelEntry& entry) const {
    for (ModelContainer* tile : model_tiles())
        if (&tile->entry() == &entry) return tile;
    return nullptr;
}

void MainUI::set_tile_thumbnail(ModelContainer& tile) {
    tile.request_thumbnail();
}

void MainUI::remove_tile(ModelEntry& entry) {
    ModelContainer* tile = tile_of(entry);
    if (!tile) return;
    Fl_Image* image = tile->image();
    tile->image(nullptr);
    delete image;
    widgets.as<Fl_Group>(Kept::model_list)->remove(tile);
    Fl::delete_widget(tile);
    keep_model_list_scroll_in_range();
    // The model's mesh, paths and layers go with it.
    request_heap_return();
    // The mesh-to-extruder tree lists the models by their place in the list: it must not keep the rows of
    // the one that left (picking them would map another model's parts).
    rebuild_model_list();
}

void MainUI::keep_model_list_scroll_in_range() {
    auto* scroll = widgets.as<Fl_Scroll>(Kept::model_scroll);
    auto* list = widgets.as<Fl_Pack>(Kept::model_list);
    // The list's height as it lays its tiles out at its next draw; the scroll may not stand further down
    // than the list's end, which it did when a tile left below the part shown.
    int tiles_h = 0;
    for (int i = 0; i < list->children(); ++i) {
        if (!list->child(i)->visible()) continue;
        tiles_h += list->child(i)->h() + (tiles_h > 0 ? list->spacing() : 0);
    }
    list->size(list->w(), std::max(tiles_h, 10));
    const int list_top = list->y() + scroll->yposition();  // where it stands with the scroll at the top
    const int end = std::max(0, list_top + list->h() - scroll->y() - scroll->h() + 2);
    if (scroll->yposition() > end) scroll->scroll_to(scroll->xposition(), end);
    scroll->redraw();
}

int MainUI::open_model_files(const std::vector<std::string>& names, ModelContainer* replace,
                             const std::vector<float>& per_file_values, bool show_progress) {
    if (names.empty()) {
        show_alert(tr("No valid filename(s) specified"));
        return 0;
    }
    const ModelFileCheck check = check_model_file_names(names, model_file_refusal);
    for (const std::string& message : check.messages) show_alert(message);
    if (check.usable.empty()) {
        show_alert(tr("No valid filename(s) specified"));
        return 0;
    }

    auto* scroll = widgets.as<Fl_Scroll>(Kept::model_scroll);
    auto* list = widgets.as<Fl_Pack>(Kept::model_list);
    scroll->scroll_to(0, 0);
    last_files_not_whole.clear();
    last_load_canceled = false;
    loading_models = true;
    set_controls_active(false, false);

    float result = 0;
    NewTile added;  // a new entry joins the bed only once its mesh was read
    ModelContainer* tile = replace;
    if (!replace) {
        added = add_model_tile(*this, check.usable);
        tile = added.tile;
    }
    // A model too large for the memory there is is given up as a file without a mesh is; an opening on
    // several threads that ran out is first tried once more on one, which takes the least.
    int threads = opening_threads(check.usable);
    const auto load = [&] {
        const ModelEntry& entry = tile->entry();
        result = replace ? load_tile_files(*tile, check.usable, entry.copy_count, entry.height, show_progress,
                                           threads)
                         : load_tile_files(*tile, check.usable, 1, 0, show_progress, threads);
    };
    bool within_memory = completes_within_memory(load);
    if (!within_memory && threads > 1) {
        threads = 1;
        within_memory = completes_within_memory(load);
    }
    if (!within_memory) result = 0;
    // Facets that bound nothing make no model.
    if (result > 0 && !bounds_a_solid(tile->entry().geometry)) result = 0;
    if (!(result > 0)) {
        // Text, noise, too few triangles or none with an area, or a stopped load: no empty model is kept (a
        // reloaded one leaves the bed), and the user is told as the command line tells it.
        const std::vector<StlReadReport> reads = file_reads(tile->entry().geometry);
        if (replace) {
            replace->request_delete();
        } else {
            list->remove(tile);
            delete tile;
            list->redraw();
        }
        loading_models = false;
        set_controls_active(true, false);
        show_slice_button_state();
        if (!within_memory) {
            show_alert(memory_ran_out_reading_message(check.usable));
        } else if (last_load_canceled) {
            show_message(tr("Loading Canceled"));
        } else {
            show_alert(no_mesh_message(check.usable, reads));
        }
        return 0;
    }
    if (added.entry) bed_->add_entry(std::move(added.entry));
    set_tile_thumbnail(*tile);

    ModelEntry& entry = tile->entry();
    last_files_not_whole = report_file_loads(entry);
    if (per_file_values.size() >= 4) apply_per_file_values(*tile, per_file_values);
    list->label("");
    if (!replace) {
        const SupportProfile& support = current_or_default(support_profiles, current_support);
        // The footprints are rasterised on as many threads as the opening used.
        bed_->footprint_threads = threads;
        view->request_arrange(true, support.pillar_placement);
        // The camera looks at the whole new layout.
        view->set_view_preset('o');
        apply_color_scheme();
        if (show_progress && entry.has_mesh_errors && widgets.as<Fl_Button>(Kept::mesh_error_check)->value())
            show_window(Kept::mesh_error_window);
        refresh_model_view();
    }
    loading_models = false;
    // What reading and building the mesh used (file buffers, welding tables) is free now.
    request_heap_return();
    set_controls_active(true, false);
    const int end = list->y() + list->h() - scroll->y() - scroll->h() + 2;
    scroll->scroll_to(0, std::max(0, end));
    refresh_slice_settings();
    open_waiting_drops_later();
    return static_cast<int>(result);
}

void MainUI::open_dropped_files(const std::vector<std::string>& names) {
    if (slicing_in_progress || exporting_gcode || loading_models) {
        waiting_drops_.push_back(names);
        return;
    }
    open_model_files(names, nullptr, {}, true);
}

void MainUI::open_waiting_drops() {
    if (slicing_in_progress || exporting_gcode || loading_models) return;
    std::vector<std::vector<std::string>> drops;
    drops.swap(waiting_drops_);
    for (const std::vector<std::string>& names : drops) open_model_files(names, nullptr, {}, true);
}

void MainUI::open_waiting_drops_cb(void* data) {
    static_cast<MainUI*>(data)->open_waiting_drops();
}

void MainUI::open_waiting_drops_later() {
    // From the event loop, once the command that ran has returned.
    if (!waiting_drops_.empty()) Fl::add_timeout(0.0, open_waiting_drops_cb, this);
}

int MainUI::opening_threads(const std::vector<std::string>& files) {
    // An opening holds about four times its files' size at its peak (a binary file's triangles, the mesh's
    // records and the welding tables; a text file holds less for its size), and each thread its stack and
    // a little scratch.
    constexpr uint64_t kOpeningBytesPerFileByte = 4;
    constexpr uint64_t kOpeningOverheadBytes = uint64_t{8} << 20;
    constexpr uint64_t kThreadScratchBytes = uint64_t{1} << 20;
    uint64_t file_bytes = 0;
    for (const std::string& file : files) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(file, error);
        if (!error) file_bytes += size;
    }
    WorkerMemoryNeed need;
    need.shared_bytes = kOpeningBytesPerFileByte * file_bytes + kOpeningOverheadBytes;
    need.per_worker_bytes = kThreadScratchBytes;
    need.threads_per_worker = 1;
    return workers_within(slicing_workers(), need, memory_room());
}

float MainUI::load_tile_files(ModelContainer& tile, const std::vector<std::string>& files, uint32_t copies,
                              float height_mm, bool show_progress, int threads) {
    loading_model_files_ = true;
    // A Stop left from an earlier command does not stop this load; a signal does.
    cancel_requested = (stop_signal_number() != 0);
    ModelGeometry& geometry = tile.entry().geometry;
    // However the load ends (memory running out too), the button and the load's state are as they were
    // (the caller's refresh shows the button's state for the new bed).
    struct Restore {
        MainUI& ui;
        ModelGeometry& geometry;
        Fl_Widget* button;
        std::string caption, tip;
        ~Restore() {
            geometry.cancel_flag = nullptr;
            geometry.load_progress = nullptr;
            ui.loading_model_files_ = false;
            cancel_requested = (stop_signal_number() != 0);
            button->copy_label(caption.c_str());
            text_fitter().fit_widget(button);
            set_tooltip_if_changed(button, tip.c_str());
            button->deactivate();
        }
    };
    Fl_Widget* button = widgets.get(Kept::slice_button);
    const Restore restore{*this, geometry, button, button->label() ? button->label() : "",
                          button->tooltip() ? button->tooltip() : ""};
    button->copy_label(tr_label("&Stop"));
    text_fitter().fit_widget(button);
    set_tooltip_if_changed(button, tr("Stop loading the model files"));
    button->activate();

    geometry.cancel_flag = &cancel_requested;
    geometry.build_threads = threads;
    // Progress lines while an unattended run with hidden windows opens its models, as while it slices.
    if (!output_file_name.empty() && !main_window()->shown())
        geometry.load_progress = loading_status_lines(files, std::cout);
    const float result = tile.setup(files, copies, height_mm, {}, show_progress);
    last_load_canceled = geometry.build_canceled;
    tell_thread_start_failure();
    return result;
}

void MainUI::choose_model_files() {
    FileChooserRequest request;
    request.mode = FileChooserMode::open_many;
    request.title = "Please select the model file(s)";
    request.filter = "STL Mesh Files\t*.stl";
    request.start_folder = last_directory.empty() ? "." : last_directory;
    // "Preview On Open STL": a picture of the highlighted model, and the newest files first on request.
    const Fl_Menu_Item* preview = menu_item("Preferences/File Handling/Preview On Open STL");
    if (preview && preview->value()) {
        request.preview = true;
        request.date_sort_label = "Sort By Date";
    }
    const std::vector<std::string> names = user_interface().choose_files(request);
    if (names.empty()) return;
    const Fl_Menu_Item* combine =
        menu_item("Preferences/File Handling/Load multiple STLs into a single model");
    if (combine && combine->value()) {
        open_model_files(names, nullptr, {}, true);
        return;
    }
    for (const std::string& name : names) open_model_files({name}, nullptr, {}, true);
}

bool MainUI::load_project(const std::string& path) {
    ProjectProfiles project;
    if (!read_project_file(path, project)) return false;
    widgets_to_profiles();
    merge_project_profiles(project, [](const std::string& kind, const std::string& name) {
        const int answer = user_interface().ask_choice(profile_clash_question(kind, name),
                                                       {tr("Keep Old"), tr("Keep New"), tr("Rename Old")}, 0);
        return static_cast<ProfileClash>(std::clamp(answer, 0, 2));
    });
    sort_profile_lists();
    rebuild_profile_menus(true);
    profiles_to_widgets(true, nullptr);
    refresh_slice_settings();
    update_settings_activation();
    if (!unattended_run) save_profile_files();
    return true;
}

void MainUI::choose_project_file() {
    FileChooserRequest request;
    request.mode = FileChooserMode::open_one;
    request.title = "Select a Plyvander Project File or previously generated G-code";
    request.filter = "Plyvander Project Files\t*.plv\nG-code Files\t*.g*";
    request.start_folder = last_directory;
    const std::vector<std::string> names = user_interface().choose_files(request);
    if (names.empty()) return;
    if (!load_project(names.front())) show_alert("failed to load project '" + names.front() + "'");
}

void MainUI::save_project_as() {
    FileChooserRequest request;
    request.mode = FileChooserMode::save;
    request.title = "Save a Plyvander Project File";
    request.filter = "Plyvander Project Files\t*.plv";
    request.start_folder = last_directory;
    const std::vector<std::string> names = user_interface().choose_files(request);
    if (names.empty()) return;
    save_project(names.front());
}

bool MainUI::save_project(const std::string& chosen_name) {
    const std::string name = file_extension_text(chosen_name).empty() ? chosen_name + ".plv" : chosen_name;
    // Edits still in the widgets belong to the project.
    widgets_to_profiles();
    refresh_slice_settings();
    const std::vector<MaterialProfile> materials(extruder_materials.begin(), extruder_materials.end());
    std::string reason;
    if (write_project_file(name, current_or_default(printer_profiles, current_printer), materials,
                           current_or_default(style_profiles, current_style),
                           current_or_default(support_profiles, current_support), &reason))
        return true;
    show_alert("Failed to save file '" + name + "'" + (reason.empty() ? "" : " (" + reason + ")"));
    return false;
}

void MainUI::save_stl() {
    std::vector<float> triangles;
    if (!bed_->collect_bed_triangles(triangles)) {
        show_alert(tr("No models to save."));
        return;
    }
    const Fl_Menu_Item* unique = menu_item("Preferences/File Handling/Use Unique Filenames on Save");
    const std::string proposed = available_file_name(last_directory + "/" + default_output_name("stl"),
                                                     unique && unique->value(), "stl");
    FileChooserRequest request;
    request.mode = FileChooserMode::save;
    request.title = "Select the output file";
    request.filter = "STL Mesh File\t*.stl";
    request.start_folder = last_directory;
    request.preset_name = file_name_part(proposed);
    std::vector<std::string> names;
    {
        ToolkitLock lock;
        names = user_interface().choose_files(request);
    }
    if (names.empty()) return;
    const std::string name =
        file_extension_text(names.front()).empty() ? names.front() + ".stl" : names.front();
    last_directory = directory_part(name);
    if (write_stl_binary(name, triangles)) {
        show_message(tr("STL saved."));
    } else {
        show_alert(tr("STL save failed."));
    }
}
