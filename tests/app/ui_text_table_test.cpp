// The interface text table on small widget trees built without a display: what the walk registers, every
// widget and menu item of a text relabelled, English put back, menu items of every kind of menu left
// pointing at live text, and the fixed texts that start-up registers.
#include "app/ui_text_table.h"

#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/fixed_ui_texts.h"
#include "support/case_names.h"
#include "support/marked_catalogue.h"
#include "support/test_support.h"
#include "translation/format_texts.h"
#include "translation/po_catalogue.h"
#include "translation/translation_catalogue.h"

namespace {

// A widget tree under one unlabelled group, and the menus whose items are translated.
struct Tree {
    std::unique_ptr<Fl_Group> root;
    std::set<Fl_Menu_*> translatable;
    std::set<const Fl_Widget*> rebuilt;

    Tree() : root(std::make_unique<Fl_Group>(0, 0, 400, 400)) {}
    ~Tree() { Fl_Group::current(nullptr); }
};

// One registration as the table holds it.
struct Registered {
    std::string text;
    UiTextKind kind;
    std::string tooltip;
    bool operator==(const Registered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Registered& r) {
    return out << "{\"" << r.text << "\", " << (r.kind == UiTextKind::widget ? "widget" : "item") << ", \""
               << r.tooltip << "\"}";
}

std::vector<Registered> registrations(const UiTextTable& table) {
    std::vector<Registered> all;
    for (const auto& [text, entry] : table.entries()) {
        for (const UiTextTarget& target : entry.targets) all.push_back({text, target.kind, target.tooltip});
    }
    return all;
}

Fl_Menu_Bar* main_menu_bar(const char* tooltip) {
    auto* bar = new Fl_Menu_Bar(0, 0, 400, 20, "menuMain");
    bar->tooltip(tooltip);
    bar->add("File/Open");
    bar->add("File/Quit");
    bar->add("Preferences/Languages/Revert to English");
    bar->add(" ");
    return bar;
}

Fl_Choice* choice(const char* label, const char* tooltip, const char* items) {
    auto* widget = new Fl_Choice(100, 100, 100, 25, label);
    widget->tooltip(tooltip);
    if (items) widget->add(items);
    return widget;
}

struct WalkCase {
    const char* name;
    std::function<void(Tree&)> build;
    std::vector<Registered> expected;  // in key order
};

constexpr UiTextKind W = UiTextKind::widget;
constexpr UiTextKind I = UiTextKind::menu_item;

// What the main menu bar of `main_menu_bar` registers.
const std::vector<Registered> kMainMenuTexts = {{"File", I, ""}, {"Languages", I, ""},
                                                {"Open", I, ""}, {"Preferences", I, ""},
                                                {"Quit", I, ""}, {"Revert to English", I, ""}};

const WalkCase kWalkCases[] = {
    {"groups are walked to the bottom, children before their group",
     [](Tree&) {
         new Fl_Box(0, 0, 10, 10, "Outer");
         auto* inner = new Fl_Group(0, 20, 100, 100, "Inner group");
         (new Fl_Button(0, 30, 10, 10, "Deep"))->tooltip("Deep tip");
         inner->end();
     },
     {{"Deep", W, "Deep tip"}, {"Inner group", W, ""}, {"Outer", W, ""}}},
    {"a null label registers nothing, not even the tooltip",
     [](Tree&) { (new Fl_Box(0, 0, 10, 10))->tooltip("An orphan tooltip"); },
     {}},
    {"an empty tooltip (not null) keeps the widget out",
     [](Tree&) { (new Fl_Box(0, 0, 10, 10, "Quiet"))->tooltip(""); },
     {}},
    {"an empty label keeps the widget out",
     [](Tree&) {
         (new Fl_Box(0, 0, 10, 10, ""))->tooltip("Tip of nothing");
         new Fl_Box(0, 0, 10, 10, "");
     },
     {}},
    {"a one-letter label is a text", [](Tree&) { new Fl_Button(0, 0, 10, 10, "X"); }, {{"X", W, ""}}},
    {"the main menu bar gives its items and submenu titles, never its marker, and no one-byte item",
     [](Tree&) { main_menu_bar("menuMain"); }, kMainMenuTexts},
    {"the main menu bar is known by its label once its marker tooltip is cleared",
     [](Tree&) { main_menu_bar(nullptr); }, kMainMenuTexts},
    {"a translatable choice gives its items, then its label with its tooltip",
     [](Tree& tree) { tree.translatable.insert(choice("Mode", "How to print", "Fast|Fine|A")); },
     {{"Fast", I, ""}, {"Fine", I, ""}, {"Mode", W, "How to print"}}},
    {"a translatable choice without a tooltip still gives its items",
     [](Tree& tree) { tree.translatable.insert(choice("Support Type", nullptr, "None|Grid")); },
     {{"Grid", I, ""}, {"None", I, ""}, {"Support Type", W, ""}}},
    {"a group the program rebuilds is not entered, not even for its own label",
     [](Tree& tree) {
         auto* rows = new Fl_Group(0, 0, 100, 100, "Rows");
         new Fl_Box(0, 0, 10, 10, "Crown Path");
         rows->end();
         tree.rebuilt.insert(rows);
         new Fl_Box(0, 0, 10, 10, "Kept");
     },
     {{"Kept", W, ""}}},
    {"a choice of names gives only its label",
     [](Tree&) { choice("Printer", "The printer", "Mendel|Prusa"); },
     {{"Printer", W, "The printer"}}},
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, RegistersTheTextsOfTheTree) {
    const WalkCase& c = GetParam();
    Tree tree;
    c.build(tree);
    tree.root->end();
    UiTextTable table;
    const int count = table.collect(*tree.root, tree.translatable, tree.rebuilt);
    EXPECT_EQ(registrations(table), c.expected);
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    EXPECT_EQ(table.find("menuMain"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Trees, WalkTest, testing::ValuesIn(kWalkCases), CaseNameFrom<&WalkCase::name>{});

// Two widgets and a menu item show "Style": a translation reaches all three, English comes back on all
// three, and the template lists the text once with both tooltips.
TEST(UiTextTableTest, EveryWidgetAndItemOfATextIsRelabelled) {
    Tree tree;
    auto* first = new Fl_Box(0, 0, 10, 10, "Style");
    first->tooltip("The style of the print");
    auto* second = new Fl_Button(0, 20, 10, 10, "Style");
    second->tooltip("Pick a style");
    auto* bar = main_menu_bar("menuMain");
    bar->add("Style");
    tree.root->end();
    UiTextTable table;
    table.collect(*tree.root, {});
    ASSERT_EQ(table.find("Style")->targets.size(), 3u);

    install_translations(
        {{"Style", "Stil"}, {"The style of the print", "Der Stil"}, {"Pick a style", "Stil"}});
    table.show_translation(false);
    const Fl_Menu_Item* item = bar->find_item("Stil");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(first->label(), "Stil");
    EXPECT_STREQ(second->label(), "Stil");
    EXPECT_STREQ(first->tooltip(), "Der Stil");
    EXPECT_STREQ(second->tooltip(), "Stil");

    table.show_translation(true);
    EXPECT_STREQ(first->label(), "Style");
    EXPECT_STREQ(item->label(), "Style");
    EXPECT_STREQ(second->tooltip(), "Stil");

    clear_translations();
    table.show_english();
    EXPECT_STREQ(first->label(), "Style");
    EXPECT_STREQ(second->label(), "Style");
    EXPECT_STREQ(item->label(), "Style");
    EXPECT_STREQ(first->tooltip(), "The style of the print");
    EXPECT_STREQ(second->tooltip(), "Pick a style");

    const std::string pot = translation_template_text(table.template_texts());
    std::size_t at = 0;
    int listed = 0;
    while ((at = pot.find("msgid \"Style\"\r\n", at)) != std::string::npos) ++listed, ++at;
    EXPECT_EQ(listed, 1);
    EXPECT_NE(pot.find("#.  Widget\r\nmsgid \"Style\""), std::string::npos) << pot;
    EXPECT_NE(pot.find("msgid \"The style of the print\""), std::string::npos);
    EXPECT_NE(pot.find("msgid \"Pick a style\""), std::string::npos);
}

// Menus hold their item texts three ways: copied per item (items added one by one), a copied array that
// points at texts it does not own, or the caller's own static array. After load A, load B and a revert,
// every item shows its English text from live memory (the sanitizer build reads each one), and a static
// array is never written to.
TEST(UiTextTableTest, MenuItemsPointAtLiveTextAfterEveryLoad) {
#define ITEM(text) \
    { text, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }
    static const Fl_Menu_Item kStaticItems[] = {ITEM("Coarse"), ITEM("Fine"), ITEM(nullptr)};
    static const Fl_Menu_Item kCopiedItems[] = {ITEM("Rough"), ITEM("Dense"), ITEM(nullptr)};
#undef ITEM
    Tree tree;
    Fl_Choice* added = choice("Quality", "How fine", "Ultra|Off");
    Fl_Choice* fixed = choice("Speed", "How fast", nullptr);
    fixed->menu(kStaticItems);
    Fl_Choice* copied = choice("Density", "How dense", nullptr);
    copied->copy(kCopiedItems);
    tree.translatable = {added, fixed, copied};
    tree.root->end();
    UiTextTable table;
    table.collect(*tree.root, tree.translatable);

    TempDir dir;
    RecordingUserInterface ui;
    std::string a, b;
    for (const auto& [text, entry] : table.entries()) {
        a += "msgid \"" + text + "\"\nmsgstr \"" + marked_text(text) + "\"\n\n";
        b += "msgid \"" + text + "\"\nmsgstr \"" + text + " (B)\"\n\n";
    }
    ASSERT_TRUE(write_file_bytes(dir.file("a.po"), a));
    ASSERT_TRUE(write_file_bytes(dir.file("b.po"), b));

    const std::vector<std::pair<Fl_Choice*, std::vector<std::string>>> english = {
        {added, {"Ultra", "Off"}}, {fixed, {"Coarse", "Fine"}}, {copied, {"Rough", "Dense"}}};
    auto item_texts = [](Fl_Choice* menu) {
        std::vector<std::string> texts;
        for (int i = 0; i + 1 < menu->size(); ++i) texts.emplace_back(menu->menu()[i].label());
        return texts;
    };
    ASSERT_TRUE(table.load_po_catalogue(false, dir.file("a.po")));
    for (const auto& [menu, texts] : english) EXPECT_EQ(item_texts(menu)[1], marked_text(texts[1]));
    // Items never point into the catalogue: emptying it behind the table's back leaves them readable.
    clear_translations();
    for (const auto& [menu, texts] : english) EXPECT_EQ(item_texts(menu)[1], marked_text(texts[1]));
    ASSERT_TRUE(table.load_po_catalogue(false, dir.file("b.po")));
    for (const auto& [menu, texts] : english) EXPECT_EQ(item_texts(menu)[0], texts[0] + " (B)");
    EXPECT_FALSE(table.load_po_catalogue(false, ""));
    for (const auto& [menu, texts] : english) EXPECT_EQ(item_texts(menu), texts);
    EXPECT_STREQ(kStaticItems[0].label(), "Coarse");
    EXPECT_STREQ(kStaticItems[1].label(), "Fine");
    // Filling the table again while a language shows: English goes back first and the old texts stay
    // readable, so the new walk registers English.
    ASSERT_TRUE(table.load_po_catalogue(false, dir.file("a.po")));
    table.clear();
    for (const auto& [menu, texts] : english) EXPECT_EQ(item_texts(menu), texts);
    table.collect(*tree.root, tree.translatable);
    for (const auto& [menu, texts] : english) {
        for (const std::string& text : texts) EXPECT_NE(table.find(text), nullptr) << text;
    }
    EXPECT_EQ(table.find(marked_text("Fine")), nullptr);
    EXPECT_TRUE(ui.messages.empty());
}

// A menu whose items were rebuilt after the walk is left alone instead of relabelling whatever item now
// stands at a registered place.
TEST(UiTextTableTest, RebuiltMenusAreLeftAlone) {
    Tree tree;
    Fl_Choice* menu = choice("Mode", "How", "Fast|Fine");
    tree.root->end();
    UiTextTable table;
    table.collect(*tree.root, {menu});
    menu->clear();
    menu->add("PLA");
    install_translations({{"Fast", "Schnell"}, {"Fine", "Fein"}});
    table.show_translation(false);
    EXPECT_STREQ(menu->menu()[0].label(), "PLA");
    clear_translations();
    table.show_english();
    EXPECT_STREQ(menu->menu()[0].label(), "PLA");
}

// Start-up registers 181 fixed texts (180 distinct: the 138 of the interface's own list and the 43 texts
// of commands and wizards that go through the translation lookup too) and 13 path type names, none with a
// target.
TEST(FixedUiTextsTest, ListHoldsEveryFixedTextOnce) {
    const auto fixed = fixed_ui_texts();
    EXPECT_EQ(fixed.size(), 181u);
    std::set<std::string> distinct;
    for (const FixedUiText& text : fixed) distinct.insert(text.text);
    EXPECT_EQ(distinct.size(), 180u);
    EXPECT_EQ(std::count_if(fixed.begin(), fixed.end(),
                            [](const FixedUiText& text) {
                                return std::strcmp(text.text, "Show mesh-to-extruder map") == 0;
                            }),
              2);
    // The 43 texts formatted with arguments are listed format texts, written alike in both lists.
    EXPECT_EQ(std::count_if(distinct.begin(), distinct.end(),
                            [](const std::string& text) { return is_format_text(text); }),
              43);

    UiTextTable table;
    EXPECT_EQ(register_fixed_ui_texts(table), 181 + 13);
    EXPECT_EQ(table.entries().size(), 180u + 13u);
    for (const auto& [text, entry] : table.entries()) {
        for (const UiTextTarget& target : entry.targets) {
            EXPECT_EQ(target.widget, nullptr) << text;
            EXPECT_EQ(target.menu, nullptr) << text;
        }
    }
    const UiTextEntry* slice = table.find("&Slice");
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->targets, (std::vector<UiTextTarget>{{UiTextKind::widget, nullptr, nullptr, -1,
                                                          "Generate G-code for all parts on the bed"}}));
    EXPECT_NE(table.find("Travel Path"), nullptr);
    EXPECT_NE(table.find("Pillar Path"), nullptr);
    EXPECT_EQ(table.find("Jump Path"), nullptr);
}

}  // namespace
