// What the calibration wizards compute, without their windows: the PreloadVE test G-code and its file,
// the tuning wizard's best value and texts, the infill percentage wizard, the preload conversion, typed
// numbers and the texture seed.
#include "app/calibration_wizards.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "printjob/surface_texture.h"
#include "profiles/printer_profile.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "support/test_support.h"

namespace {

// Splits the text at each '\n', dropping the newline itself; a trailing newline adds no empty last
// line because the loop stops once start passes the end, but an empty line between two newlines is
// kept, so "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Matches whole lines only, so "G4 P120" is not found inside "G4 P120000"; the table test uses
// find() instead when it checks that a text is absent.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// ---- Test G-code ----

TEST(PreloadTestGcode, TheWindowsStartingValuesGiveTheWholeTest) {
    // Only the material is set, so every other figure in the expected text comes from the default
    // inputs, and the whole text is pinned: the order of the steps, each comment line and the feed
    // rate written to four decimals.
    PreloadTestInputs in;
    in.material_name = "PLA";
    const std::optional<std::string> text = preload_test_gcode(in);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        "; PreloadVE Experimental Test\n; Material: PLA\n;\n; Select Extruder 1 and reset E\nG92 E0\nT0\n"
        "; Heat and wait\nM109 S245\n; Drive the extruder\nG92 E0\nG1 E50 F18.8106\n"
        "; Wait till that's done\nM400\n; Beep - user removes matl extruded to this point\n"
        "M300 S880 P1000\n; Pause until the ooze is done\nM117 Waiting 120 seconds\nG4 P120000\n"
        "; Beep - signal end of test\nM300 S880 P1000\n; Retract a tiny bit, quickly\nG92 E0\n"
        "G1 E-2 F2500\n; Reset E again\nG92 E0\n; Cool the extruder\nM104 S0\n");
}

// One table row: a change made to the default inputs, whole lines that must appear, and substrings
// that must not appear anywhere in the text.
struct TestGcodeCase {
    const char* name;
    // Runs after material_name has been set to "PLA", so a row can still clear it or override any
    // other field.
    std::function<void(PreloadTestInputs&)> change;
    std::vector<std::string> lines;   // present in the text
    std::vector<std::string> absent;  // not present
};

// Each row's name also becomes the test's name through the instantiation below, so names must stay
// unique and use only letters, digits and underscores. The rows show that a 120 s pause becomes
// P120 when the firmware counts seconds and P120000 otherwise, that the counter 2.6 rounds to
// Extruder 3 with the zero-based tool T2, and that 1800 s is written P1800000 rather than in
// exponent form.
const TestGcodeCase kTestGcodeCases[] = {
    {"PauseInSecondsWhenTheFirmwareSaysSo",
     [](PreloadTestInputs& in) { in.g4p_uses_seconds = true; },
     {"G4 P120", "M117 Waiting 120 seconds"},
     {"G4 P120000"}},
    {"FlowTwoOnThinFilament",
     [](PreloadTestInputs& in) { in.filament_diameter_mm = 1.75; },
     {"G1 E50 F49.8902"},
     {}},
    {"ThirdExtruderRoundedFromTheCounter",
     [](PreloadTestInputs& in) { in.extruder = 2.6; },
     {"; Select Extruder 3 and reset E", "T2"},
     {"T0"}},
    {"NoMaterialNoMaterialLine",
     [](PreloadTestInputs& in) { in.material_name.clear(); },
     {},
     {"; Material: "}},
    {"ShakeWigglesTheNozzle",
     [](PreloadTestInputs& in) { in.shake = true; },
     {"; Shake the nozzle a tiny bit to show we're done", "G1 X1 F3000", "G1 X-1 F3000"},
     {}},
    {"LongPauseNeverInExponentForm",
     [](PreloadTestInputs& in) { in.pause_s = 1800; },
     {"G4 P1800000", "M117 Waiting 1800 seconds"},
     {}},
    {"FractionalValuesKeepAFullStop",
     [](PreloadTestInputs& in) { in.temperature_C = 212.5; },
     {"M109 S212.5"},
     {}},
};

// Lets GoogleTest name a failing parameter by its row name instead of dumping the struct, which
// holds a std::function.
void PrintTo(const TestGcodeCase& c, std::ostream* out) {
    *out << c.name;
}

class TestGcodeTable : public ::testing::TestWithParam<TestGcodeCase> {};

// Each row starts from the same base as the full-text test above (defaults plus "PLA"), so only
// the row's change differs.
TEST_P(TestGcodeTable, Lines) {
    PreloadTestInputs in;
    in.material_name = "PLA";
    GetParam().change(in);
    const std::optional<std::string> text = preload_test_gcode(in);
    ASSERT_TRUE(text);
    // Printing the whole text after a missing line shows what was produced in its place.
    for (const std::string& line : GetParam().lines)
        EXPECT_TRUE(has_line(*text, line)) << line << "\n" << *text;
    for (const std::string& line : GetParam().absent) EXPECT_EQ(text->find(line), std::string::npos) << line;
}

// The lambda turns each row's name into the test's suffix, e.g.
// TestGcodeTable.Lines/ShakeWigglesTheNozzle.
INSTANTIATE_TEST_SUITE_P(PreloadTestGcode, TestGcodeTable, ::testing::ValuesIn(kTestGcodeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Counts lines against the same defaults without shaking, so the check holds whatever the other
// lines are; the table checks only three distinct shake lines.
TEST(PreloadTestGcode, ShakeAddsExactlySixLines) {
    PreloadTestInputs in;
    // The result is dereferenced unchecked: the plain defaults are expected to give a test.
    const size_t plain = lines_of(*preload_test_gcode(in)).size();
    in.shake = true;
    EXPECT_EQ(lines_of(*preload_test_gcode(in)).size(), plain + 6);
}

TEST(PreloadTestGcode, InputsThatCannotMakeATestGiveNothing) {
    // Each lambda spoils one field of fresh defaults: zero or negative amounts, a temperature of
    // 0.5, NaN and infinity.
    const std::function<void(PreloadTestInputs&)> bad[] = {
        [](PreloadTestInputs& in) { in.filament_diameter_mm = 0; },
        [](PreloadTestInputs& in) { in.temperature_C = 0.5; },
        [](PreloadTestInputs& in) { in.length_mm = 0; },
        [](PreloadTestInputs& in) { in.flow_mm3_per_s = 0; },
        [](PreloadTestInputs& in) { in.flow_mm3_per_s = -2; },
        [](PreloadTestInputs& in) { in.pause_s = -1; },
        [](PreloadTestInputs& in) { in.length_mm = NAN; },
        [](PreloadTestInputs& in) { in.temperature_C = INFINITY; },
        [](PreloadTestInputs& in) { in.extruder = NAN; },
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        PreloadTestInputs in;
        bad[i](in);
        // The index tells which lambda produced text when it should not have.
        EXPECT_FALSE(preload_test_gcode(in)) << "case " << i;
    }
    // A zero pause is still accepted; only negative pauses are refused.
    PreloadTestInputs zero_pause;
    zero_pause.pause_s = 0;
    EXPECT_TRUE(preload_test_gcode(zero_pause));
}

TEST(PreloadTestGcode, ProposedFileNameKeepsToOneFolder) {
    // Each '/' in the material name becomes '-' so the proposed name stays a single file in one
    // folder; an empty name still gets the suffix.
    EXPECT_EQ(preload_test_file_name("PLA"), "PLA-PreloadVE_wiz.gcode");
    EXPECT_EQ(preload_test_file_name("PLA/PHA 1.75/2.85"), "PLA-PHA 1.75-2.85-PreloadVE_wiz.gcode");
    EXPECT_EQ(preload_test_file_name(""), "-PreloadVE_wiz.gcode");
}

class SavedTestGcode : public ::testing::Test {
  protected:
    // The comma-locale test changes the process-wide locale; restoring "C" here keeps later tests
    // from formatting numbers with commas.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    // Gives each test a folder of its own for the files it writes.
    TempDir dir;
};

TEST_F(SavedTestGcode, HasCrLfLinesAndFullStopsUnderACommaLocale) {
    // Skipped rather than failed where the German locale is not installed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
    PreloadTestInputs in;
    in.filament_diameter_mm = 1.75;
    const std::string path = dir.file("t.gcode");
    ASSERT_TRUE(save_preload_test_gcode(path, *preload_test_gcode(in)));
    const std::string bytes = read_file_bytes(path);
    // The 1.75 mm flow line must keep its full stop and sit between CR LF pairs.
    EXPECT_NE(bytes.find("\r\nG1 E50 F49.8902\r\n"), std::string::npos);
    // Starting at 1 and stopping before the last byte keeps both neighbours of bytes[i] in range;
    // a comma between two digits would be a decimal comma.
    for (size_t i = 1; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == ',') {
            EXPECT_FALSE(std::isdigit(bytes[i - 1]) && std::isdigit(bytes[i + 1])) << i;
        }
    }
    // Counts every LF and the LFs preceded by CR; equal counts mean no bare LF remains.
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++lf;
        if (i > 0 && bytes[i - 1] == '\r') ++crlf;
    }
    EXPECT_EQ(lf, crlf);
    // "M104 S0" is 7 bytes plus CR LF, hence the last 9 bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "M104 S0\r\n");
}

TEST_F(SavedTestGcode, EditedTextWithMixedLineEndsComesOutCrLf) {
    const std::string path = dir.file("t.gcode");
    // A lone CR, a CR LF and a lone LF must each become one CR LF, without doubling the pair
    // already there.
    ASSERT_TRUE(save_preload_test_gcode(path, "G92 E0\rM400\r\nM104 S0\n"));
    EXPECT_EQ(read_file_bytes(path), "G92 E0\r\nM400\r\nM104 S0\r\n");
}

TEST_F(SavedTestGcode, AFailedWriteLeavesTheOlderFile) {
    const std::string path = dir.file("t.gcode");
    ASSERT_TRUE(write_file_bytes(path, "older test\r\n"));
    {
        // The braces confine the 4-byte limit to the save, so the old file can be read back
        // afterwards.
        FileSizeLimit full(4);  // as on a full disk
        EXPECT_FALSE(save_preload_test_gcode(path, *preload_test_gcode(PreloadTestInputs())));
    }
    EXPECT_EQ(read_file_bytes(path), "older test\r\n");
    // The failed save must also leave no replacement file behind in the folder.
    EXPECT_TRUE(replacement_files_in(dir.path()).empty());
}

TEST_F(SavedTestGcode, AMissingFolderFails) {
    // The save does not create a missing folder; it reports failure.
    EXPECT_FALSE(save_preload_test_gcode(dir.file("none/t.gcode"), "M400\n"));
}

// ---- "Load Values" ----

TEST(PreloadLoadValues, ExtruderCountNameNozzleAndMaterialFigures) {
    // material_profiles is a global list; the copy is put back at the end, and since only EXPECT
    // checks follow, that restore always runs.
    const std::vector<MaterialProfile> kept = material_profiles;
    // Two default profiles with only the second named, so the match must be made by name, not by
    // position.
    material_profiles.assign(2, MaterialProfile());
    material_profiles[1].display_name = "PETG";
    material_profiles[1].temperature_C = 240;
    material_profiles[1].fiber_dia_mm = 1.75f;
    material_profiles[1].flow_min_mm3_per_s = 2;
    material_profiles[1].flow_max_mm3_per_s = 7;
    PrinterProfile printer;
    printer.num_extruders = 2;
    printer.ext_1_mat_name = "Unknown";
    printer.ext_2_mat_name = "petg";
    printer.nozzle_dia_2 = 0.6f;
    printer.nozzle_len_2 = 0.8f;
    printer.drive_len_2 = 500;
    printer.nozzle_dia_1 = 0.35f;

    // The counter 1.7 is expected to round to extruder 2. The flow of 4.5 is the midpoint of the
    // profile's 2 and 7, and the material is found although the printer writes "petg" and the
    // profile "PETG", while the printer's spelling is kept as the name.
    const PreloadLoadedValues second = preload_loaded_values(printer, 1.7);
    EXPECT_TRUE(second.applies);
    EXPECT_EQ(second.material_name, "petg");
    EXPECT_FLOAT_EQ(second.nozzle_diameter_mm, 0.6f);
    EXPECT_FLOAT_EQ(second.nozzle_length_mm, 0.8f);
    EXPECT_FLOAT_EQ(second.drive_length_mm, 500);
    EXPECT_TRUE(second.material_found);  // names match ignoring case
    EXPECT_EQ(second.temperature_C, 240);
    EXPECT_FLOAT_EQ(second.filament_diameter_mm, 1.75f);
    EXPECT_DOUBLE_EQ(second.flow_mm3_per_s, 4.5);

    // Extruder 1 takes its nozzle from the _1 fields; its material "Unknown" matches no profile,
    // so material_found stays false.
    const PreloadLoadedValues first = preload_loaded_values(printer, 1);
    EXPECT_TRUE(first.applies);
    EXPECT_FLOAT_EQ(first.nozzle_diameter_mm, 0.35f);
    EXPECT_FALSE(first.material_found);

    // Extruder 3 exceeds the printer's two extruders, and 1e300 is far out of range: neither
    // applies.
    EXPECT_FALSE(preload_loaded_values(printer, 3).applies);
    EXPECT_FALSE(preload_loaded_values(printer, 1e300).applies);
    // Counter 0 still applies, but with an empty name and a zero nozzle; extruder 5 has no
    // material name at all.
    const PreloadLoadedValues none = preload_loaded_values(printer, 0);
    EXPECT_TRUE(none.applies);
    EXPECT_EQ(none.material_name, "");
    EXPECT_EQ(none.nozzle_diameter_mm, 0);
    EXPECT_EQ(extruder_material_name(printer, 5), "");
    material_profiles = kept;
}

// ---- Texture wizard inputs ----

TEST(TextureWizardInputs, RoundedCountsAndScaledStrengthReachTheTexture) {
    TextureWizardInputs in;
    in.strength_percent = 30;
    in.noise_scale_mm = 4;
    in.sharpen = 1.6;
    in.blend = 0.25;
    in.image_scale_mm = 12;
    in.base_period_log2 = 2.6;
    in.octave_gain = 0.5;
    in.bumpy = 0.4;
    in.grain = 2.2;
    SurfaceTexture texture;
    // Seed 77 goes to the texture's noise; percent 30 becomes depth 0.3 and sharpen 1.6 rounds to
    // 2.
    apply_texture_inputs(texture, in, 77);
    EXPECT_FLOAT_EQ(texture.depth, 0.3f);
    EXPECT_FLOAT_EQ(texture.noise_scale_mm, 4);
    EXPECT_EQ(texture.sharpen_count, 2);
    EXPECT_FLOAT_EQ(texture.blend, 0.25f);
    EXPECT_FLOAT_EQ(texture.image_scale_mm, 12);

    SurfaceTexture expected;
    expected.noise_scale_mm = 4;
    // The expected lattice is built directly with fixed arguments and the same seed, so the inputs
    // must reduce to exactly these arguments.
    expected.build_noise(6, 3, 0.5f, false, 2, 77);
    EXPECT_EQ(texture.lattice(), expected.lattice());
    // Only the seed changes here, and the lattice must change with it.
    apply_texture_inputs(texture, in, 78);
    EXPECT_NE(texture.lattice(), expected.lattice());
}

// ---- Tuning wizard ----

TEST(TuningWizard, BestValueIsTheValueAtTheBestHeight) {
    // The rows fit bottom + (top - bottom) × best_z / height: 230 + (200 - 230) × 10 / 20 = 215
    // and 10 + (1 - 10) × 5 / 20 = 7.75; -1 is the answer when the ends are equal, the kind is
    // none or nothing stands on the bed.
    const struct {
        int kind;
        double bottom, top, best_z, height, expected;
    } rows[] = {
        {TuningParameter::temperature, 230, 200, 10, 20, 215},
        {TuningParameter::flow_rate, 10, 1, 5, 20, 7.75},
        {TuningParameter::token_only, 0, 1, 20, 20, 1},
        {TuningParameter::temperature, 215, 215, 10, 20, -1},  // equal ends
        {TuningParameter::none, 230, 200, 10, 20, -1},
        {TuningParameter::destring, 0, 10, 10, 0, -1},  // nothing on the bed
    };
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(best_tuning_value(r.kind, r.bottom, r.top, r.best_z, r.height), r.expected)
            << r.kind << " " << r.bottom << " " << r.top;
    }
}

TEST(TuningWizard, EachKindHasItsHelpAndPlace) {
    // Each location line begins with two spaces.
    EXPECT_EQ(std::string(tuning_location_text(TuningParameter::preload)), "  [Matl]->[PreloadVE]");
    EXPECT_EQ(std::string(tuning_location_text(TuningParameter::destring)), "  [Matl]->[Destring]");
    EXPECT_EQ(std::string(tuning_location_text(TuningParameter::temperature)), "  [Matl]->[Main]");
    EXPECT_EQ(std::string(tuning_location_text(TuningParameter::flow_rate)), "  [Matl]->[Min & Max]");
    // Kinds 0, 5, 6 and -1 have no location text.
    for (int kind : {0, 5, 6, -1}) EXPECT_EQ(std::string(tuning_location_text(kind)), "") << kind;
    // Kind 6 gets the same help as kind 0.
    EXPECT_EQ(std::string(tuning_help_text(6)), tuning_help_text(0));
    // rfind(x, 0) == 0 is a starts-with test: the temperature help opens with a newline, then the
    // parameter name.
    EXPECT_EQ(std::string(tuning_help_text(TuningParameter::temperature)).rfind("\nTemperature [C]\n", 0),
              0u);
    EXPECT_EQ(std::string(tuning_help_text(TuningParameter::token_only)).rfind("\n<TUNINGVAL>\n", 0), 0u);
    EXPECT_EQ(std::string(tuning_help_text(TuningParameter::preload)).rfind("PreloadVE Coefficient", 0), 0u);
}

TEST(TuningWizard, LabelsFollowTheParameterName) {
    // All three labels are built around the parameter name as given.
    const TuningLabels labels = tuning_labels("Temperature [C]");
    EXPECT_EQ(labels.bottom, "Temperature [C]\nat Z = 0 [mm]");
    EXPECT_EQ(labels.top, "Temperature [C]\nat Z = top");
    EXPECT_EQ(labels.best, "Best Temperature [C] value");
}

// ---- Set % Infill ----

// The temperature mode starts 10 C either side of the material's temperature, within the printing
// temperatures a printer takes.
TEST(TuningWizard, TemperatureModeStartsAroundTheMaterial) {
    const struct {
        double material_C, bottom_C, top_C;
    } rows[] = {{210, 220, 200}, {105, 115, 100}, {595, 600, 585}, {0, 100, 100}, {NAN, 110, 100}};
    for (const auto& row : rows) {
        const TuningRange range = temperature_tuning_range(row.material_C);
        EXPECT_EQ(range.bottom, row.bottom_C) << row.material_C;
        EXPECT_EQ(range.top, row.top_C) << row.material_C;
    }
}

// A tuning temperature below 100 C (a heater off while printing) or beyond the nozzle heater is refused in
// the words that refuse such a material temperature; the other modes take any value.
TEST(TuningWizard, TemperaturesNoPrintingHeaterTakesAreNamed) {
    // A value below 100, including 0 and -5, gets the printing-extruder wording; one above 600, or
    // NaN, gets the printer wording. Values are written as typed (99.5, nan), and for flow rate
    // and none, 0 and 1 pass.
    const struct {
        int kind;
        float bottom, top;
        std::vector<std::string> refused;
    } rows[] = {
        {TuningParameter::temperature, 220, 200, {}},
        {TuningParameter::temperature, 100, 600, {}},
        {TuningParameter::temperature,
         0,
         1,
         {"Tuning Wizard 'Temperature [C]': value at Z = 0 = 0 (an extruder that prints takes 100 to 600)",
          "Tuning Wizard 'Temperature [C]': value at Z = top = 1 (an extruder that prints takes 100 to "
          "600)"}},
        {TuningParameter::temperature,
         99.5f,
         600.5f,
         {"Tuning Wizard 'Temperature [C]': value at Z = 0 = 99.5 (an extruder that prints takes 100 to 600)",
          "Tuning Wizard 'Temperature [C]': value at Z = top = 600.5 (a printer takes 0 to 600)"}},
        {TuningParameter::temperature,
         NAN,
         -5,
         {"Tuning Wizard 'Temperature [C]': value at Z = 0 = nan (a printer takes 0 to 600)",
          "Tuning Wizard 'Temperature [C]': value at Z = top = -5 (an extruder that prints takes 100 to "
          "600)"}},
        {TuningParameter::flow_rate, 0, 1, {}},
        {TuningParameter::none, 0, 1, {}},
    };
    for (const auto& row : rows) {
        TuningParameter tuning;
        tuning.kind = row.kind;
        tuning.bottom_value = row.bottom;
        tuning.top_value = row.top;
        EXPECT_EQ(tuning_values_no_printer_takes(tuning), row.refused) << row.kind << " " << row.bottom;
    }
}

// The rows fit width = nozzle × percent / density of the position, with position 1 at 50%, 3 at
// 25%, 4 at 20% and 9 at 2.5%: 30% gives 0.5 × 30 / 25 = 0.6 mm, and 76% gives 0.5 × 76 / 50 =
// 0.76 mm. Straight infill is suggested at 76% and 100% but not at 50%.
TEST(SetInfill, PercentageGivesPositionAndWidth) {
    const struct {
        double percent;
        int position;
        double width_factor;
        bool straight;
    } rows[] = {
        {25, 3, 1.0, false}, {30, 3, 1.2, false}, {1, 9, 0.4, false},  {100, 1, 2.0, true},
        {50, 1, 1.0, false}, {76, 1, 1.52, true}, {20, 4, 1.0, false}, {2.5, 9, 1.0, false},
    };
    for (const auto& r : rows) {
        const InfillSetting s = infill_setting_for(r.percent, 0.5);
        EXPECT_TRUE(s.valid) << r.percent;
        EXPECT_EQ(s.density_position, r.position) << r.percent;
        EXPECT_NEAR(s.infill_width_mm, 0.5 * r.width_factor, 1e-9) << r.percent;
        EXPECT_EQ(s.suggest_straight, r.straight) << r.percent;
    }
    // Refused: 0, above 100, negative, just under 1, and NaN.
    for (double bad : {0.0, 101.0, -5.0, 0.99, double(NAN)})
        EXPECT_FALSE(infill_setting_for(bad, 0.5).valid) << bad;
}

// ---- Preload conversion, numbers, seed ----

TEST(PreloadConversion, FactorBecomesTheViscoElasticTime) {
    // 0.4^4 x pi / (0.5 x 128 x 660) x 1e6 = 1.90400; times the factor, to four decimals.
    const std::optional<float> ve = preload_ve_from_factor(0.4, 0.5, 660, 10);
    ASSERT_TRUE(ve);
    EXPECT_NEAR(*ve, 19.04, 1e-4);
    // A zero or negative factor gives no value.
    EXPECT_FALSE(preload_ve_from_factor(0.4, 0.5, 660, 0));
    EXPECT_FALSE(preload_ve_from_factor(0.4, 0.5, 660, -1));
}

TEST(AnswerNumber, ReadsLikeAtofInTheCLocale) {
    const struct {
        const char* text;
        double value;
    } rows[] = {{"30", 30}, {"  12.5%", 12.5}, {"+7", 7}, {"-3", -3}, {"abc", 0}, {"", 0}, {"1e2", 100}};
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(answer_number(r.text), r.value) << r.text;
}

// The rows fit the low 32 bits of -clock × 2^31 taken through a 64-bit integer: 1.0 gives -2^31,
// which is 0x80000000, and 0.5 gives -2^30, which is 0xC0000000.
TEST(TextureSeed, LowBitsOfTheScaledClockThroughSixtyFourBits) {
    EXPECT_EQ(texture_seed_from_clock(0), 0u);
    EXPECT_EQ(texture_seed_from_clock(1.0), 0x80000000u);
    EXPECT_EQ(texture_seed_from_clock(0.5), 0xC0000000u);
    EXPECT_EQ(texture_seed_from_clock(1.25), 0x60000000u);  // -2684354560 modulo 2^32
    // Beyond the 32-bit range (long uptimes), and values no integer holds: defined, no trap.
    EXPECT_EQ(texture_seed_from_clock(86400.0 * 365),
              static_cast<uint32_t>(static_cast<int64_t>(-86400.0 * 365 * 2147483648.0)));
    // NaN gives 0, and the huge values below are only required not to trap; their results are not
    // checked.
    EXPECT_EQ(texture_seed_from_clock(NAN), 0u);
    (void)texture_seed_from_clock(1e300);
    (void)texture_seed_from_clock(-1e300);
}

}  // namespace
