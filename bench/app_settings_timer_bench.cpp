// One step of the one-second settings timer on the full settings panel: every bound widget read back into
// the four profiles, every widget written again, the settings snapshot rebuilt and the status texts
// updated. It runs on the main thread every second, so it should take well under a millisecond.
// Built without a display: the widgets exist but are never drawn.
#include <benchmark/benchmark.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Valuator.H>

#include <cstdlib>

#include "app/main_ui.h"
#include "app/program_state.h"
#include "profiles/profile_lists.h"

namespace {

struct Panel {
    Panel() {
        unsetenv("DISPLAY");
        clear_profile_lists();
        PrinterProfile printer;
        printer.num_extruders = 4;
        printer_profiles.push_back(printer);
        MaterialProfile pla;
        pla.display_name = "PLA";
        MaterialProfile petg;
        petg.display_name = "PETG";
        material_profiles = {pla, petg};
        style_profiles.push_back(StyleProfile());
        support_profiles.push_back(SupportProfile());
        main_ui = &ui;
        for (Kept slot : {Kept::ext1_material_choice, Kept::ext2_material_choice, Kept::ext3_material_choice,
                          Kept::ext4_material_choice}) {
            for (const MaterialProfile& m : material_profiles)
                ui.widgets.as<Fl_Choice>(slot)->add(m.display_name.c_str());
        }
        ui.profiles_to_widgets(true, nullptr);
        ui.widgets_to_profiles();
    }
    MainUI ui;
};

// Nothing changed since the last step: the usual case.
void BM_SettingsTimerStepUnchanged(benchmark::State& state) {
    Panel panel;
    for (auto _ : state) benchmark::DoNotOptimize(panel.ui.widgets_to_profiles());
}
BENCHMARK(BM_SettingsTimerStepUnchanged)->Unit(benchmark::kMicrosecond);

// The user changed one number since the last step.
void BM_SettingsTimerStepAfterAnEdit(benchmark::State& state) {
    Panel panel;
    auto* width = panel.ui.widgets.as<Fl_Valuator>(Kept::extrusion_width_input);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        width->value(wide ? 0.6 : 0.5);
        benchmark::DoNotOptimize(panel.ui.widgets_to_profiles());
    }
}
BENCHMARK(BM_SettingsTimerStepAfterAnEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
