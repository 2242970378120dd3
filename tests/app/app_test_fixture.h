// A main window object over a small set of profiles, for the tests of the application folder: one printer
// with four extruders, two materials, one style and one support profile; the extruder material choices
// list the materials. The view link records what the window asked of the view.
#pragma once

#include <FL/Fl_Choice.H>

#include <memory>
#include <string>
#include <vector>

#include "app/main_ui.h"
#include "app/program_state.h"
#include "profiles/profile_lists.h"

struct RecordingView : ViewLink {
    int rebuilds = 0;
    int arranges = 0;
    int countdown = 0;
    std::string summary;
    std::vector<int> selected;
    void rebuild_bed_paths() override { ++rebuilds; }
    void request_arrange(bool, int) override { ++arranges; }
    void set_summary_text(const std::string& text) override { summary = text; }
    void select_model(int model) override { selected.push_back(model); }
    int seam_preview_countdown() const override { return countdown; }
    void set_seam_preview_countdown(int count) override { countdown = count; }
};

inline void fill_test_profiles() {
    clear_profile_lists();
    PrinterProfile printer;
    printer.display_name = "Test Printer";
    printer.num_extruders = 4;
    printer.ext_1_mat_name = printer.ext_2_mat_name = printer.ext_3_mat_name = printer.ext_4_mat_name = "PLA";
    printer_profiles.push_back(printer);
    MaterialProfile pla;
    pla.display_name = "PLA";
    MaterialProfile petg;
    petg.display_name = "PETG";
    petg.temperature_C = 235;
    material_profiles = {pla, petg};
    StyleProfile style;
    style.display_name = "Fine";
    style_profiles.push_back(style);
    SupportProfile support;
    support.display_name = "Grid";
    support_profiles.push_back(support);
}

class AppFixture {
  public:
    AppFixture() {
        fill_test_profiles();
        ui = std::make_unique<MainUI>();
        main_ui = ui.get();
        ui->view = &view;
        for (Kept slot : {Kept::ext1_material_choice, Kept::ext2_material_choice, Kept::ext3_material_choice,
                          Kept::ext4_material_choice, Kept::material_name_choice}) {
            auto* choice = ui->widgets.as<Fl_Choice>(slot);
            for (const MaterialProfile& material : material_profiles)
                choice->add(material.display_name.c_str());
        }
        ui->profiles_to_widgets(false, nullptr);
        ui->refresh_slice_settings();
    }
    ~AppFixture() {
        slicing_in_progress = false;
        loading_models = false;
        ui.reset();
        main_ui = nullptr;
        clear_profile_lists();
    }

    RecordingView view;
    std::unique_ptr<MainUI> ui;
};
