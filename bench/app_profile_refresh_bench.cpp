// Copy of a style with 300 profiles of each kind in the settings folder: the copy's file written, the
// lists sorted and saved (each profile's file compared with the profile), and every profile choice and
// linked list of the real windows refilled. The user waits for it after pressing Copy, so it should stay
// well under a tenth of a second. Built without a display: the widgets exist but are never drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_ui.h"
#include "app/program_state.h"
#include "platform/user_interface.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"

namespace {

constexpr int kProfilesOfEachKind = 300;

// Answers every name prompt with a new name and every question with its default.
class NamingInterface : public ConsoleUserInterface {
  public:
    void show_message(MessageKind, const std::string&) override {}
    std::optional<std::string> ask_text(const TextPrompt&) override {
        return "Copy " + std::to_string(++count_);
    }

  private:
    int count_ = 0;
};

template <class Profile>
void fill(std::vector<Profile>& list, const char* stem) {
    for (int i = 0; i < kProfilesOfEachKind; ++i) {
        Profile record;
        record.display_name = record.section_name = stem + std::to_string(i);
        list.push_back(record);
    }
}

void BM_RefreshAfterCopy(benchmark::State& state) {
    unsetenv("DISPLAY");
    NamingInterface naming;
    UserInterface* previous = set_user_interface(&naming);
    char pattern[] = "/tmp/plyvander-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    clear_profile_lists();
    fill(printer_profiles, "Printer ");
    fill(material_profiles, "Material ");
    fill(style_profiles, "Style ");
    fill(support_profiles, "Support ");
    save_profiles(folder);
    {
        MainUI ui;
        main_ui = &ui;
        ui.settings_folder = folder;
        ui.selected_profile_kind = 't';
        ui.rebuild_profile_menus(true);
        for (auto _ : state) {
            ui.copy_profile();
            state.PauseTiming();
            const std::string name = style_profiles[static_cast<std::size_t>(current_style)].display_name;
            std::filesystem::remove(kind_folder_path(folder, kStyleProfiles) + "/" + name + ".ini");
            forget_profile_file(kStyleProfiles, name);
            style_profiles.erase(style_profiles.begin() + current_style);
            current_style = 0;
            state.ResumeTiming();
        }
        main_ui = nullptr;
    }
    clear_profile_lists();
    std::filesystem::remove_all(folder);
    set_user_interface(previous);
}
BENCHMARK(BM_RefreshAfterCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
