// The profile wizards' Create without windows: answers become a new current profile, linked to the
// current ones and saved; refused answers leave the lists and the settings folder as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <variant>

#include "app/profile_wizards.h"
#include "profile_lists_copy.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace {

// SetUp makes one profile of each kind, with a two-extruder printer, and saves them. Refused
// answers can then be checked against both the lists and the folder's bytes. Because settings is a
// unique_ptr, each call to SetUp replaces the previous TempDir with a fresh folder.
class ProfileWizards : public testing::Test {
  protected:
    void SetUp() override {
        settings = std::make_unique<TempDir>();
        clear_profile_lists();
        PrinterProfile printer;
        printer.display_name = printer.section_name = "Shop Printer";
        printer.num_extruders = 2;
        printer_profiles.push_back(printer);
        MaterialProfile pla;
        pla.display_name = pla.section_name = "PLA";
        material_profiles.push_back(pla);
        StyleProfile style;
        style.display_name = style.section_name = "Fine";
        style_profiles.push_back(style);
        SupportProfile support;
        support.display_name = support.section_name = "Grid";
        support_profiles.push_back(support);
        // A failed save stops the test at once, since every later check compares against this
        // folder.
        ASSERT_TRUE(save_profiles(folder()));
    }
    void TearDown() override { clear_profile_lists(); }
    std::string folder() const { return settings->path().string(); }

    std::unique_ptr<TempDir> settings;
};

using Answers =
    std::variant<PrinterWizardAnswers, MaterialWizardAnswers, StyleWizardAnswers, SupportWizardAnswers>;

// Sends each kind of answers to its own create function. Only the if constexpr branch that matches
// the held type is compiled for each instantiation, and every branch returns a WizardResult.
WizardResult create(const Answers& answers, const WizardContext& context) {
    return std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, PrinterWizardAnswers>) return create_printer_profile(a, context);
            if constexpr (std::is_same_v<A, MaterialWizardAnswers>)
                return create_material_profile(a, context);
            if constexpr (std::is_same_v<A, StyleWizardAnswers>) return create_style_profile(a, context);
            if constexpr (std::is_same_v<A, SupportWizardAnswers>) return create_support_profile(a, context);
        },
        answers);
}

// Answers for a two-extruder printer. Only the nozzle and the bed height vary per row, which keeps
// each refusal row to one changed value.
PrinterWizardAnswers printer(std::string name, float nozzle = 0.4f, float z = 180) {
    PrinterWizardAnswers a;
    a.extruder_count = 2;
    a.firmware_type = 1;
    a.bed_x_mm = 200;
    a.bed_y_mm = 210;
    a.bed_z_mm = z;
    a.round_bed = true;
    a.origin_in_centre = true;
    a.xy_steps_per_mm = 80;
    a.z_steps_per_mm = 400;
    a.nozzle_diameter_mm = nozzle;
    a.nozzle_bore_length_mm = 0.6f;
    a.drive_length_mm = 40;
    a.name = std::move(name);
    return a;
}

// Only extruder 2 is ticked, which the CreateTable checks rely on: extruder 2 gets the new
// material and extruder 1 does not.
MaterialWizardAnswers material(std::string name, float temperature = 230, float diameter = 1.75f) {
    MaterialWizardAnswers a;
    a.family = "PET-G";
    a.print_temperature_C = temperature;
    a.bed_temperature_C = 87;
    a.filament_diameter_mm = diameter;
    a.heated_chamber = true;
    a.in_extruder = {false, true};
    a.name = std::move(name);
    return a;
}

StyleWizardAnswers style(std::string name, float nozzle = 0.6f) {
    StyleWizardAnswers a;
    a.nozzle_diameter_mm = nozzle;
    a.print_type = 2;
    a.name = std::move(name);
    return a;
}

SupportWizardAnswers support(std::string name, float nozzle = 0.4f) {
    SupportWizardAnswers a;
    a.nozzle_diameter_mm = nozzle;
    a.support_type = 1;
    a.use_raft = true;
    a.many_parts = true;
    a.skirt_or_brim = 2;
    a.name = std::move(name);
    return a;
}

// The record the wizard must make from the answers: a default record given the kind's wizard defaults,
// named, and linked to the current profiles as they were before.
template <class Profile>
Profile expected_record(const Answers& answers, const std::string& name) {
    // Starts from a default record and runs apply_wizard only when the answers' type matches
    // Profile. Any other pairing leaves the defaults, which the tests never compare.
    Profile record;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, PrinterWizardAnswers> &&
                          std::is_same_v<Profile, PrinterProfile>) {
                record.apply_wizard(a.extruder_count, a.firmware_type, a.bed_x_mm, a.bed_y_mm, a.bed_z_mm,
                                    a.origin_in_centre, a.round_bed, a.xy_steps_per_mm, a.z_steps_per_mm,
                                    a.nozzle_diameter_mm, a.nozzle_bore_length_mm, a.drive_length_mm);
                // A new printer takes the current style, support and material that SetUp made,
                // "Fine", "Grid" and "PLA". All four extruder material names become "PLA".
                record.MRU_style = "Fine";
                record.MRU_support = "Grid";
                record.MRU_material = record.ext_1_mat_name = record.ext_2_mat_name = record.ext_3_mat_name =
                    record.ext_4_mat_name = "PLA";
            }
            if constexpr (std::is_same_v<A, MaterialWizardAnswers> &&
                          std::is_same_v<Profile, MaterialProfile>)
                record.apply_wizard(a.family.c_str(), a.filament_diameter_mm, a.print_temperature_C,
                                    a.bed_temperature_C, a.heated_chamber);
            if constexpr (std::is_same_v<A, StyleWizardAnswers> && std::is_same_v<Profile, StyleProfile>)
                record.apply_wizard(a.nozzle_diameter_mm, a.print_type);
            if constexpr (std::is_same_v<A, SupportWizardAnswers> && std::is_same_v<Profile, SupportProfile>)
                record.apply_wizard(a.nozzle_diameter_mm, a.support_type, a.use_raft, a.large_parts,
                                    a.many_parts, a.skirt_or_brim);
        },
        answers);
    record.display_name = record.section_name = name;
    return record;
}

// Checks the new current profile of one kind and that its file reads back to the same settings.
template <class Profile>
void check_created(const Answers& answers, const std::string& name, std::vector<Profile>& list, int current,
                   std::size_t size_before, const std::string& folder, const char* kind_folder) {
    // The list must grow by exactly one, and the new profile must be both last and current.
    ASSERT_EQ(list.size(), size_before + 1) << name;
    ASSERT_EQ(current, static_cast<int>(list.size()) - 1) << name;
    Profile& made = list.back();
    Profile expected = expected_record<Profile>(answers, name);
    // The wizard stamps its own date, which cannot be known beforehand, so the expected record
    // copies it before comparing.
    expected.profile_date = made.profile_date;
    EXPECT_TRUE(made == expected) << name;

    constexpr int kKind = profile_kind_number<Profile>();
    const std::string path = profile_file_path(folder, kKind, name);
    ASSERT_FALSE(path.empty()) << name;
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder) / kind_folder) << name;
    // The ini text is taken before the lists are cleared, since `made` refers into a list that the
    // load below replaces.
    const std::string text = made.to_ini_text();
    // Snapshots all four lists before clearing them. Only the lists are put back at the end, not
    // the current indices.
    const ListsCopy kept;
    clear_profile_lists();
    // Reading back only this kind's folder must find size_before + 1 files: the one SetUp saved
    // and the new one. `list` refers to the program-wide list, so after this it holds the freshly
    // loaded profiles.
    EXPECT_EQ(load_profiles(folder + "/" + kind_folder, kKind), static_cast<int>(size_before + 1));
    // Picks the finder for Profile at compile time. -1 is passed as in every other lookup in these
    // tests.
    const int again = [&] {
        if constexpr (std::is_same_v<Profile, PrinterProfile>) return find_printer_profile(name, -1);
        if constexpr (std::is_same_v<Profile, MaterialProfile>) return find_material_profile(name, -1);
        if constexpr (std::is_same_v<Profile, StyleProfile>) return find_style_profile(name, -1);
        return find_support_profile(name, -1);
    }();
    ASSERT_GE(again, 0) << name;
    EXPECT_EQ(list[static_cast<std::size_t>(again)].to_ini_text(), text) << name;
    printer_profiles = kept.printers;
    material_profiles = kept.materials;
    style_profiles = kept.styles;
    support_profiles = kept.supports;
}

}  // namespace

// Each row gives raw answers and the name they must become. "/", "&", "<" and ">" turn into "-",
// outer spaces are trimmed, and the double space after "Spool" becomes one.
TEST_F(ProfileWizards, CreateTable) {
    const struct {
        Answers answers;
        const char* name;  // the cleaned name
    } rows[] = {
        {printer("Bench Printer"), "Bench Printer"}, {printer("a/b"), "a-b"},
        {material("  Spool  <7> "), "Spool -7-"},    {style("../x"), "..-x"},
        {support("Tree & Raft"), "Tree - Raft"},
    };
    for (const auto& row : rows) {
        // Each row needs the SetUp state: one profile of each kind and a fresh folder. SetUp and
        // TearDown are therefore run around every row, as well as around the whole test.
        SetUp();
        const PrinterProfile printer_before = printer_profiles[0];
        RecordingUserInterface ui;
        // false here means not during start-up, so the profile is saved to the folder.
        const WizardResult result = create(row.answers, {folder(), false, {}, {}});
        EXPECT_TRUE(result.created) << row.name;
        EXPECT_TRUE(ui.messages.empty()) << row.name;
        // The variant index follows the order of Answers: 0 printer, 1 material, 2 style, 3
        // support.
        switch (row.answers.index()) {
            case 0:
                check_created(row.answers, row.name, printer_profiles, current_printer, 1, folder(),
                              "_printers");
                break;
            case 1:
                check_created(row.answers, row.name, material_profiles, current_material, 1, folder(),
                              "_materials");
                // Linked: the current printer remembers it and loads it into the ticked extruder 2.
                EXPECT_EQ(printer_profiles[0].MRU_material, row.name);
                // Extruder 1 was not ticked, so it keeps the material name it had before.
                EXPECT_EQ(printer_profiles[0].ext_1_mat_name, printer_before.ext_1_mat_name);
                EXPECT_EQ(printer_profiles[0].ext_2_mat_name, row.name);
                break;
            case 2:
                check_created(row.answers, row.name, style_profiles, current_style, 1, folder(), "_styles");
                EXPECT_EQ(printer_profiles[0].MRU_style, row.name);
                break;
            case 3:
                check_created(row.answers, row.name, support_profiles, current_support, 1, folder(),
                              "_supports");
                EXPECT_EQ(printer_profiles[0].MRU_support, row.name);
                break;
        }
        TearDown();
    }
}

// What a refusal of an answer says: the slice's own words for the setting the answer becomes, named by its
// key when no window gives the labels.
std::string refused(const char* kind, const std::string& line) {
    // Wording for an answer whose own value is out of range. made below is used when the value
    // that fails is a setting derived from the answers.
    return std::string("No ") + kind + " Profile was created: a slice would refuse this value.\n" + line;
}
std::string made(const char* kind, const std::string& line) {
    return std::string("No ") + kind +
           " Profile was created: a slice would refuse a setting these answers make.\n" + line;
}

TEST_F(ProfileWizards, RefusalsLeaveListsAndFolderAsTheyWere) {
    const std::string long_name(260, 'n');
    PrinterWizardAnswers fine_steps = printer("P");
    // 2e6 steps per mm is above the 1e6 a printer takes.
    fine_steps.xy_steps_per_mm = 2e6f;
    PrinterWizardAnswers coarse_z = printer("P");
    // 0.0001 steps per mm makes z_step_mm 1 / 0.0001 = 10000, over the 1000 allowed. The fault is
    // a derived setting, so no input gets the focus.
    coarse_z.z_steps_per_mm = 0.0001f;
    MaterialWizardAnswers hot_bed = material("M");
    hot_bed.bed_temperature_C = 500;
    const struct {
        Answers answers;
        std::string message;
        WizardInput focus;
    } rows[] = {
        {printer("P", 0), refused("Printer", "nozzle_dia_1 = 0 (a printer takes above 0 to 100)"),
         WizardInput::nozzle},
        {printer("P", 40.5f, 0), refused("Printer", "bed_size_z_mm = 0 (a printer takes above 0 to 10000)"),
         WizardInput::bed_z},
        {printer("P", 0.4f, 99999), refused("Printer", "bed_size_z_mm = 99999 (a printer takes 0 to 10000)"),
         WizardInput::bed_z},
        {printer("P", 0, 0), refused("Printer", "nozzle_dia_1 = 0 (a printer takes above 0 to 100)"),
         WizardInput::nozzle},
        {printer("P", 101), refused("Printer", "nozzle_dia_1 = 101 (a printer takes 0 to 100)"),
         WizardInput::nozzle},
        {fine_steps, refused("Printer", "xy_steps_per_mm = 2e+06 (a printer takes 0 to 1e+06)"),
         WizardInput::xy_steps},
        {coarse_z, made("Printer", "z_step_mm = 10000 (a printer takes 0 to 1000)"), WizardInput::none},
        {printer(""), "Please enter a Printer Profile name.", WizardInput::name},
        {printer("   "), "Please enter a Printer Profile name.", WizardInput::name},
        {printer("shop PRINTER"),
         "The Printer Profile 'shop PRINTER' already exists, please choose another name.", WizardInput::name},
        {material("M", 0),
         refused("Material", "temperature_C = 0 (an extruder that prints takes 100 to 600)"),
         WizardInput::print_temperature},
        {material("M", 99.5f),
         refused("Material", "temperature_C = 99.5 (an extruder that prints takes 100 to 600)"),
         WizardInput::print_temperature},
        {material("M", 99999), refused("Material", "temperature_C = 99999 (a printer takes 0 to 600)"),
         WizardInput::print_temperature},
        {material("M", 230, 0), refused("Material", "fiber_dia_mm = 0 (a printer takes above 0 to 100)"),
         WizardInput::filament_diameter},
        {hot_bed, refused("Material", "bed_C = 500 (a printer takes 0 to 300)"),
         WizardInput::bed_temperature},
        {material("pla"), "The Material Profile 'pla' already exists, please choose another name.",
         WizardInput::name},
        {style("S", 0), refused("Style", "extrusion_width_mm = 0 (a printer takes above 0 to 100)"),
         WizardInput::nozzle},
        {style("S", 90), made("Style", "infill_extrusion_width = 112.5 (a printer takes 0 to 100)"),
         WizardInput::nozzle},
        {style("fine"), "The Style Profile 'fine' already exists, please choose another name.",
         WizardInput::name},
        {style("two\tparts"), "A profile name cannot hold control characters such as line breaks or tabs.",
         WizardInput::name},
        {style("line\nbreak"), "A profile name cannot hold control characters such as line breaks or tabs.",
         WizardInput::name},
        {style(long_name), "The profile name is 260 bytes long; a profile name may have at most 251 bytes.",
         WizardInput::name},
        {support("S", 0), refused("Support", "raft_hi_width_mm = 0 (a printer takes above 0 to 100)"),
         WizardInput::nozzle},
        {support("S", 64), made("Support", "raft_lo_width_mm = 128 (a printer takes 0 to 100)"),
         WizardInput::nozzle},
        {support(""), "Please enter a Support Profile name.", WizardInput::name},
        {support("grid"), "The Support Profile 'grid' already exists, please choose another name.",
         WizardInput::name},
    };
    for (const auto& row : rows) {
        // Takes the lists and the folder's bytes before each row, so a refusal can be shown to
        // change neither.
        const ListsCopy before;
        const auto files_before = folder_bytes(settings->path());
        RecordingUserInterface ui;
        const WizardResult result = create(row.answers, {folder(), false, {}, {}});
        EXPECT_FALSE(result.created) << row.message;
        EXPECT_EQ(result.focus, row.focus) << row.message;
        // A refusal shows exactly one message. With two bad answers, printer("P", 0, 0), only the
        // nozzle is named.
        EXPECT_EQ(ui.messages, std::vector<std::string>{row.message});
        EXPECT_TRUE(ListsCopy() == before) << row.message;
        EXPECT_EQ(folder_bytes(settings->path()), files_before) << row.message;
    }
}

// The answers a slice takes at the very ends of their ranges make a profile; what the wizard makes of them
// is never refused by a slice.
TEST_F(ProfileWizards, AnswersAtTheEndsOfTheirRangesMakeProfilesASliceTakes) {
    // Every value here sits at an end of a range a printer takes: a nozzle of 100, a bed of 10000
    // on all three axes, temperatures of 600 and 100, and filament diameters of 100 and 0.01.
    PrinterWizardAnswers big = printer("Big", 100, 10000);
    big.bed_x_mm = big.bed_y_mm = 10000;
    // A style nozzle of 80 and a support nozzle of 50 still pass. Above, 90 gave an infill width
    // of 112.5 and 64 gave a raft width of 128, both over 100.
    const Answers rows[] = {big, material("Hot", 600, 100), material("Warm", 100, 0.01f), style("Wide", 80),
                            support("Raft", 50)};
    for (const Answers& answers : rows) {
        RecordingUserInterface ui;
        const WizardResult result = create(answers, {folder(), false, {}, {}});
        EXPECT_TRUE(result.created) << answers.index();
        EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.messages[0]);
    }
    // Rows only add, so the last profile of each kind is the one made here, and none of its
    // settings may be outside the range a printer takes.
    EXPECT_TRUE(settings_no_printer_takes(printer_profiles.back()).empty());
    EXPECT_TRUE(settings_no_printer_takes(material_profiles.back()).empty());
    EXPECT_TRUE(settings_no_printer_takes(style_profiles.back()).empty());
    EXPECT_TRUE(settings_no_printer_takes(support_profiles.back()).empty());
}

TEST_F(ProfileWizards, DuringStartUpNothingIsSaved) {
    const auto files_before = folder_bytes(settings->path());
    RecordingUserInterface ui;
    // true marks start-up: the profile joins the list but the folder must keep its exact bytes.
    EXPECT_TRUE(create_style_profile(style("Early"), {folder(), true, {}, {}}).created);
    EXPECT_EQ(style_profiles.back().display_name, "Early");
    EXPECT_EQ(folder_bytes(settings->path()), files_before);
}

TEST(ProfileWizardPresets, FamilyTemperatures) {
    // Print and bed temperature for each of items 0 to 6, for example item 0 gives 195 and then
    // 43.
    const int expected[][2] = {{195, 43}, {235, 93}, {230, 87}, {230, 87}, {245, 106}, {225, 81}, {235, 93}};
    for (int item = 0; item < 7; ++item) {
        float temperature = 0;
        ASSERT_TRUE(family_print_temperature(item, temperature));
        EXPECT_EQ(temperature, expected[item][0]);
        EXPECT_EQ(family_bed_temperature(temperature), expected[item][1]);
    }
    // Items outside 0 to 6 return false and must not write to the output, which keeps its 12.
    float untouched = 12;
    EXPECT_FALSE(family_print_temperature(-1, untouched));
    EXPECT_FALSE(family_print_temperature(7, untouched));
    EXPECT_EQ(untouched, 12);
}
