// Languages on the shown main window: the menu bar drawn in a marked language differs from English, with
// tooltips only it is drawn exactly as in English, and after loading two languages and going back to
// English every menu item of every registered menu is drawn from live text.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <set>
#include <string>

#include "app_test_fixture.h"
#include "support/gui_test_support.h"
#include "support/marked_catalogue.h"
#include "support/test_support.h"
#include "translation/translation_catalogue.h"

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LanguagesGui : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_gui_test_display());
        app = std::make_unique<AppFixture>();
        ui().fill_ui_text_table();
        ui().restore_language();
        ui().show_windows(false);
        show_and_wait(ui().main_window());
        // Two languages made from the template of the real table.
        const std::string pot = dir.file("Plyvander_language.pot");
        ASSERT_TRUE(ui().ui_texts.write_template(pot));
        const std::string marked = fill_marked(read_file_bytes(pot));
        language_a = dir.file("a.po");
        language_b = dir.file("b.po");
        ASSERT_TRUE(write_file_bytes(language_a, marked));
        ASSERT_TRUE(write_file_bytes(language_b,
                                     replace_all(replace_all(marked, "\xc2\xab", "[["), "\xc2\xbb", "]]")));
    }
    void TearDown() override {
        app.reset();
        clear_translations();
    }
    MainUI& ui() { return *app->ui; }
    Pixels menu_bar_pixels() {
        Fl_Widget* bar = ui().widgets.get(Kept::menu_main);
        bar->redraw();
        pump_events();
        return read_widget_pixels(bar);
    }

    TempDir dir;
    RecordingUserInterface recorder;
    std::unique_ptr<AppFixture> app;
    std::string language_a, language_b;
};

int differing_pixels(const Pixels& a, const Pixels& b) {
    int count = 0;
    for (int y = 0; y < a.height && y < b.height; ++y) {
        for (int x = 0; x < a.width && x < b.width; ++x) count += !(a.at(x, y) == b.at(x, y));
    }
    return count;
}

TEST_F(LanguagesGui, MenuBarShowsTheLanguageButNotWithTooltipsOnly) {
    const Pixels english = menu_bar_pixels();
    ASSERT_GT(english.width, 100);

    ASSERT_TRUE(ui().load_language(language_a, false));
    const Pixels translated = menu_bar_pixels();
    EXPECT_GT(differing_pixels(english, translated), 100) << "the marked menu titles are drawn";

    ASSERT_TRUE(ui().load_language(language_a, true));
    EXPECT_EQ(menu_bar_pixels().rgb, english.rgb) << "tooltips only: the menu bar stays English";

    ui().revert_to_english();
    EXPECT_EQ(menu_bar_pixels().rgb, english.rgb);
}

// Load A, load B, back to English, then draw every item of every menu that shows a registered text (the
// sanitizer build stops at any item text that points at freed memory).
TEST_F(LanguagesGui, MenusDrawFromLiveTextAfterTwoLanguagesAndEnglish) {
    const Pixels english = menu_bar_pixels();
    ASSERT_TRUE(ui().load_language(language_a, false));
    ASSERT_TRUE(ui().load_language(language_b, false));
    EXPECT_EQ(ui().menu_item("File")->label(), std::string("[[File]]"));
    ui().revert_to_english();

    std::set<Fl_Menu_*> menus;
    for (const auto& [text, entry] : ui().ui_texts.entries()) {
        for (const UiTextTarget& target : entry.targets) {
            if (target.menu) menus.insert(target.menu);
        }
    }
    EXPECT_EQ(menus.size(), ui().translatable_menus.size());
    Fl_Offscreen canvas = fl_create_offscreen(400, 40);
    fl_begin_offscreen(canvas);
    int drawn = 0;
    for (Fl_Menu_* menu : menus) {
        for (int i = 0; i < menu->size(); ++i) {
            const Fl_Menu_Item& item = menu->menu()[i];
            if (!item.label()) continue;
            int height = 0;
            EXPECT_GT(item.measure(&height, menu), 0) << item.label();
            item.draw(0, 0, 400, 40, menu, 0);
            ++drawn;
        }
    }
    fl_end_offscreen();
    fl_delete_offscreen(canvas);
    EXPECT_GT(drawn, 150);
    EXPECT_EQ(menu_bar_pixels().rgb, english.rgb);
}

}  // namespace
