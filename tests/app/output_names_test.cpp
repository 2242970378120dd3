// The proposed G-code file name, the default extension and the pause heights.
#include <gtest/gtest.h>

#include "app/output_names.h"

TEST(DefaultOutputName, Table) {
    const struct {
        std::vector<NamedModel> models;
        const char* extension;
        const char* name;
    } rows[] = {
        {{{"gear", 2}, {"base", 1}}, "gcode", "base gear x2.gcode"},
        {{{"gear", 0}, {"base", 1}}, "gcode", "base.gcode"},
        {{}, "gcode", ".gcode"},
        {{{"cube", 0}}, "nc", ".nc"},
        {{{"two\r\nlines", 1}}, "g", "two lines.g"},
        {{{"  spaced   out  ", 1}}, "g", "spaced  out.g"},
        {{{"B", 1}, {"a", 1}}, "g", "B a.g"},  // byte order: capitals first
    };
    for (const auto& row : rows) EXPECT_EQ(default_output_name(row.models, row.extension), row.name);
}

TEST(DefaultOutputName, LongNamesShareTheBudgetAtCharacterBoundaries) {
    // Two names share (248 - 5) / 2 = 121 bytes each.
    const std::string long_a(300, 'a');
    std::string name = default_output_name({{long_a, 1}, {long_a, 1}}, "gcode");
    EXPECT_EQ(name, std::string(121, 'a') + " " + std::string(121, 'a') + ".gcode");
    // A two-byte character straddling the cut is dropped whole.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    name = default_output_name({{accented, 1}}, "gcode");
    EXPECT_EQ(name.size(), 242u + 6u);  // 243 would split a character
    EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(static_cast<unsigned char>(name[241]), 0xA9);
}

TEST(DefaultExtension, AddedOnlyWithoutOne) {
    EXPECT_EQ(with_default_extension("part", "gcode"), "part.gcode");
    EXPECT_EQ(with_default_extension("part.nc", "gcode"), "part.nc");
    EXPECT_EQ(with_default_extension("/a.b/part", "gcode"), "/a.b/part.gcode");
}

TEST(PauseHeights, FirstLayerAboveEachHeight) {
    LayerStack layers;
    for (float key : {-1.0f, 0.3f, 5.0f, 5.3f, 10.1f, 10.4f, 20.0f}) layers[key];
    const PauseHeights p = pause_keys_from_text("5 10.2 abc 20 \t 0", layers);
    EXPECT_EQ(p.keys, (std::set<float>{0.3f, 5.3f, 10.4f}));  // nothing lies above 20
    EXPECT_EQ(p.bad_words, (std::vector<std::string>{"abc"}));
    const PauseHeights later = pause_keys_from_text("x 19.9", layers);
    EXPECT_EQ(later.keys, (std::set<float>{20.0f}));  // read after the bad word
    EXPECT_TRUE(pause_keys_from_text("", layers).keys.empty());
}
