// Reading gettext `.po` translation catalogues into the program-wide catalogue.
//
// A catalogue is outside input. A name that is not a regular file (a named pipe, a device, a folder), and
// a file that is larger than `kMaxCatalogueBytes`, holds a NUL byte or is not UTF-8 text (a UTF-8
// byte-order mark is allowed) is refused whole. Inside a file, an entry with a line
// that does not parse is skipped and reported with its line number; it never lends its texts to a
// neighbouring entry. Entries may carry a context (ignored: the program looks texts up without one) and
// plural forms (the singular text takes the first form). The header entry (empty msgid) and untranslated
// entries (empty msgstr) never enter the catalogue. Translations of format texts whose conversions differ
// from the English ones are dropped (format_texts.h) and listed in a warnings file beside the catalogue.
//
// Quoted texts take the escapes \n, \t, \r, \" and \\ and the markers "<LF>" and "<CR>" for a line feed and
// a carriage return; other backslash pairs stay as written. Lines end with LF, CR LF or CR.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation_catalogue.h"

// Files larger than this are refused (8 MiB).
inline constexpr std::size_t kMaxCatalogueBytes = std::size_t{8} * 1024 * 1024;

// The menu text that leads back to English; its translation always ends up naming English.
inline constexpr const char* kRevertToEnglishKey = "Revert to English";
// The key of the translator's credit line.
inline constexpr const char* kTranslationCreditKey = "_Translation_By_";
// Appended to a catalogue's path to name its warnings file.
inline constexpr const char* kWarningsFileSuffix = ".warnings.txt";

// One skipped line of a catalogue (1-based line number) and why it was skipped.
struct PoProblem {
    int line = 0;
    std::string reason;

    bool operator==(const PoProblem&) const = default;
};

// The translations read from a catalogue text and the lines that were skipped.
struct PoParse {
    TranslationCatalogue entries;
    std::vector<PoProblem> problems;
};

// Why `bytes` cannot be a catalogue (naming the line where that applies), or empty when they are
// acceptable: at most `kMaxCatalogueBytes`, no NUL byte, UTF-8 after an optional byte-order mark.
std::string catalogue_bytes_problem(std::string_view bytes);

// Parses the text of a catalogue whose bytes passed `catalogue_bytes_problem` (byte-order mark removed).
PoParse parse_po_text(std::string_view text);

// The contents of a catalogue file.
struct CatalogueFile {
    enum class Status { read, cannot_open, refused };
    Status status = Status::cannot_open;
    std::string text;     // the file's text without a byte-order mark (when read)
    std::string problem;  // why the file was refused (when refused)
};

// Reads the file at `path` (UTF-8 name) and checks its bytes; an empty path cannot be opened.
CatalogueFile read_catalogue_file(const std::string& path);

// Applies the rule for the "Revert to English" menu text: its entry is created empty when absent, and
// " (Revert to English)" is appended unless the text already contains "nglish".
void name_english_in_revert_entry(TranslationCatalogue& catalogue);

// What one load of a catalogue did.
struct CatalogueLoad {
    CatalogueFile::Status file = CatalogueFile::Status::cannot_open;
    bool taken = false;            // at least one translation entered the catalogue
    bool formats_dropped = false;  // the format check removed at least one translation
    int skipped_lines = 0;         // lines skipped as malformed (their entries with them)
};

// Replaces the program-wide catalogue by the translations of the file at `path` (empty path: no file, so
// English). Refused files, skipped lines and dropped translations are reported in one message through the
// user interface naming the file; the dropped ones are also written to the warnings file. A file that
// cannot be opened is not reported. Never leaves a previous language's translation in the catalogue.
CatalogueLoad load_translation_file(const std::string& path);

// Writes the format check's report to `catalogue_path` + `kWarningsFileSuffix` ("\n" line ends); reports a
// file that cannot be written through the user interface and returns false.
bool write_format_warnings(const std::string& catalogue_path, std::string_view report);
