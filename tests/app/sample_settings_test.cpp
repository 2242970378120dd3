// The bundled sample settings are what the wizard code makes: regenerated and compared file by file
// (profile dates aside). With PLYVANDER_UPDATE_SAMPLES=1 the test writes the bundled files instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/sample_settings.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace {

// Both tests read this folder, found two levels above PLYVANDER_TEST_DATA, and the first test
// rewrites it when PLYVANDER_UPDATE_SAMPLES is 1.
const std::filesystem::path kSampleSettings =
    std::filesystem::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples" / "settings";

// The file without its profile_date line.
std::string without_date(const std::string& bytes) {
    // rfind with start 0 only matches at the front of a line, so just lines that begin with
    // profile_date are dropped. For "a=1\nprofile_date=x\nb=2" the result is "a=1\nb=2\n".
    std::istringstream lines(bytes);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("profile_date", 0) != 0) kept += line + "\n";
    return kept;
}

// Every file below `folder`, relative, sorted.
std::vector<std::string> files_below(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    // Only regular files are listed, so an empty subfolder on one side does not make the lists
    // differ.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    // The iterator's order is unspecified, so the names are sorted to let the two lists be
    // compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(SampleSettings, BundledFilesAreWhatTheWizardsMake) {
    const char* update = std::getenv("PLYVANDER_UPDATE_SAMPLES");
    if (update && std::string(update) == "1") {
        // The old folder is removed first so files the generator no longer makes disappear. The
        // comparison below still runs after the rewrite.
        std::filesystem::remove_all(kSampleSettings);
        std::filesystem::create_directories(kSampleSettings);
        ASSERT_TRUE(write_sample_settings(kSampleSettings.string()));
    }
    TempDir fresh;
    ASSERT_TRUE(write_sample_settings(fresh.path().string()));
    const std::vector<std::string> made = files_below(fresh.path());
    // The file lists are compared before any contents, so a missing or extra file stops the test
    // here.
    ASSERT_EQ(made, files_below(kSampleSettings));
    // The count is fixed, so a change in how many files the generator makes fails even right after
    // the bundled files were rewritten.
    ASSERT_EQ(made.size(), 4u);
    for (const std::string& file : made) {
        EXPECT_EQ(without_date(read_file_bytes((fresh.path() / file).string())),
                  without_date(read_file_bytes((kSampleSettings / file).string())))
            << file;
    }
}

TEST(SampleSettings, OneMachineOneMaterialNoSupportASkirt) {
    // The profile lists are shared, so they are emptied first; each count of 1 then comes from
    // that folder alone.
    clear_profile_lists();
    const std::pair<const char*, int> kinds[] = {{"/_printers", kPrinterProfiles},
                                                 {"/_materials", kMaterialProfiles},
                                                 {"/_styles", kStyleProfiles},
                                                 {"/_supports", kSupportProfiles}};
    for (const auto& [folder, kind] : kinds)
        EXPECT_EQ(load_profiles(kSampleSettings.string() + folder, kind), 1) << folder;
    ASSERT_EQ(printer_profiles.size(), 1u);
    const PrinterProfile& printer = printer_profiles[0];
    EXPECT_EQ(printer.num_extruders, 1);
    EXPECT_EQ(printer.firmware_type, 2);  // 5D, absolute E
    EXPECT_EQ(printer.bed_size_x_mm, 200);
    EXPECT_EQ(printer.bed_size_y_mm, 200);
    EXPECT_EQ(printer.bed_size_z_mm, 200);
    EXPECT_FLOAT_EQ(printer.nozzle_dia_1, 0.4f);
    // The printer's first extruder names the bundled material by its display name, so the sample
    // profiles refer to each other.
    EXPECT_EQ(printer.ext_1_mat_name, material_profiles[0].display_name);
    EXPECT_FLOAT_EQ(material_profiles[0].fiber_dia_mm, 1.75f);
    EXPECT_EQ(material_profiles[0].temperature_C, 195);
    const SupportProfile& support = support_profiles[0];
    EXPECT_EQ(support.support_density, 0);
    EXPECT_EQ(support.raft_mode, 0);
    EXPECT_GT(support.brim_mm, 0);  // a skirt: a brim pushed away from the part
    EXPECT_GT(support.brim_gap_mm, 0);
    // Emptied again so later tests in the same process start without these profiles.
    clear_profile_lists();
}
