/*
 * Tests the handling of the printf-style texts the program translates. A table pairs each listed
 * format text with a call carrying the arguments the program passes, and the tests check that
 * table against the list. They also check that the catalogue check drops translations whose
 * conversions differ from the English, and that formatting falls back to English whenever a
 * translation does not match. Further tests check that save-failure messages give the advice that
 * fits the error number. Catalogues are installed directly or written to a temporary folder and
 * loaded as files; the fixture's TearDown clears the translations, so each test starts in English.
 */
#include "translation/format_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "translation/po_catalogue.h"
#include "translation/printf_conversions.h"
#include "translation/translation_template.h"

namespace {

// Every format text with the kind of arguments the program passes to it. The compiler checks each call
// against the English text; `EveryListedTextHasARow` keeps the table and the list in step.
struct FormattedText {
    // The listed English text, which is the key compared with format_texts().
    const char* english;
    // Calls format_translated with the literal text and sample arguments, so its output follows
    // whatever translations are installed when it runs.
    std::function<std::string()> format;
};

// __VA_OPT__ adds the comma only when arguments follow, so a text with no conversions, such as one
// with only "%%", expands to format_translated(text).
#define FORMATTED(text, ...)                                                    \
    FormattedText {                                                             \
        text, [] { return format_translated(text __VA_OPT__(, ) __VA_ARGS__); } \
    }

// Built once on first use and kept for the process; its order is the order format_all returns.
const std::vector<FormattedText>& formatted_texts() {
    static const std::vector<FormattedText> rows = {
        FORMATTED(kSaveFailedText, "_styles/Fine.ini"),
        FORMATTED(kSaveFailedBriefText, "out.gcode"),
        FORMATTED("The printer profile '%s' was imported from a file and asks to run this post-process "
                  "command:\n\n%s\n\nRun it?",
                  "@>> Printer", "gzip '/tmp/a.gcode'"),
        FORMATTED("Running the post process command:\n\n%s\n\nFailed, returning %i", "false", 1),
        FORMATTED("There is no [Warm Same Ext] G-code defined.  Using the following from [Select New Ext & "
                  "Warm]:\n%s",
                  "M104 S200"),
        FORMATTED("There is no [Cool Same Ext] G-code defined.  Using the following from [Cool & Retire Old "
                  "Ext]:\n%s",
                  "M104 S0"),
        FORMATTED("There is no [Cool & Retire Old Ext] G-code defined.  Using the following:\n%s", "M104 S0"),
        FORMATTED("There is no [Select New Ext & Warm] G-code defined.  Using the following:\n%s", "T1"),
        FORMATTED("There is no [Prefix] G-code defined.  Using the following:\n%s", "G28"),
        FORMATTED("Could not open the file '%s'", "part.stl"),
        FORMATTED("Last slice took %1.2f seconds.", 1.25),
        FORMATTED("The material '%s' already exists with different settings:", "PLA"),
        FORMATTED("The style '%s' already exists with different settings:", "Fine"),
        FORMATTED("The support '%s' already exists with different settings:", "Raft"),
        FORMATTED("The printer '%s' already exists with different settings:", "Mini"),
        FORMATTED("Can not open files of type '%s'\n(%s)", ".obj", "part.obj"),
        FORMATTED("Saved '%s'.  You can use standard\ngettext tools (like Poedit) to generate a .po file.",
                  kTemplateFileName),
        FORMATTED("%s\nThank you!", "German by a tester"),
        FORMATTED("Infill: %1.1f%%  ", 33.3),
        FORMATTED("Support %1.0f [deg]", 45.0),
        FORMATTED("@< Off [Support: %s] On@>", "Dense"),
        FORMATTED("[Precision: %1.0f%%]", 50.0),
        FORMATTED(
            "TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f-%1.1f\nPerim:   %1.2f,  %1.1f-%1.1f\nLoops:   "
            "%1.2f,  %1.1f-%1.1f\nSolid:   %1.2f,  %1.1f-%1.1f\nSparse:  %1.2f,  %1.1f-%1.1f",
            20.0, 1.0, 2.0, 30.0, 3.0, 4.0, 40.0, 5.0, 6.0, 50.0, 7.0, 8.0, 60.0, 9.0, 10.0),
        FORMATTED("TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f\nPerim:   %1.2f,  %1.1f\nLoops:   %1.2f,  "
                  "%1.1f\nSolid:   %1.2f,  %1.1f\nSparse:  %1.2f,  %1.1f",
                  20.0, 1.0, 30.0, 3.0, 40.0, 5.0, 50.0, 7.0, 60.0, 9.0),
        FORMATTED("Extruder %i", 2),
        FORMATTED("WARNING: Slicing may use up to %1.1f MB\n('RAM Warning' is set at %1.1f MB, system has "
                  "%1.1f RAM)%s",
                  1024.0, 512.0, 8192.0,
                  "\n(Note: increasing the oversample resolution will reduce memory usage)"),
        FORMATTED("Delete %s Profile '%s'?", "Style", "Fine"),
        FORMATTED("What would you like the new %s Profile to be named?", "Material"),
        FORMATTED("There is already a Printer named '%s'", "Mendel"),
        FORMATTED("There is already a Material named '%s'", "PLA"),
        FORMATTED("There is already a Support named '%s'", "Light"),
        FORMATTED("There is already a Style named '%s'", "Fine"),
        FORMATTED("Above 75%% infill, straight sparse infill is recommended...set it?"),
        FORMATTED("The percentage must be in the range 1%% to 100%%."),
        FORMATTED(
            "Size: %1.1f x %1.1f x %1.1f [mm]\nArea: %1.1f [cm^2]\nVolume %1.1f [cm^3]\n\nRight-click for "
            "more functions",
            20.0, 20.0, 20.0, 24.0, 8.0),
        FORMATTED("Enter the desired count (was %i):", 3),
        FORMATTED("Enter the desired rotation in degrees (was %i):", 90),
        FORMATTED("Enter the desired vertical stride (height = %1.2f):", 12.5),
        FORMATTED("Count is limited to %u copies of one model.", 10000u),
        FORMATTED("\"%s\" is not a number; nothing was changed.", "abc"),
        FORMATTED("\"%s\" is not a scaling factor above 0; nothing was changed.", "-2"),
        FORMATTED(
            "\"%s\" is not three scaling factors other than 0, such as '0.5/1/3.14'; nothing was changed.",
            "2/0/1"),
        FORMATTED("G-code saved as '%s'.", "/tmp/part.gcode"),
    };
    return rows;
}

#undef FORMATTED

// Formats every row under the translations installed now, so comparing two calls shows whether any
// translation changed the output.
std::vector<std::string> format_all() {
    std::vector<std::string> texts;
    for (const FormattedText& row : formatted_texts()) texts.push_back(row.format());
    return texts;
}

// A catalogue entry with its texts quoted for a catalogue file.
std::string po_entry(const std::string& english, const std::string& translation) {
    // escape_template_text quotes both texts as a catalogue file needs, so the loader reads back
    // the same bytes; the blank line ends the entry.
    return "msgid \"" + escape_template_text(english) + "\"\nmsgstr \"" + escape_template_text(translation) +
           "\"\n\n";
}

// Each test starts in English and ends there, with its own folder and a recording user interface.
class FormatTextsTest : public ::testing::Test {
  protected:
    // Translations are global, so clearing them here keeps one test's catalogue from leaking into
    // the next.
    void TearDown() override { clear_translations(); }

    // Fails the test but still returns the path when the write fails, so the loading step that
    // follows reports its own error.
    std::string write_catalogue(const std::string& name, const std::string& text) const {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(write_file_bytes(path, text));
        return path;
    }

    TempDir dir_;
    // Records the messages shown while a test runs; the catalogue-file test checks that exactly
    // one was shown.
    RecordingUserInterface ui_;
};

TEST_F(FormatTextsTest, EveryListedTextHasARow) {
    std::set<std::string> listed, tested;
    // insert's second is false for a text already present, which catches a text listed twice.
    for (const char* text : format_texts())
        EXPECT_TRUE(listed.insert(text).second) << "listed twice: " << text;
    for (const FormattedText& row : formatted_texts()) tested.insert(row.english);
    // Equal sets mean each listed text has a row and each row's text is listed.
    EXPECT_EQ(listed, tested);
    for (const std::string& text : listed) {
        // Each listed text must scan without a malformed conversion and must count as a format
        // text.
        EXPECT_FALSE(scan_format_specifiers(text).malformed) << text;
        EXPECT_TRUE(is_format_text(text));
    }
    // A lone '%' followed by a blank, or no '%' at all, is not a format text, so such labels are
    // never checked as formats.
    EXPECT_FALSE(is_format_text("Set % Infill"));
    EXPECT_FALSE(is_format_text("Save"));
}

TEST_F(FormatTextsTest, TheCheckDropsOnlyFormatTextsWhoseConversionsDiffer) {
    TranslationCatalogue catalogue = {
        {"Extruder %i", "Extruder %i (links)"},                           // same conversions: kept
        {"Delete %s Profile '%s'?", "Profil '%s' (%s) l\xc3\xb6schen?"},  // kept: same order
        {"Could not open the file '%s'", "Datei '%s' %n"},                // %n
        {"Support %1.0f [deg]", "St\xc3\xbctze %1.1f [Grad]"},            // other precision
        {"%s\nThank you!", "%s\nDanke! 100%"},                            // trailing "%"
        {"Infill: %1.1f%%  ", "F\xc3\xbcllung: %1.1f%  "},                // "%  " is malformed
        {"Set % Infill", "F\xc3\xbcllung in % setzen"},                   // a label, not a format: kept
        {"Save", "Speichern %s %n"},                                      // plain text: shown as it is
    };
    // Of the eight entries, the four whose conversions differ are removed from the catalogue in
    // place: "%n", a changed precision, a trailing '%' and the malformed "% " each count.
    const FormatCheck check = check_translation_formats(catalogue);
    EXPECT_EQ(check.dropped, 4);
    EXPECT_EQ(catalogue.size(), 4u);
    EXPECT_TRUE(catalogue.contains("Extruder %i"));
    EXPECT_TRUE(catalogue.contains("Delete %s Profile '%s'?"));
    EXPECT_TRUE(catalogue.contains("Set % Infill"));
    EXPECT_TRUE(catalogue.contains("Save"));
    // The report lists the dropped entries in byte order of the English text ('%' before 'C', 'I'
    // and 'S'). Each entry gives the conversions the English needs, the English and the
    // translation.
    EXPECT_EQ(
        check.report,
        "The following translations were ignored because they may have invalid formatting:\n"
        "\nFormatting Needed: '%s'\n  '%s\nThank you!'\n in:\n  '%s\nDanke! 100%'\n"
        "\nFormatting Needed: '%s'\n  'Could not open the file '%s''\n in:\n  'Datei '%s' %n'\n"
        "\nFormatting Needed: '%1.1f %%'\n  'Infill: %1.1f%%  '\n in:\n  'F\xc3\xbcllung: %1.1f%  '\n"
        "\nFormatting Needed: '%1.0f'\n  'Support %1.0f [deg]'\n in:\n  'St\xc3\xbctze %1.1f [Grad]'\n");

    TranslationCatalogue clean = {{"Extruder %i", "Extruder %i"}};
    // With nothing dropped, the report is empty rather than a header alone.
    EXPECT_EQ(check_translation_formats(clean).report, "");
}

TEST_F(FormatTextsTest, FormattingUsesOnlyMatchingTranslations) {
    // Installed without the reader's check: the lookup for formatting checks again.
    install_translations({{"Extruder %i", "D\xc3\xbcse %i"}, {"Delete %s Profile '%s'?", "%s %s %s"}});
    EXPECT_EQ(format_translated("Extruder %i", 3), "D\xc3\xbcse 3");
    EXPECT_EQ(format_translated("Delete %s Profile '%s'?", "Style", "Fine"), "Delete Style Profile 'Fine'?");
    // "%%" prints a single '%'.
    EXPECT_EQ(format_translated("The percentage must be in the range 1%% to 100%%."),
              "The percentage must be in the range 1% to 100%.");
    const char* english = "Delete %s Profile '%s'?";
    EXPECT_EQ(tr_format(english), english);
    // A null text is passed through as null.
    EXPECT_EQ(tr_format(nullptr), nullptr);
}

// A file that cannot be written is told with the advice that fits the system's reason, and no other: no
// word of permissions for a full disk, no word of the name for a permission.
TEST_F(FormatTextsTest, TheAdviceOnAFailedSaveFitsTheReason) {
    const struct {
        int error_number;
        const char* advice;  // null: none fits
        const char* reason;
    } rows[] = {
        {EACCES, "Please check file permissions.", "Permission denied"},
        {EPERM, "Please check file permissions.", "Operation not permitted"},
        {EROFS, "Please check file permissions.", "Read-only file system"},
        {ENOSPC, "Please make room on the disk.", "No space left on device"},
        {EDQUOT, "Please make room on the disk.", "Disk quota exceeded"},
        {EFBIG, "Please raise the limit on file size.", "File too large"},
        {ENAMETOOLONG, "Please choose a shorter name.", "File name too long"},
        {EINVAL, "Please make sure the name has no illegal characters.", "Invalid argument"},
        {EILSEQ, "Please make sure the name has no illegal characters.",
         "Invalid or incomplete multibyte or wide character"},
        {ENOENT, "Please make sure the folder exists.", "No such file or directory"},
        {ENOTDIR, "Please make sure the folder exists.", "Not a directory"},
        {ELOOP, "Please make sure the folder exists.", "Too many levels of symbolic links"},
        {EISDIR, "Please give the name of a file, not of a folder.", "Is a directory"},
        {EIO, nullptr, "Input/output error"},
        {EMFILE, nullptr, "Too many open files"},
        {EBUSY, nullptr, "Device or resource busy"},
    };
    for (const auto& row : rows) {
        // Built as the brief text, two blanks and the advice when one fits, then the reason in
        // parentheses on its own line. For ENOSPC: "Error: failed to save 'out.gcode'.  Please
        // make room on the disk.\n(No space left on device)".
        const std::string expected = "Error: failed to save 'out.gcode'." +
                                     (row.advice ? std::string("  ") + row.advice : std::string()) + "\n(" +
                                     row.reason + ")";
        EXPECT_EQ(save_failed_message("out.gcode", row.error_number), expected) << row.reason;
        // The search is case-sensitive, so the reason "Permission denied" does not count; only the
        // advice "Please check file permissions." contains the lower-case word.
        const bool about_permissions =
            row.error_number == EACCES || row.error_number == EPERM || row.error_number == EROFS;
        const std::string message = save_failed_message("out.gcode", row.error_number);
        EXPECT_EQ(message.find("permission") != std::string::npos, about_permissions) << message;
    }
    // A reason that is not known gets the whole advice, and no reason line.
    EXPECT_EQ(save_failed_message("out.gcode", 0),
              "Error: failed to save 'out.gcode'.  Please check file permissions and make sure the name has "
              "no illegal characters.");

    // Translated piece by piece; a translation of the first sentence with other conversions is not used.
    install_translations(
        {{kSaveFailedBriefText, "'%s' nicht gespeichert."}, {kMakeRoomAdvice, "Bitte Platz schaffen."}});
    // The brief text and the advice are looked up separately; this brief text keeps its one %s, so
    // its translation is used.
    EXPECT_EQ(save_failed_message("a.gcode", ENOSPC),
              "'a.gcode' nicht gespeichert.  Bitte Platz schaffen.\n(No space left on device)");
    // "%s %s" has two conversions against the English one, so the English brief text is used; EIO
    // has no advice, so nothing else is added.
    install_translations({{kSaveFailedBriefText, "%s %s"}});
    EXPECT_EQ(save_failed_message("a.gcode", EIO), "Error: failed to save 'a.gcode'.\n(Input/output error)");
}

TEST_F(FormatTextsTest, AnUnlistedTextIsNeverTranslatedForFormatting) {
    install_translations({{"Unlisted %s", "%s %s %n"}});
    const char* unlisted = "Unlisted %s";
    // In debug builds the lookup must end the program with a message naming kFormatTexts. In other
    // builds the statement runs, and the unlisted text must come back in English.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(tr_format(unlisted), unlisted), "kFormatTexts");
}

TEST_F(FormatTextsTest, AHostileCatalogueCannotReachPrintf) {
    // The English output is taken before any catalogue is loaded, for comparison after loading.
    const std::vector<std::string> english = format_all();
    std::string hostile;
    int variant = 0;
    for (const char* text : format_texts()) {
        // Extra "%s" and "%n", a conversion changed, one removed, a trailing "%": each must be dropped.
        std::string translation = std::string(text) + " %s %n";
        // Cycles four kinds of bad translation over the listed texts: 0 appends " %s %n", 1
        // appends more conversions, 2 swaps the conversions for none or for one "%s", and 3 ends
        // with a lone '%'.
        switch (variant++ % 4) {
            case 1:
                translation = std::string(text) + " %d %p %ld %.*s";
                break;
            case 2:
                // A text without conversions gets "%s", so it still differs; a text with
                // conversions loses them all.
                translation = list_format_specifiers(text).empty() ? "%s" : "no conversions at all";
                break;
            case 3:
                translation = std::string(text) + " 100%";
                break;
            default:
                break;
        }
        hostile += po_entry(text, translation);
    }
    // Not a format text, so its translation is taken even though it holds "%n".
    hostile += po_entry("Set % Infill", "Setze % F\xc3\xbcllung %n");  // plain text: taken as it is
    const std::string path = write_catalogue("hostile.po", hostile);

    const CatalogueLoad load = load_translation_file(path);
    // The file is taken as a whole while its format translations are dropped.
    EXPECT_TRUE(load.taken);
    EXPECT_TRUE(load.formats_dropped);
    // Each listed text falls back to English when looked up.
    for (const char* text : format_texts()) EXPECT_EQ(tr(text), text) << text;
    EXPECT_STREQ(tr("Set % Infill"), "Setze % F\xc3\xbcllung %n");
    // Formatting gives exactly the English output, so no mismatched conversion reached the
    // formatter.
    EXPECT_EQ(format_all(), english);  // clean under the sanitizers, and English
    // One message for the whole file, naming its path and a count equal to the number of listed
    // texts, since every one was dropped and the plain label was not counted.
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find(path), std::string::npos);
    EXPECT_NE(ui_.messages[0].find(std::to_string(format_texts().size()) + " translations were ignored"),
              std::string::npos)
        << ui_.messages[0];
    // The warnings file beside the catalogue, at the path plus kWarningsFileSuffix, must quote
    // every dropped English text in the report's layout.
    const std::string warnings = read_file_bytes(path + kWarningsFileSuffix);
    for (const char* text : format_texts()) {
        EXPECT_NE(warnings.find(std::string("\n  '") + text + "'\n in:\n"), std::string::npos) << text;
    }
}

TEST_F(FormatTextsTest, MarkedTranslationsAreUsedForFormatting) {
    const std::vector<std::string> english = format_all();
    std::string marked;
    // Each translation is the English wrapped in two fixed byte sequences, so the conversions stay
    // the same and every entry passes the check.
    for (const char* text : format_texts())
        marked += po_entry(text, "\xc2\xab" + std::string(text) + "\xc2\xbb");
    const CatalogueLoad load = load_translation_file(write_catalogue("marked.po", marked));
    EXPECT_TRUE(load.taken);
    EXPECT_FALSE(load.formats_dropped);
    // With nothing dropped, the load shows no message.
    EXPECT_TRUE(ui_.messages.empty());
    const std::vector<std::string> translated = format_all();
    ASSERT_EQ(translated.size(), english.size());
    // Each formatted text equals its English output wrapped the same way, which shows the
    // translations were used and the arguments placed as in English.
    for (std::size_t i = 0; i < english.size(); ++i)
        EXPECT_EQ(translated[i], "\xc2\xab" + english[i] + "\xc2\xbb");
}

}  // namespace
