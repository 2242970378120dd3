#include "profiles/setting_refusals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "profiles/profile_ini.h"
#include "profiles/profile_lists.h"

namespace {

// A profile of kind `Profile` read from one setting line and clamped, as loading stores it.
template <class Profile>
Profile read_one(const std::string& key, const std::string& value) {
    const std::vector<Profile> read =
        read_profiles_from_ini_text<Profile>("[P]\r\n" + key + "=" + value + "\r\n");
    EXPECT_EQ(read.size(), 1u) << key;
    Profile profile = read.empty() ? Profile() : read.front();
    profile.clamp_profile();
    return profile;
}

// The one refusal of `profile` (empty when there is none; a failure when there are more).
template <class Profile>
std::string refusal_of(const Profile& profile, const ProfileUse& use) {
    const std::vector<std::string> refused = settings_no_printer_takes(profile, use);
    EXPECT_LE(refused.size(), 1u);
    return refused.empty() ? std::string() : refused.front();
}

struct RefusalRow {
    int kind;  // 0 printer, 1 material, 2 style, 3 support
    const char* key;
    const char* value;
    ProfileUse use;
    const char* refusal;  // "" when the slice goes on
};

constexpr ProfileUse kPrints{};
constexpr ProfileUse kPrintsNothing{false, 0u};
constexpr ProfileUse kFirstExtruderPrints{true, 1u};
constexpr ProfileUse kFirstTwoPrint{true, 3u};

// Values below the range are refused where a slice prints with them, as values above it are, and named as
// they were written; values the clamp only moves into their range are no refusal.
TEST(SettingRefusals, ValuesAboveAndBelowTheRangeAreRefusedAsWritten) {
    const RefusalRow rows[] = {
        // Printing temperatures: at least 100 C in a material that prints.
        {1, "temperature_C", "195", kPrints, ""},
        {1, "temperature_C", "100", kPrints, ""},
        {1, "temperature_C", "99", kPrints, "temperature_C = 99 (an extruder that prints takes 100 to 600)"},
        {1, "temperature_C", "0", kPrints, "temperature_C = 0 (an extruder that prints takes 100 to 600)"},
        {1, "temperature_C", "-1", kPrints, "temperature_C = -1 (an extruder that prints takes 100 to 600)"},
        {1, "temperature_C", "1e-30", kPrints, "temperature_C = 1e-30 (an extruder that prints"},
        {1, "temperature_C", "nan", kPrints, "temperature_C = nan (an extruder that prints"},
        {1, "temperature_C", "", kPrints, "temperature_C = \"\" (an extruder that prints"},
        {1, "temperature_C", " 205", kPrints, "temperature_C = \" 205\" (an extruder that prints"},
        {1, "temperature_C", "\t205", kPrints, "temperature_C = \"<TAB>205\" (an extruder that prints"},
        {1, "temperature_C", "600", kPrints, ""},
        {1, "temperature_C", "601", kPrints, "temperature_C = 601 (a printer takes 0 to 600)"},
        {1, "temperature_C", "99999999999999999999", kPrints,
         "temperature_C = 99999999999999999999 (a printer takes 0 to 600)"},
        {1, "first_layer_C", "0", kPrints, "first_layer_C = 0 (an extruder that prints takes 100 to 600)"},
        // A material that prints nothing is held to the printer's range alone.
        {1, "temperature_C", "0", kPrintsNothing, ""},
        {1, "first_layer_C", "-1", kPrintsNothing, ""},
        {1, "temperature_C", "99999", kPrintsNothing, "temperature_C = 99999 (a printer takes 0 to 600)"},
        {1, "fiber_dia_mm", "0", kPrintsNothing, ""},
        // Other temperatures are clamped (and said when read), not refused.
        {1, "keep_warm_C", "0", kPrints, ""},
        {1, "bed_C", "-5", kPrints, ""},
        {1, "chamber_C", "-1", kPrints, ""},
        // Sizes, diameters and speeds: above 0.
        {1, "fiber_dia_mm", "0", kPrints, "fiber_dia_mm = 0 (a printer takes above 0 to 100)"},
        {1, "destring_speed_mm_per_s", "-2", kPrints,
         "destring_speed_mm_per_s = -2 (a printer takes above 0"},
        {0, "bed_size_x_mm", "-1", kPrints, "bed_size_x_mm = -1 (a printer takes above 0 to 10000)"},
        {0, "bed_size_z_mm", "0", kPrints, "bed_size_z_mm = 0 (a printer takes above 0 to 10000)"},
        {0, "bed_size_y_mm", "5", kPrints, ""},  // small, but a size
        {0, "travel_speed_mm_per_s", "0", kPrints, "travel_speed_mm_per_s = 0 (a printer takes above 0"},
        {0, "travel_speed_mm_per_s", "-1e308", kPrints,
         "travel_speed_mm_per_s = -1e308 (a printer takes above 0 to 5000)"},
        {0, "travel_speed_mm_per_s", "1e30", kPrints,
         "travel_speed_mm_per_s = 1e30 (a printer takes 0 to 5000)"},
        {0, "hi_speed_sparse_mm_per_s", "-0", kPrints,
         "hi_speed_sparse_mm_per_s = -0 (a printer takes above 0"},
        {0, "z_speed_mm_per_s", "1e-50", kPrints, "z_speed_mm_per_s = 1e-50 (a printer takes above 0"},
        {0, "nozzle_dia_1", "-1", kFirstExtruderPrints, "nozzle_dia_1 = -1 (a printer takes above 0 to 100)"},
        {0, "nozzle_dia_2", "-1", kFirstExtruderPrints, ""},  // the second extruder prints nothing
        {0, "nozzle_dia_2", "0", kFirstTwoPrint, "nozzle_dia_2 = 0 (a printer takes above 0 to 100)"},
        {0, "nozzle_dia_3", "1000", kFirstExtruderPrints, "nozzle_dia_3 = 1000 (a printer takes 0 to 100)"},
        {0, "dmax_per_layer_mm_per_s", "0", kPrints, ""},  // no speed-up per layer
        {0, "ext_radius", "0", kPrints, ""},
        {2, "extrusion_width_mm", "0", kPrints, "extrusion_width_mm = 0 (a printer takes above 0 to 100)"},
        {2, "infill_extrusion_width", "-1", kPrints, "infill_extrusion_width = -1 (a printer takes above 0"},
        {2, "layer_thickness_mm", "0", kPrints,
         "layer_thickness_mm = 0 (a printer takes -1000 to 100, but not 0)"},
        {2, "layer_thickness_mm", "-50", kPrints, ""},    // half the extrusion width
        {2, "max_layer_thickness_mm", "0", kPrints, ""},  // no adaptive layers
        {3, "raft_hi_width_mm", "0", kPrints, "raft_hi_width_mm = 0 (a printer takes above 0 to 100)"},
        {3, "interface_stride_mm", "-3", kPrints, "interface_stride_mm = -3 (a printer takes above 0"},
        {3, "brim_mm", "-1", kPrints, ""},
    };
    for (const RefusalRow& row : rows) {
        std::string refusal;
        switch (row.kind) {
            case 0:
                refusal = refusal_of(read_one<PrinterProfile>(row.key, row.value), row.use);
                break;
            case 1:
                refusal = refusal_of(read_one<MaterialProfile>(row.key, row.value), row.use);
                break;
            case 2:
                refusal = refusal_of(read_one<StyleProfile>(row.key, row.value), row.use);
                break;
            default:
                refusal = refusal_of(read_one<SupportProfile>(row.key, row.value), row.use);
                break;
        }
        const std::string what = std::string(row.key) + "=" + row.value;
        if (*row.refusal == '\0') {
            EXPECT_EQ(refusal, "") << what;
        } else {
            EXPECT_TRUE(refusal.starts_with(row.refusal)) << what << ": " << refusal;
        }
    }
}

// The defaults of every kind, and every kind's record as a control sets it, are never refused.
TEST(SettingRefusals, DefaultsAreNeverRefused) {
    EXPECT_TRUE(settings_no_printer_takes(PrinterProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(MaterialProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(StyleProfile()).empty());
    EXPECT_TRUE(settings_no_printer_takes(SupportProfile()).empty());
}

// A value asked about alone (a wizard's answer) is refused as a profile that was given it is, with the same
// values taken: the answer's check and the slice's are one.
template <class Profile>
void expect_refused_alone_as_in_a_profile(const char* key, const char* value) {
    const std::string what = std::string(key) + "=" + value;
    const SettingRow<Profile>* row = find_setting_row(Profile::settings_table(), key);
    ASSERT_NE(row, nullptr) << what;
    const std::optional<TakenValues> taken = values_taken_instead(*row, std::stod(value));
    const std::string alone =
        taken ? std::string(key) + " = " + value + " (" + taken_values_text(*taken) + ")" : "";
    EXPECT_EQ(alone, refusal_of(read_one<Profile>(key, value), kPrints)) << what;
}

TEST(SettingRefusals, AValueAloneIsRefusedAsAProfileHoldingItIs) {
    for (const char* value : {"195", "99", "50", "0", "-5", "600", "601", "99999"}) {
        expect_refused_alone_as_in_a_profile<MaterialProfile>("temperature_C", value);
        expect_refused_alone_as_in_a_profile<MaterialProfile>("bed_C", value);
    }
    for (const char* value : {"0", "-1", "0.05", "1.75", "100", "101"})
        expect_refused_alone_as_in_a_profile<MaterialProfile>("fiber_dia_mm", value);
    for (const char* value : {"-1", "0", "5", "200", "10000", "10001", "99999"})
        expect_refused_alone_as_in_a_profile<PrinterProfile>("bed_size_x_mm", value);
    for (const char* value : {"0", "-0.4", "0.4", "40", "100", "101"}) {
        expect_refused_alone_as_in_a_profile<PrinterProfile>("nozzle_dia_1", value);
        expect_refused_alone_as_in_a_profile<StyleProfile>("extrusion_width_mm", value);
        expect_refused_alone_as_in_a_profile<SupportProfile>("raft_hi_width_mm", value);
    }
    for (const char* value : {"0", "-50", "0.25", "-1001", "101"})
        expect_refused_alone_as_in_a_profile<StyleProfile>("layer_thickness_mm", value);
}

// The ranges the refusals give, as their words say them.
TEST(SettingRefusals, RangesAreSaidInTheirWords) {
    EXPECT_EQ(taken_values_text({"a printer", 0, 600, false, false}), "a printer takes 0 to 600");
    EXPECT_EQ(taken_values_text({"a printer", 0, 100, true, false}), "a printer takes above 0 to 100");
    EXPECT_EQ(taken_values_text({"a printer", -1000, 100, false, true}),
              "a printer takes -1000 to 100, but not 0");
    EXPECT_EQ(taken_values_text({"an extruder that prints", 100, 600, false, false}),
              "an extruder that prints takes 100 to 600");
    EXPECT_EQ(taken_range_text(0, 1e6, true, false, " mm"), "above 0 to 1e+06 mm");
}

// What a value was written as follows the value: set anew (as a control or a file does), the new value
// decides; moved by the clamp, the written value still does; the texts make no difference to a record's
// equality or its INI text.
TEST(SettingRefusals, TheWrittenValueGoesWithTheValue) {
    PrinterProfile printer = read_one<PrinterProfile>("travel_speed_mm_per_s", "-1e308");
    EXPECT_EQ(printer.travel_speed_mm_per_s, 0.1f);  // clamped up to the least speed
    EXPECT_EQ(refusal_of(printer, kPrints),
              "travel_speed_mm_per_s = -1e308 (a printer takes above 0 to 5000)");
    printer.clamp_profile();  // a second clamp keeps it
    EXPECT_FALSE(refusal_of(printer, kPrints).empty());

    PrinterProfile plain;
    plain.display_name = printer.display_name;
    plain.section_name = printer.section_name;
    plain.travel_speed_mm_per_s = printer.travel_speed_mm_per_s;
    plain.clamp_profile();
    EXPECT_EQ(plain, printer);
    EXPECT_EQ(plain.to_ini_text(), printer.to_ini_text());
    EXPECT_TRUE(plain.written_settings.empty());

    // A control sets another speed: nothing is refused.
    printer.travel_speed_mm_per_s = 120;
    printer.clamp_profile();
    EXPECT_EQ(refusal_of(printer, kPrints), "");
    // A control sets 0: the clamp makes 0.1 of it, and the 0 is refused.
    printer.travel_speed_mm_per_s = 0;
    printer.clamp_profile();
    EXPECT_EQ(printer.travel_speed_mm_per_s, 0.1f);
    EXPECT_EQ(refusal_of(printer, kPrints), "travel_speed_mm_per_s = 0 (a printer takes above 0 to 5000)");
    // A file line that is the number's own form replaces what was written before.
    printer.set_by_key("travel_speed_mm_per_s", "150");
    printer.clamp_profile();
    EXPECT_EQ(refusal_of(printer, kPrints), "");
    EXPECT_TRUE(printer.written_settings.empty());

    // A long text is cut in the message.
    const MaterialProfile material = read_one<MaterialProfile>("temperature_C", std::string(5000, '9'));
    const std::string refusal = refusal_of(material, kPrints);
    EXPECT_TRUE(refusal.starts_with("temperature_C = " + std::string(40, '9') + "... (a printer takes"))
        << refusal;
}

// Every profile a slice uses, each refusal naming its profile; a material is asked what a printing one is
// only when an extruder that prints holds it.
TEST(SettingRefusals, TheProfilesOfASliceNameTheirRefusals) {
    clear_profile_lists();
    PrinterProfile printer;
    printer.display_name = "Dual";
    printer.num_extruders = 2;
    MaterialProfile warm;
    warm.display_name = "Warm";
    MaterialProfile cold = read_one<MaterialProfile>("temperature_C", "0");
    cold.display_name = "Cold";
    const StyleProfile style;
    const SupportProfile support;
    const std::vector<MaterialProfile> materials = {warm, cold};
    EXPECT_TRUE(settings_no_printer_takes(printer, materials, style, support, 1u).empty());
    EXPECT_EQ(settings_no_printer_takes(printer, materials, style, support, 2u),
              (std::vector<std::string>{
                  "Material 'Cold': temperature_C = 0 (an extruder that prints takes 100 to 600)"}));
    // The same material in both extruders is named once, and prints when either extruder prints.
    const std::vector<MaterialProfile> twice = {cold, cold};
    EXPECT_EQ(settings_no_printer_takes(printer, twice, style, support, 2u).size(), 1u);
    EXPECT_TRUE(settings_no_printer_takes(printer, twice, style, support, 0u).empty());

    PrinterProfile small_bed = read_one<PrinterProfile>("bed_size_x_mm", "-1");
    small_bed.display_name = "Small";
    EXPECT_EQ(
        settings_no_printer_takes(small_bed, materials, style, support, 1u),
        (std::vector<std::string>{"Printer 'Small': bed_size_x_mm = -1 (a printer takes above 0 to 10000)"}));
    clear_profile_lists();
}

}  // namespace
