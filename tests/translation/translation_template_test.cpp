#include "translation/translation_template.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/marked_catalogue.h"
#include "support/test_support.h"
#include "translation/format_texts.h"
#include "translation/po_catalogue.h"

namespace {

const std::string kHead =
    "msgid \"\"\r\nmsgstr \"\"\r\n\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
    "#.  Plyvander Translation File\r\n"
    "#.  - Thank you for your help!!\r\n"
    "#.  - Save this file as 'Plyvander_[your language code].po'\r\n"
    "#.  - Fill in the msgstr values with translations of the matching msgid value\r\n"
    "#.  - Leave any characters you do not recognize\r\n"
    "#.  - Any translation left blank will default to the original English\r\n"
    "#.  - You can use standard gettext tools (like Poedit) to create a .po file\r\n"
    "#.\r\n"
    "#.  - Please enter 'XYZ Translation by [your name(s)]'\r\n"
    "msgid \"_Translation_By_\"\r\nmsgstr \"\"\r\n";

// A small interface in the table's byte order: widgets with and without tooltips, menu items, a text on
// two widgets, a tooltip that is also a label, texts with line breaks, quotes and backslashes.
const std::vector<TemplateText>& sample_texts() {
    static const std::vector<TemplateText> texts = {
        {"&Slice", UiTextKind::widget, "Generate G-code for all parts on the bed"},
        {"C:\\path \"quoted\"", UiTextKind::menu_item, ""},
        {"Delete %s Profile '%s'?", UiTextKind::menu_item, ""},
        {"Generate G-code for all parts on the bed", UiTextKind::menu_item, ""},
        {"Lock\nPaths", UiTextKind::widget, "Keep\r\nthe paths"},
        {"Style", UiTextKind::widget, "X"},
        {"Style", UiTextKind::widget, "Tab\tbed"},
        {"_Translation_By_", UiTextKind::menu_item, ""},
        {"\xc2\xab"
         "Open\xc2\xbb",
         UiTextKind::menu_item, ""},
    };
    return texts;
}

TEST(TranslationTemplateTest, WritesEachTextOnceWithItsKind) {
    // "X" is the stand-in tooltip of a widget without one: callers pass it only where it is real, so here
    // it shows that every tooltip text is written as given.
    EXPECT_EQ(translation_template_text(sample_texts()),
              kHead +
                  "\r\n#.  Widget\r\nmsgid \"&Slice\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Tooltip for '&Slice'\r\nmsgid \"Generate G-code for all parts on the bed\"\r\n"
                  "msgstr \"\"\r\n"
                  "\r\n#.  Menu Item\r\nmsgid \"C:\\\\path \\\"quoted\\\"\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Menu Item\r\nmsgid \"Delete %s Profile '%s'?\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Widget\r\nmsgid \"Lock<LF>Paths\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Tooltip for 'Lock<LF>Paths'\r\nmsgid \"Keep<CR><LF>the paths\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Widget\r\nmsgid \"Style\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Tooltip for 'Style'\r\nmsgid \"X\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Tooltip for 'Style'\r\nmsgid \"Tab\\tbed\"\r\nmsgstr \"\"\r\n"
                  "\r\n#.  Menu Item\r\nmsgid \"\xc2\xab"
                  "Open\xc2\xbb\"\r\nmsgstr \"\"\r\n");
    EXPECT_EQ(translation_template_text({}), kHead);
}

// The template with every msgstr filled with a marked copy of its msgid, and the credit filled in.
TEST(TranslationTemplateTest, AFilledTemplateReadsBackAsTheMarkedTexts) {
    const PoParse empty = parse_po_text(translation_template_text(sample_texts()));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(empty.problems.empty());

    const PoParse parse = parse_po_text(fill_marked(translation_template_text(sample_texts())));
    EXPECT_TRUE(parse.problems.empty());
    TranslationCatalogue expected = {{"_Translation_By_", "Marked by a tester"}};
    for (const TemplateText& text : sample_texts()) {
        if (text.text == "_Translation_By_") continue;  // written once, as the credit
        expected[std::string(text.text)] = marked_text(std::string(text.text));
        if (text.kind == UiTextKind::widget && !text.tooltip.empty()) {
            expected[std::string(text.tooltip)] = marked_text(std::string(text.tooltip));
        }
    }
    EXPECT_EQ(parse.entries, expected);
}

class TranslationTemplateFileTest : public ::testing::Test {
  protected:
    TempDir dir_;
    RecordingUserInterface ui_;
};

TEST_F(TranslationTemplateFileTest, WritesAndOverwritesTheFile) {
    const std::string path = translation_template_path(dir_.path().string());
    EXPECT_EQ(path, dir_.path().string() + "/Plyvander_language.pot");
    ASSERT_TRUE(write_file_bytes(path, std::string(100000, 'x')));
    EXPECT_TRUE(write_translation_template(path, sample_texts()));
    EXPECT_EQ(read_file_bytes(path), translation_template_text(sample_texts()));
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(TranslationTemplateFileTest, AFileThatCannotBeCreatedIsReported) {
    const std::string path = translation_template_path(dir_.file("no-such-folder"));
    EXPECT_FALSE(write_translation_template(path, sample_texts()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], save_failed_message(path, ENOENT));
}

// gettext's own checker, which translators' tools rely on, accepts the template and a filled catalogue.
TEST_F(TranslationTemplateFileTest, GettextAcceptsTheTemplateAndAFilledCatalogue) {
    ASSERT_EQ(std::system("command -v msgfmt >/dev/null 2>&1"), 0)
        << "msgfmt is missing: scripts/setup installs it (Debian package gettext)";
    std::vector<TemplateText> texts = sample_texts();
    for (const char* text : format_texts()) texts.push_back({text, UiTextKind::menu_item, ""});
    const std::string pot = dir_.file("Plyvander_language.pot");
    ASSERT_TRUE(write_translation_template(pot, texts));
    const std::string po = dir_.file("Plyvander_xx.po");
    ASSERT_TRUE(write_file_bytes(po, fill_marked(read_file_bytes(pot))));
    for (const std::string& file : {pot, po}) EXPECT_EQ(msgfmt_complaints(file, dir_.file("msgfmt.log")), "");
    // And the reader takes the filled catalogue whole, format texts included.
    const PoParse parse = parse_po_text(read_file_bytes(po));
    EXPECT_TRUE(parse.problems.empty());
    for (const char* text : format_texts()) EXPECT_TRUE(parse.entries.contains(text)) << text;
}

}  // namespace
