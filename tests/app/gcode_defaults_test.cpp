// "Defaults@>" and "Verify Custom Tokens": the firmware's default templates put in front of the old ones
// (or instead of them), the extrusion mode line of the prefix, and the messages for a material's tokens;
// then both buttons on the real panel.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>

#include <string>
#include <vector>

#include "app/gcode_defaults.h"
#include "app/settings_text_editor.h"
#include "app_test_fixture.h"
#include "printjob/gcode_mode_check.h"
#include "profiles/hex_text.h"
#include "support/test_support.h"

namespace {

// The seven texts follow the field order of GcodeTemplates: prefix, warm, same warm, same cool,
// cool, N layers, postfix. Each ends in a newline, so the joined texts keep whole lines.
const GcodeTemplates kOld{"old prefix\n", "old warm\n", "old same warm\n", "old same cool\n",
                          "old cool\n",   "old n\n",    "old postfix\n"};
// With overwrite off, this marker separates the fresh defaults above it from the old text kept
// below.
constexpr const char* kMarker = "; --== End Reference ==--\n";

// Prepending puts the defaults, the marker and then the old text. Only the prefix also gets its
// extrusion-mode line, after the old text.
TEST(GcodeDefaults, PrependKeepsTheOldTextsAfterTheMarker) {
    struct Row {
        int firmware;
        const char* mode_line;  // appended to the prefix
    };
    // Firmware 1 expects relative E, and 2 and 3 absolute E. Both 0 and the out-of-range -1 get no
    // mode line.
    const Row rows[] = {{0, ""},
                        {1, "; Relative E\nM83\n"},
                        {2, "; Absolute E\nM82\n"},
                        {3, "; Absolute E\nM82\n"},
                        {-1, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.firmware);
        const GcodeTemplates fresh = default_gcode_templates(row.firmware);
        const GcodeTemplates kept = apply_gcode_defaults(kOld, row.firmware, false);
        EXPECT_EQ(kept.prefix, fresh.prefix + kMarker + kOld.prefix + row.mode_line);
        EXPECT_EQ(kept.warm, fresh.warm + kMarker + kOld.warm);
        EXPECT_EQ(kept.postfix, fresh.postfix + kMarker + kOld.postfix);
        // With overwrite on, the result is exactly the fresh defaults with the mode line on the
        // prefix, and no marker or old text.
        const GcodeTemplates replaced = apply_gcode_defaults(kOld, row.firmware, true);
        GcodeTemplates expected = fresh;
        expected.prefix += row.mode_line;
        EXPECT_EQ(replaced, expected);
    }
}

// The defaults leave the modes that their firmware type writes in, over an old prefix of the other E mode
// too (the sample's M82 under a relative-E choice): the slice is not refused for them.
TEST(GcodeDefaults, TheDefaultsLeaveTheModesOfTheirFirmwareType) {
    // The old prefix sets M82. Under firmware 1 the kept prefix still holds it, and the appended
    // M83 follows it.
    const GcodeTemplates old{"G21\nG90\nM82\n", "T<EXT>\n", "", "", "", "G28 X\n", "G91\nG1 Z10\n"};
    // Two default materials, matching num_extruders below.
    const std::vector<MaterialProfile> materials(2);
    for (int firmware = 0; firmware < 4; ++firmware) {
        for (bool overwrite : {false, true}) {
            SCOPED_TRACE(std::to_string(firmware) + (overwrite ? " overwritten" : " kept"));
            const GcodeTemplates t = apply_gcode_defaults(old, firmware, overwrite);
            PrinterProfile printer;
            printer.firmware_type = firmware;
            printer.num_extruders = 2;
            printer.every_N_layers = 2;
            // The profile keeps each template as hex text, as the check reads it.
            printer.g_code_prefix = hex_encode_text(t.prefix);
            printer.g_code_warm = hex_encode_text(t.warm);
            printer.g_code_same_warm = hex_encode_text(t.same_warm);
            printer.g_code_same_cool = hex_encode_text(t.same_cool);
            printer.g_code_cool = hex_encode_text(t.cool);
            printer.g_code_N_layers = hex_encode_text(t.n_layers);
            printer.g_code_postfix = hex_encode_text(t.postfix);
            const std::vector<std::string> said = templates_against_the_written_modes(printer, materials);
            // gtest streams the message only when the check fails, so front() runs only on a
            // non-empty list.
            EXPECT_TRUE(said.empty()) << said.front();
        }
    }
}

TEST(GcodeDefaults, FirmwareTypesChooseTheirTexts) {
    EXPECT_EQ(default_gcode_templates(0).same_warm, "; warm the current extruder\nM<EXT+1>04 S<TEMP>\n");
    // Firmware -1 falls back to the texts of 1, and 1 and 2 share texts; only the mode line
    // differs between them.
    EXPECT_EQ(default_gcode_templates(1), default_gcode_templates(-1));
    EXPECT_EQ(default_gcode_templates(1), default_gcode_templates(2));
    EXPECT_NE(default_gcode_templates(3).warm, default_gcode_templates(2).warm);
    // The first 36 characters are exactly the two lines "; Select new extruder" and "M108
    // T<EXT+0>" with their newlines.
    EXPECT_EQ(default_gcode_templates(3).warm.substr(0, 36), "; Select new extruder\nM108 T<EXT+0>\n");
}

// Messages come sorted by token name, so ALPHA precedes ZED although ZED is written first. A value
// may span lines, and text without tokens gives no messages.
TEST(GcodeDefaults, CustomTokensAreListedByName) {
    EXPECT_EQ(custom_token_messages("<ZED>=[G1 Z5]\n<ALPHA>=[M117 a\nb]\n"),
              (std::vector<std::string>{"<ALPHA> = 'M117 a\nb'", "<ZED> = 'G1 Z5'"}));
    EXPECT_TRUE(custom_token_messages("no tokens here").empty());
}

// Fl_Text_Buffer::text() returns a malloc'd copy, so it is copied into a string before being
// freed.
std::string text_of(MainUI& ui, Kept slot) {
    char* text = ui.widgets.as<SettingsTextEditor>(slot)->text_buffer().text();
    std::string copy = text;
    free(text);
    return copy;
}

TEST(GcodeDefaultsOnThePanel, CancelKeepsTheEditorsAndPrependChangesThem) {
    AppFixture app;
    MainUI& ui = *app.ui;
    ui.widgets.as<SettingsTextEditor>(Kept::prefix_editor)->text_buffer().text("mine\n");
    ui.widgets.as<SettingsTextEditor>(Kept::preheat_editor)->text_buffer().text("preheat\n");
    ui.widgets.as<Fl_Choice>(Kept::firmware_type_choice)->value(1);
    // The first question is answered 0 and leaves the editors as they were. The second is answered
    // 1 and prepends the defaults for firmware 1, with its M83 mode line. The preheat editor is
    // never touched.
    RecordingUserInterface answers;
    answers.scripted_answers = {0, 1};
    ui.apply_gcode_defaults();
    EXPECT_EQ(text_of(ui, Kept::prefix_editor), "mine\n");
    ui.apply_gcode_defaults();
    EXPECT_EQ(text_of(ui, Kept::prefix_editor),
              default_gcode_templates(1).prefix + kMarker + "mine\n; Relative E\nM83\n");
    EXPECT_EQ(text_of(ui, Kept::preheat_editor), "preheat\n");
    // Each call asks the same question once, so two calls record it twice.
    EXPECT_EQ(answers.questions,
              std::vector<std::string>(2, "Do you wish to overwrite all four current G-code includes?"));

    ui.widgets.as<SettingsTextEditor>(Kept::matl_custom_editor)->text_buffer().text("<A>=[x]");
    // The panel shows the material's custom tokens in the same form that custom_token_messages
    // gives them.
    ui.verify_custom_tokens();
    EXPECT_EQ(answers.messages, std::vector<std::string>{"<A> = 'x'"});
}

}  // namespace
