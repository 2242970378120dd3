// The Slice and Save commands: from the settings on screen to sliced paths on the bed and on to a G-code
// file, with the interface locked meanwhile; the print estimates of the sliced bed.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <span>

#include "app/calibration_wizards.h"
#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/model_container.h"
#include "app/output_names.h"
#include "app/print_estimates.h"
#include "app/program_state.h"
#include "app/setting_refusal_texts.h"
#include "app/settings_text_editor.h"
#include "app/widget_animation.h"
#include "geometry/model_geometry.h"
#include "platform/memory_failure.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "printjob/bed_reach.h"
#include "printjob/gcode_mode_check.h"
#include "printjob/gcode_writer.h"
#include "printjob/left_out_parts.h"
#include "printjob/model_entry.h"
#include "printjob/slicing_driver.h"
#include "profiles/profile_lists.h"
#include "profiles/setting_refusals.h"
#include "profiles/slice_settings.h"
#include "profiles/text_helpers.h"
#include "slicing/layer_heights.h"
#include "slicing/slice_debug_export.h"
#include "translation/format_texts.h"
#include "view/bed_model.h"

namespace {

template <class Profile>
const Profile* current_in(const std::vector<Profile>& list, int index) {
    if (list.empty()) return nullptr;
    return &list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

// A choice's selected item is valid when it names an entry of a list of `count`.
bool valid_selection(const Fl_Choice* choice, size_t count) {
    const int index = choice->value();
    return index >= 0 && static_cast<size_t>(index) < count;
}

// What the user is told when memory ran out while slicing (`model`: the model being sliced, when known).
std::string memory_ran_out_message(const std::string& model = {}) {
    std::string text = kMemoryRanOutText;
    if (!model.empty()) text += " while slicing '" + model + "'";
    return text +
           "; nothing was saved.\nSlice fewer or smaller models, with a coarser \"Oversample Resolution "
           "[mm]\"\nor fewer \"Slicing Threads\", or close other programs.";
}

void set_caption(Fl_Widget* button, const char* caption, const char* tip) {
    // A copy: the next catalogue load frees the translated text.
    button->copy_label(tr_label(caption));
    text_fitter().fit_widget(button);
    MainUI::set_tooltip_if_changed(button, tr(tip));
}

// The environment variable with which a test of the unattended run holds the save, its temporary file
// begun, until a stop signal comes: the test then signals the save at a known moment instead of a guessed
// one. The run says "Status: Saving, held until a signal comes" first.
constexpr const char* kHoldSaveVariable = "PLYVANDER_TEST_HOLD_SAVE";
// A hold that no signal ends gives up, so that a test gone wrong cannot keep the run for ever.
constexpr int kLongestHold_ms = 120000;

void hold_save_until_a_signal() {
    std::cout << "Status: Saving, held until a signal comes" << std::endl;
    for (int waited_ms = 0; stop_signal_number() == 0 && waited_ms < kLongestHold_ms; ++waited_ms)
        sleep_ms(1);
}

}  // namespace

// ---- Small commands ----

void MainUI::set_controls_active(bool active, bool keep_slice_button) {
    auto* panel = widgets.as<Fl_Group>(Kept::right_panel);
    panel->activate();
    set_children_active(panel, active);
    for (Kept slot : {Kept::settings_panel, Kept::path_percent_slider, Kept::menu_main}) {
        if (active) {
            widgets.get(slot)->activate();
        } else {
            widgets.get(slot)->deactivate();
        }
    }
    Fl_Widget* slice = widgets.get(Kept::slice_button);
    if (active || keep_slice_button) {
        slice->activate();
    } else {
        slice->deactivate();
    }
    widgets.get(Kept::preload_input)->deactivate();
    user_interface().process_events();
}

void MainUI::refresh_model_view() {
    quality_cache_ = -1;
    view->redraw(true);
    main_window()->redraw();
    rebuild_model_list();
    user_interface().process_events();
}

std::string MainUI::default_output_name(const std::string& extension) const {
    std::vector<NamedModel> models;
    for (const auto& entry : bed_->entries()) models.push_back({entry->label, entry->copy_count});
    return ::default_output_name(models, extension);
}

void MainUI::slice_or_cancel() {
    view->set_level_preview(-0.1f);
    if (slicing_in_progress || exporting_gcode || loading_model_files_) {
        cancel_requested = true;
        return;
    }
    if (completes_within_memory([this] { slice(); })) return;
    give_up_slice_without_memory();
}

void MainUI::answer_slice_button(const std::string& caption, bool second_click,
                                 const std::string& first_caption) {
    const std::string stop = tr_label("&Stop");
    const bool busy = slicing_in_progress || exporting_gcode || loading_model_files_;
    // The second click of a double click on Slice or Save is neither a Stop of what the first click
    // started nor the command once more.
    if (second_click && first_caption != stop) return;
    if (caption == stop) {
        // A Stop meant for a load or a slice that has ended since stops nothing and starts nothing.
        if (busy) slice_or_cancel();
        return;
    }
    // A Slice pressed before what runs now began does not stop it.
    if (busy) return;
    slice_or_cancel();
}

void MainUI::give_up_slice_without_memory() {
    // What the slice or the save had built when memory ran out is gone (a G-code file half-written went
    // with its temporary file). The merged layers may be half-built: they go, and every model is sliced
    // anew next time.
    driver_running_ = false;
    exporting_gcode = false;
    {
        ViewLock lock(bed_->view_mutex);
        bed_->bed_layers.clear();
        bed_->pause_layer_z.clear();
        for (const auto& entry : bed_->entries()) entry->slice_current = false;
        ++bed_->layers_generation;
    }
    set_view_controls_active(false);
    set_caption(widgets.get(Kept::slice_button), "&Slice", "Generate G-code for all parts on the bed");
    show_slice_figures();
    finish_slice(true);
    show_alert(memory_ran_out_message());
    last_slice_result = SliceResult::out_of_memory;
}

// ---- Slice ----

void MainUI::slice() {
    last_slice_result = SliceResult::none;
    widgets_to_profiles();
    if (printer_profiles.empty() || material_profiles.empty() || style_profiles.empty()) {
        show_alert(tr("You must have at least one printer, material, and style defined."));
        return;
    }
    if (!valid_selection(widgets.as<Fl_Choice>(Kept::printer_name_choice), printer_profiles.size())) {
        show_alert(tr("Please select a valid printer."));
        return;
    }
    if (!valid_selection(widgets.as<Fl_Choice>(Kept::style_name_choice), style_profiles.size())) {
        show_alert(tr("Please select a valid style."));
        return;
    }
    const PrinterProfile printer = *current_in(printer_profiles, current_printer);
    // What could not be saved is not sliced: settings no printer takes, models beyond the bed. Both are
    // told before anything else is asked (the output name, the memory warning).
    if (refuse_unprintable_settings(Refused::slice)) {
        last_slice_result = SliceResult::refused_settings;
        return;
    }
    // An arrangement waiting for the next draw (nothing draws in an unattended run) is run now, so that
    // the bed check sees where the models go.
    refresh_slice_settings();
    bed_->run_pending_arrangement();
    // Paths that will certainly lie beyond the bed are told before a slice; paths already sliced with
    // these settings are about to be checked point by point as the G-code is written.
    if (tell_models_off_the_bed() ||
        (!bed_->check_preview_current(current_settings) && refuse_paths_beyond_the_bed())) {
        last_slice_result = SliceResult::off_the_bed;
        return;
    }

    // Slice && Save: the output name first.
    const Fl_Menu_Item* slice_and_save =
        menu_item("Preferences/File Handling/Slice && Save (get filename before slice)");
    if (slice_and_save && slice_and_save->value() && output_file_name.empty()) {
        if (!choose_output_file(printer.extension)) return;
    }

    animate_settings_panel(0.1, false);
    save_preferences();

    slicing_in_progress = true;
    cancel_requested = (stop_signal_number() != 0);
    // "Disable 3D View on Slice": the view shows only its background until the slice has ended.
    const Fl_Menu_Item* no_3d_view = menu_item("Preferences/Display Options/Disable 3D View on Slice");
    view->set_scene_paused(no_3d_view && no_3d_view->value());
    set_controls_active(false, true);
    view->select_model(-1);
    refresh_slice_settings();

    Fl_Widget* button = widgets.get(Kept::slice_button);
    if (bed_->check_preview_current(current_settings)) {
        save_gcode();
        finish_slice(false);
    } else {
        set_caption(button, "&Stop", "Stop the current slicing operation");
        run_slicing_driver(printer);
        finish_slice(true);
    }
}

bool MainUI::refuse_unprintable_settings(Refused refused_command) {
    refresh_slice_settings();
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    const StyleProfile* style = current_in(style_profiles, current_style);
    const SupportProfile* support = current_in(support_profiles, current_support);
    if (!printer || !style || !support) return false;
    const size_t used = static_cast<size_t>(std::clamp(printer->num_extruders, 1, 4));
    const std::vector<ProfileRefusal> refused =
        profile_refusals(*printer, std::span<const MaterialProfile>(extruder_materials.data(), used), *style,
                         *support, bed_->printing_extruders());
    // The tuning wizard's values stand in for settings in every layer they vary.
    const std::vector<std::string> tuning = tuning_values_no_printer_takes(tuning_parameter);
    const std::vector<std::string> modes = templates_against_the_written_modes(
        *printer, std::span<const MaterialProfile>(extruder_materials.data(), used));
    if (refused.empty() && tuning.empty() && modes.empty()) return false;
    // An unattended run names the profile file's key and value; the window names the field the user types
    // into, with the values it takes as they are typed there.
    const std::string nothing =
        unattended_run || refused_command == Refused::save ? "Nothing is saved: " : "Nothing is sliced: ";
    std::string text;
    if (!refused.empty() || !tuning.empty())
        text = nothing + "these settings are beyond what a printer can take.";
    for (const ProfileRefusal& refusal : refused)
        text += "\n" + (unattended_run ? refusal_text(refusal) : window_refusal_text(binding(), refusal));
    for (const std::string& line : tuning) text += "\n" + line;
    if (!modes.empty())
        text += (text.empty() ? "" : "\n") + nothing +
                "these G-code templates leave the printer in another mode than the G-code is written in.";
    for (const std::string& line : modes) text += "\n" + line;
    show_alert(text);
    return true;
}

bool MainUI::tell_models_off_the_bed() {
    const std::vector<std::string> off = bed_->models_off_the_bed();
    if (off.empty()) return false;
    constexpr size_t kModelsNamed = 5;
    std::string text = "Models reach beyond the bed; no G-code is saved until they fit.";
    for (size_t i = 0; i < off.size() && i < kModelsNamed; ++i) text += "\n" + off[i];
    if (off.size() > kModelsNamed)
        text += "\n... and " + std::to_string(off.size() - kModelsNamed) + " more.";
    show_alert(text);
    return true;
}

bool MainUI::refuse_paths_beyond_the_bed() {
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    if (!printer) return false;
    const MaterialProfile& material =
        extruder_materials[static_cast<size_t>(std::clamp(printer->model_ext, 0, 3))];
    const WrittenFrame frame = model_extruder_frame(*printer, material);
    const std::optional<OffBedExtrusion> off =
        path_certainly_beyond_bed(bed_->printed_outlines(current_settings, frame), frame);
    if (!off) return false;
    // The words of the writer's check of every written point, which would refuse the same after the slice.
    show_alert(off_bed_message(output_file_name, *off));
    return true;
}

bool MainUI::choose_output_file(const std::string& extension) {
    output_file_name = default_output_name(extension);
    const Fl_Menu_Item* unique = menu_item("Preferences/File Handling/Use Unique Filenames on Save");
    const std::string proposed =
        available_file_name(last_directory + "/" + output_file_name, unique && unique->value(), extension);
    FileChooserRequest request;
    request.mode = FileChooserMode::save;
    request.title = "Select the output file";
    request.filter = "G-code Files\t*." + extension;
    request.start_folder = last_directory;
    request.preset_name = file_name_part(proposed);
    std::vector<std::string> chosen;
    {
        ToolkitLock lock;
        chosen = user_interface().choose_files(request);
    }
    if (chosen.empty()) {
        output_file_name.clear();
        return false;
    }
    output_file_name = chosen.front();
    return true;
}

namespace {

// The models of a slice (the generated prime-pillar entry aside) that gave nothing, and the files of
// models that gave nothing of them, when at least one model prints: with none printing, the slice failed
// as a whole and says so itself. `outcomes` are the slicing driver's, by entry.
std::vector<LeftOutPart> parts_left_out_of_the_print(const std::vector<ModelEntry*>& entries,
                                                     const std::vector<EntryOutcome>& outcomes) {
    const auto is_model = [](const ModelEntry* entry) { return !entry->is_generated_paths(); };
    const bool any_prints = std::any_of(entries.begin(), entries.end(), [&](const ModelEntry* entry) {
        return is_model(entry) && entry->slice_current && prints_anything(*entry);
    });
    std::vector<LeftOutPart> parts;
    if (!any_prints) return parts;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!is_model(entries[i])) continue;
        const bool refused = i < outcomes.size() && outcomes[i].outcome == SliceOutcome::refused;
        for (LeftOutPart& part : parts_left_out(*entries[i], refused ? outcomes[i].reason : std::string()))
            parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

void MainUI::run_slicing_driver(const PrinterProfile& printer) {
    std::vector<ModelEntry*> entries;
    for (const auto& entry : bed_->entries())
        if (entry->copy_count != 0) entries.push_back(entry.get());

    SliceAllRequest request;
    request.settings = current_settings;
    // One layer plan over all models when the style joins their layers.
    if (current_settings.force_joint_layers && entries.size() >= 2) {
        std::vector<MeshTriangle> triangles;
        Vector3d top;
        for (const ModelEntry* entry : entries) {
            triangles.insert(triangles.end(), entry->geometry.triangles.begin(),
                             entry->geometry.triangles.end());
            top = top.max(entry->geometry.bounds_max);
        }
        if (!triangles.empty()) {
            plan_layer_heights(current_settings.layer_thickness_mm, current_settings.max_layer_thickness_mm,
                               current_settings.unsupported_stepover_mm,
                               current_settings.supported_stepover_mm, request.job.joint_plan,
                               current_settings.printer_z_step_mm, current_settings.first_layer_thickness_mm,
                               triangles, top);
        }
    }
    entries.insert(entries.begin(), &bed_->pillar_entry());

    request.job.progress = [this] { refresh_model_view(); };
    request.job.cancel = &cancel_requested;
    request.job.hooks = slice_test_hooks;
    request.job.workers = slicing_workers();
    if (const SupportProfile* support = current_in(support_profiles, current_support))
        request.job.support = *support;
    // Progress lines only in an unattended run with hidden windows.
    if (!output_file_name.empty() && !main_window()->shown()) request.job.status = &std::cout;
    for (int k = 0; k < 4; ++k) request.job.extruder_slots[k] = bed_->role_extruder[static_cast<size_t>(k)];
    request.ram_warning_mb = static_cast<float>(widgets.as<Fl_Valuator>(Kept::ram_warning_input)->value());
    request.ram_warning_enabled = &ram_warning_enabled;
    request.model_ext = std::clamp(printer.model_ext, 0, 3);
    request.num_extruders = printer.num_extruders;

    driver_running_ = true;
    const SliceRunReport report = slice_all_models(entries, request);
    driver_running_ = false;
    if (request.job.status) std::cout.flush();
    tell_thread_start_failure();

    // A refusal was said once, by the preparation that refused: it is not repeated here, and it stands
    // for the general "could not be sliced" below.
    bool refusal_said = false;
    for (const EntryOutcome& outcome : report.outcomes)
        refusal_said |= outcome.outcome == SliceOutcome::refused && !outcome.reason.empty();

    view->rebuild_bed_paths();
    set_view_controls_active(!bed_->bed_layers.empty());

    Fl_Widget* button = widgets.get(Kept::slice_button);
    for (size_t i = 0; i < report.outcomes.size(); ++i) {
        if (report.outcomes[i].outcome != SliceOutcome::out_of_memory) continue;
        show_alert(memory_ran_out_message(entries[i]->label));
        set_caption(button, "&Slice", "Generate G-code for all parts on the bed");
        last_slice_result = SliceResult::out_of_memory;
        return;
    }
    if (cancel_requested) {
        show_message(tr("Slicing Canceled"));
        set_caption(button, "&Slice", "Generate G-code for all parts on the bed");
        last_slice_result = SliceResult::canceled;
        return;
    }
    const std::string took =
        format_translated("Last slice took %1.2f seconds.", double(report.ticks) * 0.001);
    set_tooltip_if_changed(widgets.get(Kept::log_box), took.c_str());
    set_caption(button, "&Save", "Save the G-code to a file");
    const bool all_current = bed_->check_preview_current(current_settings);
    // Beside models that print, one that gave nothing (or a file of one) is named: it would vanish from the
    // print without a word. An unattended run then saves nothing; the window leaves the choice to the user.
    const std::vector<LeftOutPart> left_out = parts_left_out_of_the_print(entries, report.outcomes);
    if (!left_out.empty())
        show_alert(left_out_message(left_out, current_settings.layer_thickness_mm,
                                    current_settings.extrusion_width));
    if (!all_current) {
        if (!refusal_said)
            show_alert(
                tr("The model(s) could not be sliced with current settings.\nMost likely the walls are "
                   "thinner than the extrusion width."));
        last_slice_result = SliceResult::not_sliced;
        return;
    }
    if (!left_out.empty() && unattended_run) {
        last_slice_result = SliceResult::parts_left_out;
        return;
    }
    if (!output_file_name.empty()) save_gcode();
}

// ---- Slice debug export ----

void MainUI::export_slice_debug_files(ModelContainer& tile) {
    if (slicing_in_progress || exporting_gcode || loading_models) return;
    ModelEntry& entry = tile.entry();
    ModelGeometry& model = entry.geometry;
    // The files take the entry's name, one line of it, in the working folder.
    std::string base = entry.name;
    std::replace(base.begin(), base.end(), '\n', '_');
    // The view keys a layer by its top (or a raft code, or all layers); the model keys its layers by their
    // centres: the layer shown is the one with the highest centre below the key. The model's layer plan is
    // the plan of its paths: the cut below takes it as it is.
    float centre_z = -1.0f;
    SliceJobOptions options;
    {
        MutexLock lock(model_mutex);
        const auto above = model.layer_centres.lower_bound(bed_->shown_layer_z);
        if (above != model.layer_centres.begin()) centre_z = *std::prev(above);
        options.joint_plan = model.layer_boundaries;
    }
    if (entry.layer_paths.empty() || centre_z < 0.0f || base.empty()) {
        show_message("No slice debug file was written: '" + base +
                     "' has no sliced layer on view. Slice it and show one of its layers first.");
        return;
    }

    // As a slice: the interface locked, the Slice button stops the cut.
    Fl_Widget* button = widgets.get(Kept::slice_button);
    const std::string caption = button->label() ? button->label() : "";
    const std::string tip = button->tooltip() ? button->tooltip() : "";
    slicing_in_progress = true;
    cancel_requested = (stop_signal_number() != 0);
    set_controls_active(false, true);
    set_caption(button, "&Stop", "Stop the current slicing operation");
    // The view shows the cut's progress on the model; nothing else of the bed changes.
    options.progress = [this] { view->redraw(false); };
    options.cancel = &cancel_requested;
    options.workers = slicing_workers();
    int written = 0;
    driver_running_ = true;
    const EntryOutcome outcome = with_cut_grids(entry, entry.settings_used, options, [&] {
        export_slice_debug(model, centre_z, base, entry.layer_paths, &written);
    });
    driver_running_ = false;
    button->copy_label(caption.c_str());
    text_fitter().fit_widget(button);
    set_tooltip_if_changed(button, tip.c_str());
    slicing_in_progress = false;
    set_controls_active(true, false);
    view->redraw(false);
    request_heap_return();

    switch (outcome.outcome) {
        case SliceOutcome::canceled:
            show_message(tr("Slicing Canceled"));
            return;
        case SliceOutcome::out_of_memory:
            show_alert(memory_ran_out_message(entry.label));
            return;
        case SliceOutcome::refused:  // the preparation said why
            return;
        default:
            break;
    }
    if (written == 0)
        show_message("No slice debug file was written: '" + base +
                     "' holds no slice grid of the layer shown.");
}

void MainUI::finish_slice(bool sliced) {
    output_file_name.clear();
    set_controls_active(false, false);
    slicing_in_progress = false;
    set_controls_active(true, false);
    view->set_scene_paused(false);
    animate_settings_panel(0.1, false);
    // New layers are shown from the top; a save alone leaves the layer the user looks at.
    auto* slider = widgets.as<Fl_Valuator>(Kept::layer_slider);
    const int layers = static_cast<int>(bed_->bed_layers.size());
    slider->range(-(std::max(layers, 1) - 1), 0);
    if (sliced) slider->value(-(std::max(layers, 1) - 1));
    update_layer_readout();
    refresh_model_view();
    open_waiting_drops_later();
    // The run's grids and job records are free now.
    request_heap_return();
}

// ---- Save G-code ----

void MainUI::save_gcode() {
    if (bed_->bed_layers.empty()) {
        show_alert(tr("No paths to save."));
        last_slice_result = SliceResult::save_failed;
        return;
    }
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    const StyleProfile* style = current_in(style_profiles, current_style);
    const SupportProfile* support = current_in(support_profiles, current_support);
    if (!printer || !style || !support) return;
    const std::string extension = printer->extension;
    std::string name = output_file_name;
    if (name.empty()) {
        if (!choose_output_file(extension)) return;
        name = output_file_name;
        output_file_name.clear();
    }
    if (const std::string refusal = output_name_refusal(name, extension, {}); !refusal.empty()) {
        show_alert(refusal);
        last_slice_result = SliceResult::save_failed;
        return;
    }
    name = with_default_extension(name, extension);
    last_directory = directory_part(name);
    refresh_slice_settings();
    if (refuse_unprintable_settings(Refused::save) || tell_models_off_the_bed()) {
        last_slice_result = SliceResult::save_failed;
        return;
    }

    GcodeJob job;
    job.pause_keys = pause_layer_keys();

    // A sliding panel reaches its place before the export takes the main thread.
    widget_animator().finish_tweens();
    cancel_requested = (stop_signal_number() != 0);
    exporting_gcode = true;
    Fl_Widget* button = widgets.get(Kept::slice_button);
    set_caption(button, "&Stop", "Stop the current saving operation");

    job.output_path = name;
    job.bed_layers = &bed_->bed_layers;
    job.bed_order = &bed_->bed_extruder_order;
    for (const auto& entry : bed_->entries())
        if (entry->copy_count > 0) job.entries.push_back(entry.get());
    job.sequential = widgets.as<Fl_Choice>(Kept::print_order_choice)->value() == kPrintOrderSequential;
    job.quality_fraction = static_cast<float>(widgets.as<Fl_Valuator>(Kept::quality_slider)->value() * 0.01);
    job.printer = *printer;
    job.materials.assign(extruder_materials.begin(), extruder_materials.end());
    job.support = *support;
    job.style = *style;
    job.settings = current_settings;
    job.view = bed_.get();
    job.build_time_estimate_min = estimated_minutes;
    job.build_cost_estimate = estimated_cost;
    job.time_map = &extrusion_time_map;
    // The tuning wizard's parameter: a kind of 0 ("None") varies nothing.
    job.tuning = &tuning_parameter;
    job.texture = &surface_texture;
    job.prime_position = bed_->pillar_position;
    job.write_build_log = write_build_log;
    job.settings_folder = settings_folder;
    job.cancel = &cancel_requested;
    if (unattended_run && std::getenv(kHoldSaveVariable) != nullptr)
        job.header_written = hold_save_until_a_signal;
    const GcodeWriteResult result = write_gcode(job);
    report_save(result, name);
    set_caption(button, "&Save", "Save the G-code to a file");
    cancel_requested = (stop_signal_number() != 0);
    exporting_gcode = false;
    // The writer's text and its conditioned copies of the paths are free now.
    request_heap_return();
    // The window says where the file went (an unattended run's caller named it).
    if (result.success && !unattended_run)
        show_message(format_translated("G-code saved as '%s'.", name.c_str()));
}

std::set<float> MainUI::pause_layer_keys() {
    // Pauses: after every hollow part, and after the heights typed in.
    std::set<float> keys;
    if (widgets.as<Fl_Check_Button>(Kept::pause_after_void_check)->value()) keys = bed_->pause_layer_z;
    char* pause_text =
        static_cast<SettingsTextEditor*>(widgets.get(Kept::pause_heights_editor))->text_buffer().text();
    const PauseHeights typed = pause_keys_from_text(pause_text ? pause_text : "", bed_->bed_layers);
    std::free(pause_text);
    keys.insert(typed.keys.begin(), typed.keys.end());
    for (const std::string& word : typed.bad_words)
        show_alert(std::string(tr("Pause after Z: not a number: ")) + word);
    return keys;
}

void MainUI::report_save(const GcodeWriteResult& result, const std::string& name) {
    if (result.success) {
        bed_->time_map_text = result.time_map_text;
        time_map_text_ = result.time_map_text;
        widgets.get(Kept::time_map_box)->label(time_map_text_.c_str());
        text_fitter().fit_widget(widgets.get(Kept::time_map_box));
        if (widgets.as<Fl_Check_Button>(Kept::time_map_check)->value() && !unattended_run) show_time_map();
        last_slice_result = SliceResult::saved;
        // The last progress line of an unattended run names the file as written, extension and all.
        if (unattended_run && !main_window()->shown())
            std::cout << "Status: Saved '" << name << "'" << std::endl;
    } else if (cancel_requested || result.canceled) {
        show_message(tr("Save canceled."));
        last_slice_result = SliceResult::canceled;
    } else {
        show_alert(tr("Save failed."));
        last_slice_result = SliceResult::save_failed;
    }
}

std::string MainUI::output_name_refusal(const std::string& name, const std::string& extension,
                                        std::vector<std::string> models) const {
    for (const auto& entry : bed_->entries())
        models.insert(models.end(), entry->geometry.file_names.begin(), entry->geometry.file_names.end());
    // Every file of the profile folders, and the INI files beside them (old combined profiles, the lock).
    std::error_code error;
    const std::string folders[] = {settings_folder, settings_folder + "/_printers",
                                   settings_folder + "/_materials", settings_folder + "/_styles",
                                   settings_folder + "/_supports"};
    for (const std::string& folder : folders) {
        for (std::filesystem::directory_iterator file(folder, error), end; !error && file != end;
             file.increment(error)) {
            const std::string path = file->path().string();
            if (folder != settings_folder ||
                compare_text_ignoring_case(file_extension_text(path), ".ini") == 0)
                models.push_back(path);
        }
    }
    return output_name_problem(name, extension, models);
}

// ---- Print estimates ----

MainUI::SliceFigures MainUI::slice_figures() const {
    if (bed_->bed_layers.empty()) return SliceFigures::none;
    // The bed keeps the paths of models that need slicing again until the next slice: the figures of
    // those paths are not the models' figures.
    return bed_->slice_marked_current() ? SliceFigures::standing : SliceFigures::gone;
}

void MainUI::show_slice_figures() {
    slice_figures_shown_ = slice_figures();
    if (slice_figures_shown_ == SliceFigures::none) {
        // The estimate of no paths, whether or not one ran since the paths went.
        estimated_minutes = estimated_volume_cm3 = estimated_cost = 0;
        filament_used_per_extruder.fill(0);
    }
    show_estimate_texts();
    update_status_texts();  // the view's summary shows the filament lengths
    update_layer_readout();
}

void MainUI::show_estimate_texts() {
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    const int extruders = printer ? printer->num_extruders : 1;
    const bool stale = slice_figures() == SliceFigures::gone;
    std::string filament =
        stale ? stale_filament_text(extruders) : filament_text(filament_used_per_extruder, extruders);
    Fl_Widget* filament_box = widgets.get(Kept::filament_box);
    if (filament != filament_text_ || filament_box->label() != filament_text_.c_str()) {
        filament_text_ = std::move(filament);
        filament_box->label(filament_text_.c_str());
        text_fitter().fit_widget(filament_box);
        filament_box->redraw_label();
    }
    const std::string log = stale
                                ? stale_estimate_log_text()
                                : estimate_log_text(estimated_volume_cm3, estimated_cost, estimated_minutes);
    auto* log_box = widgets.as<Fl_Output>(Kept::log_box);
    if (!log_box->value() || log != log_box->value()) log_box->value(log.c_str());
}

namespace {

void estimate_timeout_cb(void* data) {
    auto* ui = static_cast<MainUI*>(data);
    ui->update_print_estimates();
    ui->refresh_model_view();
}

}  // namespace

void MainUI::restart_estimate_timer(double delay_s) {
    Fl::remove_timeout(estimate_timeout_cb, this);
    Fl::add_timeout(delay_s, estimate_timeout_cb, this);
    estimate_delay_s_ = delay_s;
}

void MainUI::cancel_estimate_timer() {
    Fl::remove_timeout(estimate_timeout_cb, this);
}

double MainUI::pending_estimate_delay_s() const {
    return Fl::has_timeout(estimate_timeout_cb, const_cast<MainUI*>(this)) ? estimate_delay_s_ : 0.0;
}

void MainUI::update_print_estimates() {
    const PrinterProfile* printer = current_in(printer_profiles, current_printer);
    const StyleProfile* style = current_in(style_profiles, current_style);
    const SupportProfile* support = current_in(support_profiles, current_support);
    EstimateInput input;
    if (printer) input.printer = *printer;
    if (style) input.style = *style;
    if (support) input.support = *support;
    input.materials = extruder_materials;
    input.settings = current_settings;
    input.quality_fraction =
        static_cast<float>(widgets.as<Fl_Valuator>(Kept::quality_slider)->value() * 0.01);
    // A textured perimeter is wider by the texture's depth times its mean value.
    input.perimeter_factor = 1.0f + surface_texture.depth * surface_texture.mean_value();
    PrintEstimate estimate;
    {
        ViewLock lock(bed_->view_mutex);
        ToolkitLock toolkit;
        estimate = estimate_print(bed_->bed_layers, bed_->bed_extruder_order, input);
        // The estimate sets each path's printed width, which the view's ribbons are built from.
        ++bed_->layers_generation;
    }
    estimated_minutes = estimate.minutes;
    estimated_volume_cm3 = estimate.volume_cm3;
    estimated_cost = estimate.cost;
    extrusion_time_map = estimate.time_map;
    std::copy(estimate.filament_mm.begin(), estimate.filament_mm.end(), filament_used_per_extruder.begin());
    // The layer display follows the new layers (the slider's layer and height).
    show_slice_figures();
}

int MainUI::slicing_workers() {
    // No more workers than cores the process may run on: a saved count may come from a larger machine or
    // from a run without a processor affinity.
    return std::clamp(
        static_cast<int>(std::lround(widgets.as<Fl_Valuator>(Kept::slicing_threads_slider)->value())), 1,
        static_cast<int>(core_count()));
}
