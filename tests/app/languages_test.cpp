// Languages on the real interface, built without a display: the template written from the interface text
// table, a marked catalogue made from it and loaded onto every registered label, tooltip and menu item,
// tooltips only, English restored exactly, the Languages menu commands with good and bad catalogues, and
// the saved language at start-up.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Valuator.H>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/app_preferences.h"
#include "app/command_line.h"
#include "app/fixed_ui_texts.h"
#include "app/preference_store.h"
#include "app/profile_kinds.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "support/marked_catalogue.h"
#include "support/test_support.h"
#include "translation/format_texts.h"
#include "translation/po_catalogue.h"
#include "translation/translation_catalogue.h"
#include "translation/translation_template.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTooltipsOnlyPath = "Preferences/Languages/Translate Tooltips Only";

// Every label, tooltip and menu item text of every window, in tree order.
void add_texts(const Fl_Widget& widget, std::vector<std::string>& texts) {
    texts.push_back(widget.label() ? widget.label() : "<null>");
    texts.push_back(widget.tooltip() ? widget.tooltip() : "<null>");
    if (const auto* menu = dynamic_cast<const Fl_Menu_*>(&widget)) {
        for (int i = 0; menu->menu() && i < menu->size(); ++i) {
            const char* item = menu->menu()[i].label();
            texts.push_back(item ? item : "<null>");
        }
    }
    if (const Fl_Group* group = const_cast<Fl_Widget&>(widget).as_group()) {
        for (int i = 0; i < group->children(); ++i) add_texts(*group->child(i), texts);
    }
}

// The C++ string literal (adjacent literals joined, escapes read) that starts at `at` after blanks, line
// ends and comments; nothing when the text there is no literal.
std::optional<std::string> literal_at(const std::string& source, size_t& at) {
    std::optional<std::string> text;
    for (;;) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) ++at;
        if (source.compare(at, 2, "//") == 0) {
            at = source.find('\n', at);
            if (at == std::string::npos) at = source.size();
            continue;
        }
        if (at >= source.size() || source[at] != '"') return text;
        if (!text) text.emplace();
        for (++at; at < source.size() && source[at] != '"'; ++at) {
            if (source[at] != '\\') {
                *text += source[at];
                continue;
            }
            const char c = source[++at];
            if (c >= '0' && c <= '7') {
                int value = 0;
                for (int n = 0; n < 3 && source[at] >= '0' && source[at] <= '7'; ++n)
                    value = value * 8 + (source[at++] - '0');
                --at;
                *text += static_cast<char>(value);
            } else if (c == 'x') {
                int value = 0;
                while (std::isxdigit(static_cast<unsigned char>(source[at + 1])))
                    value = value * 16 + std::stoi(std::string(1, source[++at]), nullptr, 16);
                *text += static_cast<char>(value);
            } else {
                *text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
        }
        ++at;
    }
}

// Every literal text that a source file hands to the translation lookup: the first argument of tr,
// tr_label, tr_format, tr_label_format and format_translated when it is a literal.
std::vector<std::string> translated_literals(const std::string& source) {
    static const std::regex call(
        R"((^|[^A-Za-z0-9_:.>])(tr|tr_label|tr_format|tr_label_format|format_translated)\()");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator();
         ++it) {
        size_t at = static_cast<size_t>(it->position(0) + it->length(0));
        if (std::optional<std::string> text = literal_at(source, at)) texts.push_back(std::move(*text));
    }
    return texts;
}

std::vector<std::string> interface_texts(const MainUI& ui) {
    std::vector<std::string> texts;
    for (const Fl_Double_Window* window : ui.windows()) add_texts(*window, texts);
    return texts;
}

class LanguagesTest : public testing::Test {
  protected:
    void SetUp() override {
        ui().settings_folder = dir_.path().string();
        // What start-up does: the table, then the saved language (none).
        ui().fill_ui_text_table();
        ui().restore_language();
        english_ = interface_texts(ui());
    }
    void TearDown() override { clear_translations(); }

    MainUI& ui() { return *app_.ui; }

    // Writes the template from the real table and the catalogue made from it with marked translations.
    std::string write_marked_catalogue() {
        ui().save_reference_language_file();
        const std::string po = dir_.file("Plyvander_xx.po");
        EXPECT_TRUE(write_file_bytes(po, fill_marked(read_file_bytes(pot_path()))));
        return po;
    }
    std::string pot_path() const { return dir_.file(kTemplateFileName); }
    void set_tooltips_only(bool on) {
        Fl_Menu_Item* toggle = ui().menu_item(kTooltipsOnlyPath);
        ASSERT_NE(toggle, nullptr);
        if (on) {
            toggle->set();
        } else {
            toggle->clear();
        }
    }

    TempDir dir_;
    RecordingUserInterface recorder_;
    AppFixture app_;
    std::vector<std::string> english_;
};

// The widgets whose labels the program sets while it runs (status texts, profile names, the layer
// readout); start-up registers the labels they are built with.
std::set<const Fl_Widget*> run_time_labels(const MainUI& ui) {
    std::set<const Fl_Widget*> widgets;
    for (Kept slot : {Kept::infill_density_scrollbar, Kept::support_density_slider,
                      Kept::support_angle_slider, Kept::profiles_group, Kept::printer_hint_box,
                      Kept::material_hint_box, Kept::actual_speeds_box, Kept::layer_slider})
        widgets.insert(ui.widgets.get(slot));
    return widgets;
}

// Every registered target shows the marked text (or English, for labels and items in tooltips-only mode);
// labels in `skipped` are not compared.
void expect_every_target(const UiTextTable& table, bool labels_marked, bool tooltips_marked,
                         const std::set<const Fl_Widget*>& skipped = {}) {
    int widgets = 0, items = 0;
    for (const auto& [english, entry] : table.entries()) {
        const std::string label = labels_marked ? marked_text(english) : english;
        for (const UiTextTarget& target : entry.targets) {
            if (target.widget) {
                ++widgets;
                if (!skipped.contains(target.widget)) {
                    EXPECT_EQ(target.widget->label(), label);
                }
                if (!target.tooltip.empty()) {
                    EXPECT_EQ(target.widget->tooltip(),
                              tooltips_marked ? marked_text(target.tooltip) : target.tooltip)
                        << "tooltip of " << english;
                }
            } else if (target.menu) {
                ++items;
                EXPECT_EQ(target.menu->menu()[target.item].label(), label);
            }
        }
    }
    EXPECT_GT(widgets, 300);
    EXPECT_GT(items, 100);
}

TEST_F(LanguagesTest, MarkedCatalogueFromTheTemplateReachesEveryRegisteredText) {
    const std::string po = write_marked_catalogue();
    ASSERT_EQ(recorder_.messages.size(), 1u);
    // The message names the whole path: the folder the user looks for the file in.
    EXPECT_EQ(recorder_.messages[0],
              "Saved '" + pot_path() +
                  "'.  You can use standard\ngettext tools (like Poedit) to generate a "
                  ".po file.");
    EXPECT_EQ(read_file_bytes(pot_path()), translation_template_text(ui().ui_texts.template_texts()));
    ASSERT_EQ(std::system("command -v msgfmt >/dev/null 2>&1"), 0)
        << "msgfmt is missing: scripts/setup installs it (Debian package gettext)";
    EXPECT_EQ(msgfmt_complaints(pot_path(), dir_.file("msgfmt.log")), "");
    EXPECT_EQ(msgfmt_complaints(po, dir_.file("msgfmt.log")), "");

    bool warned = true;
    ASSERT_TRUE(ui().ui_texts.load_po_catalogue(false, po, &warned));
    EXPECT_FALSE(warned);
    EXPECT_EQ(recorder_.messages.size(), 1u) << "the marked catalogue loads without a complaint";
    expect_every_target(ui().ui_texts, true, true);
    // The fixed texts too: what the program formats or shows later comes out marked.
    for (const FixedUiText& fixed : fixed_ui_texts()) EXPECT_EQ(tr(fixed.text), marked_text(fixed.text));
    EXPECT_EQ(format_translated("Extruder %i", 3), marked_text("Extruder 3"));

    ASSERT_TRUE(ui().ui_texts.load_po_catalogue(true, po));
    expect_every_target(ui().ui_texts, false, true);
    EXPECT_EQ(std::string(tr("Cancel Slicing")), marked_text("Cancel Slicing"))
        << "messages are translated in both modes";
}

// Every text that the program's sources hand to the translation lookup as a literal (tr, tr_label,
// tr_format, tr_label_format, format_translated), and every listed format text, is in the interface text
// table, so the template offers it to translators. The sources are read from the source tree.
TEST_F(LanguagesTest, EveryTextTheProgramTranslatesIsRegistered) {
    const fs::path root = fs::path(PLYVANDER_TEST_DATA) / ".." / "..";
    int literals = 0;
    std::set<std::string> missing;
    for (const char* folder :
         {"app", "view", "printjob", "profiles", "slicing", "translation", "geometry", "platform"}) {
        ASSERT_TRUE(fs::is_directory(root / folder)) << (root / folder);
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = file.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            for (const std::string& text : translated_literals(read_file_bytes(file.path().string()))) {
                ++literals;
                if (!ui().ui_texts.entries().contains(text))
                    missing.insert(file.path().filename().string() + ": \"" + text + "\"");
            }
        }
    }
    EXPECT_GT(literals, 100) << "the sources were found and read";
    // The texts formatted with arguments may reach the lookup through a name: they are listed.
    for (const char* text : format_texts())
        if (!ui().ui_texts.entries().contains(text))
            missing.insert(std::string("format text: \"") + text + "\"");
    std::string list;
    for (const std::string& text : missing) list += text + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " texts pass through the translation lookup unregistered:\n"
                                 << list;
}

TEST(TranslatedLiterals, TheScannerReadsConcatenatedAndEscapedLiterals) {
    const std::string source =
        "x = tr(\"A\\n\" \"B\\\"\"); attr(\"no\"); tr_format(\n  \"%i\"  // c\n );"
        " tr(name); format_translated(\"C %s\", a); str(\"no\");";
    EXPECT_EQ(translated_literals(source), (std::vector<std::string>{"A\nB\"", "%i", "C %s"}));
}

TEST_F(LanguagesTest, RunTimeLabelsFollowTheLanguageAndEnglishComesBackExactly) {
    const std::string po = write_marked_catalogue();
    ASSERT_TRUE(ui().load_language(po, false));
    auto marked = [](const char* text) { return text && std::string(text).starts_with("\xc2\xab"); };
    EXPECT_TRUE(marked(ui().widgets.get(Kept::infill_density_scrollbar)->label()));
    EXPECT_TRUE(marked(ui().widgets.get(Kept::support_density_slider)->label()));
    EXPECT_TRUE(marked(ui().widgets.get(Kept::profiles_group)->label()));
    EXPECT_EQ(ui().widgets.get(Kept::printer_hint_box)->label(), std::string("Test Printer"));
    EXPECT_EQ(ui().widgets.get(Kept::menu_main)->tooltip(), nullptr);
    Fl_Menu_Item* toggle = ui().menu_item(kTooltipsOnlyPath);
    ASSERT_NE(toggle, nullptr) << "menu items are found by their English path while translated";
    EXPECT_EQ(toggle->label(), marked_text("Translate Tooltips Only"));

    ui().revert_to_english();
    EXPECT_EQ(interface_texts(ui()), english_);
    ASSERT_TRUE(ui().load_language(po, true));
    ui().revert_to_english();
    EXPECT_EQ(interface_texts(ui()), english_);
}

TEST_F(LanguagesTest, LoadALanguageFileKeepsTheSettingOnlyForAFileThatGaveTranslations) {
    const std::string good = write_marked_catalogue();
    recorder_.scripted_files = {{}, {good}};
    ui().choose_language_file();
    EXPECT_EQ(ui().language_file, "");
    EXPECT_EQ(interface_texts(ui()), english_) << "a cancelled chooser changes nothing";
    ui().choose_language_file();
    ASSERT_EQ(recorder_.file_requests.size(), 2u);
    EXPECT_EQ(recorder_.file_requests[1].title, "Select the language file");
    EXPECT_EQ(recorder_.file_requests[1].filter, "Plyvander Language File (*.po)\t*.po");
    EXPECT_EQ(ui().language_file, good);
    EXPECT_EQ(recorder_.messages.back(), marked_text("Marked by a tester\nThank you!"));
    const std::vector<std::string> translated = interface_texts(ui());

    struct BadFile {
        const char* name;
        std::string bytes;
    };
    const std::vector<BadFile> refused = {
        {"truncated.po", "msgid \"File\"\nmsgstr \"Dat"},
        {"latin1.po", "msgid \"File\"\nmsgstr \"D\xe4tei\"\n"},
        {"utf16.po", std::string("\xff\xfem\0s\0g\0", 8)},
        {"nul.po", std::string("msgid \"File\"\nmsgstr \"Da\0tei\"\n", 29)},
        {"huge.po", "msgid \"File\"\nmsgstr \"Datei\"\n" + std::string(kMaxCatalogueBytes, '#')},
    };
    for (const BadFile& bad : refused) {
        SCOPED_TRACE(bad.name);
        ASSERT_TRUE(ui().load_language(good, false));
        const std::string path = dir_.file(bad.name);
        ASSERT_TRUE(write_file_bytes(path, bad.bytes));
        recorder_.messages.clear();
        recorder_.scripted_files = {{path}};
        ui().choose_language_file();
        EXPECT_EQ(ui().language_file, good) << "the language setting is kept";
        ASSERT_EQ(recorder_.messages.size(), 1u);
        EXPECT_NE(recorder_.messages[0].find(path), std::string::npos) << recorder_.messages[0];
        EXPECT_EQ(interface_texts(ui()), english_) << "the built-in English is shown";
    }

    // A translation of a format text that loses its conversion is dropped and shown in English; the rest of
    // the file is used, so it becomes the language.
    const std::string mixed = dir_.file("mixed.po");
    ASSERT_TRUE(write_file_bytes(mixed,
                                 "msgid \"File\"\nmsgstr \"Datei\"\n\nmsgid \"Extruder %i\"\nmsgstr "
                                 "\"Extruder\"\n\nmsgid \"Infill: %1.1f%%  \"\nmsgstr \"F\xc3\xbcllung: "
                                 "%s\"\n"));
    recorder_.messages.clear();
    recorder_.scripted_files = {{mixed}};
    ui().choose_language_file();
    EXPECT_EQ(ui().language_file, mixed);
    ASSERT_FALSE(recorder_.messages.empty());
    EXPECT_NE(recorder_.messages[0].find(mixed), std::string::npos);
    EXPECT_EQ(format_translated("Extruder %i", 2), "Extruder 2");
    EXPECT_EQ(format_translated("Infill: %1.1f%%  ", 25.0), "Infill: 25.0%  ");
    EXPECT_EQ(ui().menu_item("File")->label(), std::string("Datei"));

    // Back to the good file, then tooltips only, then English.
    ASSERT_TRUE(ui().load_language(good, false));
    EXPECT_EQ(interface_texts(ui()), translated);
    ui().language_file = good;
    set_tooltips_only(true);
    ui().reload_language_file();
    expect_every_target(ui().ui_texts, false, true, run_time_labels(ui()));
    ui().revert_to_english();
    EXPECT_EQ(ui().language_file, "");
    set_tooltips_only(false);
    EXPECT_EQ(interface_texts(ui()), english_);
}

TEST_F(LanguagesTest, StartUpLoadsTheSavedLanguageWithTheSavedToggle) {
    const std::string good = write_marked_catalogue();
    ui().language_file = good;
    set_tooltips_only(true);
    ui().restore_language();
    expect_every_target(ui().ui_texts, false, true, run_time_labels(ui()));
    set_tooltips_only(false);
    ui().restore_language();
    expect_every_target(ui().ui_texts, true, true, run_time_labels(ui()));

    // A saved file that is refused now leaves English and stays the setting (it may be mended).
    const std::string broken = dir_.file("broken.po");
    ASSERT_TRUE(write_file_bytes(broken, std::string("\0", 1)));
    ui().language_file = broken;
    ui().restore_language();
    EXPECT_EQ(ui().language_file, broken);
    EXPECT_EQ(interface_texts(ui()), english_);
}

TEST_F(LanguagesTest, TemplateThatCannotBeWrittenIsReported) {
    ui().settings_folder = dir_.file("missing");
    ui().save_reference_language_file();
    ASSERT_EQ(recorder_.messages.size(), 1u);
    const std::string path = translation_template_path(ui().settings_folder);
    EXPECT_EQ(recorder_.messages[0], save_failed_message(path, ENOENT));
}

TEST_F(LanguagesTest, AChosenItemMeansItsEnglishTextWhileTheChoiceIsTranslated) {
    ASSERT_TRUE(ui().load_language(write_marked_catalogue(), false));
    auto* family = ui().widgets.as<Fl_Choice>(Kept::material_wizard_family);
    family->value(3);
    ASSERT_EQ(std::string(family->text()), marked_text("PET-G"));
    EXPECT_STREQ(ui().ui_texts.english_item_text(*family, 3), "PET-G");
    EXPECT_EQ(ui().ui_texts.english_item_text(*family, 99), nullptr);

    // The material wizard makes a PET-G profile, not one of the fallback family.
    ui().widgets.as<Fl_Input>(Kept::material_wizard_name)->value("Marked PETG");
    ui().widgets.as<Fl_Valuator>(Kept::material_wizard_diameter)->value(1.75);
    ui().widgets.as<Fl_Valuator>(Kept::material_wizard_temperature)->value(230);
    ASSERT_TRUE(ui().create_profile_from_wizard(kMaterialProfiles))
        << (recorder_.messages.empty() ? std::string() : recorder_.messages.back());
    const MaterialProfile* made = nullptr;
    for (const MaterialProfile& profile : material_profiles) {
        if (profile.display_name == "Marked PETG") made = &profile;
    }
    ASSERT_NE(made, nullptr);
    MaterialProfile petg = *made, other = *made;
    petg.apply_wizard("PET-G", 1.75f, 230, 80, false);
    other.apply_wizard("Other", 1.75f, 230, 80, false);
    ASSERT_NE(petg.matl_viscosity_over_elasticity_us, other.matl_viscosity_over_elasticity_us);
    EXPECT_EQ(made->matl_viscosity_over_elasticity_us, petg.matl_viscosity_over_elasticity_us);
    EXPECT_EQ(made->preload_speed_mm_per_s, petg.preload_speed_mm_per_s);
}

// Start-up itself, on a copy of the bundled settings with saved preferences that name the marked catalogue
// and ask for tooltips only: the table is filled, then the saved language is loaded with the saved toggle.
TEST_F(LanguagesTest, StartUpFillsTheTableThenLoadsThePreferencesLanguage) {
    namespace fs = std::filesystem;
    const std::string po = write_marked_catalogue();
    TempDir home;
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", home.path().c_str(), 1);
    {
        PreferenceStore store(PreferenceStore::user_store_path(kPreferenceVendor, kPreferenceApplication));
        AppPreferences saved = read_app_preferences(store, PreferenceDefaults{});
        saved.language_file = po;
        saved.translate_tooltips_only = true;
        write_app_preferences(saved, store);
        ASSERT_TRUE(store.save());
    }
    const fs::path settings = fs::path(dir_.path()) / "S";
    fs::copy(fs::path(PLYVANDER_TEST_DATA) / ".." / ".." / "samples" / "settings", settings,
             fs::copy_options::recursive);
    CommandLine line;
    line.settings_folder = settings.string();
    const MainUI::StartupResult started = ui().startup(line);
    setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(started.run_event_loop);

    EXPECT_EQ(ui().language_file, po);
    EXPECT_TRUE(ui().translate_tooltips_only());
    EXPECT_GT(ui().ui_texts.entries().size(), 500u);
    // Tooltips only: the built labels, items and tooltips as the table holds them.
    EXPECT_STREQ(ui().widgets.get(Kept::models_radio)->label(), "Models");
    EXPECT_EQ(ui().widgets.get(Kept::models_radio)->tooltip(), marked_text("Shows only the 3D models"));
    EXPECT_EQ(ui().menu_item("File")->label(), std::string("File"));
    EXPECT_EQ(std::string(tr("Cancel Slicing")), marked_text("Cancel Slicing"));
    // The table start-up filled holds every window's texts: the whole interface follows a full load, and
    // English comes back exactly.
    const std::vector<std::string> english = (ui().revert_to_english(), interface_texts(ui()));
    ASSERT_TRUE(ui().load_language(po, false));
    EXPECT_EQ(ui().menu_item("File")->label(), marked_text("File"));
    EXPECT_STREQ(ui().widgets.get(Kept::models_radio)->label(), marked_text("Models").c_str());
    ui().revert_to_english();
    EXPECT_EQ(interface_texts(ui()), english);
}

// The Slice button's caption is set at run time from the catalogue; it is a copy, so the next catalogue
// load (here: emptying it) leaves it readable (the sanitizer build reads it).
TEST_F(LanguagesTest, RunTimeCaptionsOutliveTheCatalogue) {
    ASSERT_TRUE(ui().load_language(write_marked_catalogue(), false));
    ui().refresh_slice_settings();
    const std::string shown = ui().widgets.get(Kept::slice_button)->label();
    EXPECT_EQ(shown, marked_text("&Slice"));
    clear_translations();
    EXPECT_EQ(ui().widgets.get(Kept::slice_button)->label(), shown);
}

}  // namespace
