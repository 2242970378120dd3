/*
 * Checks the PO catalogue reader and loader. parse_po_text is run over tables of well-formed and
 * faulty texts, comparing the entries it keeps and the lines it reports as problems, and the same
 * tables are run again with CRLF line ends. catalogue_bytes_problem is checked for byte-level
 * refusals, and name_english_in_revert_entry for the revert label. The CatalogueLoadTest fixture
 * writes catalogues into a temporary folder, loads them with load_translation_file and inspects
 * the messages collected by a RecordingUserInterface. Its TearDown clears the installed
 * translations, so English is back for the next test.
 */
#include "translation/po_catalogue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "translation/format_texts.h"

using namespace std::string_literals;

namespace {

// One parse case: a name for the trace, the input text, the catalogue expected from it, and the
// 1-based line numbers expected as problems, in the order the parser reports them.
struct ParseRow {
    const char* name;
    std::string text;
    TranslationCatalogue entries;
    std::vector<int> problem_lines;
};

// Reduces a parse to its problem line numbers in the parser's order, so a row can state them as a
// plain vector; the reasons are checked separately.
std::vector<int> problem_lines(const PoParse& parse) {
    std::vector<int> lines;
    for (const PoProblem& problem : parse.problems) lines.push_back(problem.line);
    return lines;
}

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; CRs already present are kept, and text
// without LF comes back unchanged.
std::string to_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Well-formed files and the forms the format allows.
const std::vector<ParseRow>& well_formed_rows() {
    // Built once on first call and returned by reference. The rows encode the reader's rules: an
    // empty msgstr and the header entry are not kept, a later duplicate msgid overwrites an
    // earlier one, a plural entry keeps msgstr[0], msgctxt is not part of the key, the <LF>/<CR>
    // markers become line breaks, and an unknown escape such as \q stays as a backslash plus the
    // letter.
    static const std::vector<ParseRow> rows = {
        {"empty file", "", {}, {}},
        {"one entry", "msgid \"Save\"\nmsgstr \"Speichern\"\n", {{"Save", "Speichern"}}, {}},
        {"no final line break", "msgid \"a\"\nmsgstr \"b\"", {{"a", "b"}}, {}},
        {"continued translation at the very end",
         "msgid \"a\"\nmsgstr \"\"\n\"b\"\n\"c\"",
         {{"a", "bc"}},
         {}},
        {"continuation after empty keyword lines",
         "msgid \"\"\n\"Long \"\n\"text\"\nmsgstr \"\"\n\"Langer \"\n\"Text\"\n",
         {{"Long text", "Langer Text"}},
         {}},
        {"continuation after non-empty first lines",
         "msgid \"a\"\n\"b\"\nmsgstr \"c\"\n\"d\"\n",
         {{"ab", "cd"}},
         {}},
        {"translation continued over a blank line and a comment",
         "msgid \"A\"\nmsgstr \"\"\n\n# note\n\"trans\"\n\nmsgid \"B\"\nmsgstr \"b\"\n",
         {{"A", "trans"}, {"B", "b"}},
         {}},
        {"line break markers",
         "msgid \"Lock<LF>Paths\"\nmsgstr \"Pfade<LF>sperren<CR>\"\n",
         {{"Lock\nPaths", "Pfade\nsperren\r"}},
         {}},
        {"escapes",
         "msgid \"Tab\\there\\nquote \\\"q\\\" back\\\\slash \\q\"\nmsgstr \"x\\r\"\n",
         {{"Tab\there\nquote \"q\" back\\slash \\q", "x\r"}},
         {}},
        {"escaped backslash before a marker", "msgid \"a\\\\<LF>\"\nmsgstr \"b\"\n", {{"a\\\n", "b"}}, {}},
        {"header never committed",
         "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"a\"\nmsgstr "
         "\"b\"\n",
         {{"a", "b"}},
         {}},
        {"untranslated entries stay out",
         "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"c\"\nmsgstr \"d\"\n",
         {{"c", "d"}},
         {}},
        {"plural forms: the singular takes the first",
         "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\nmsgstr[1] \"Dateien\"\n",
         {{"file", "Datei"}},
         {}},
        {"context",
         "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xc3\x96"
         "ffnen\"\n",
         {{"Open",
           "\xc3\x96"
           "ffnen"}},
         {}},
        {"comments, obsolete entries, blank lines",
         "# comment\n#, fuzzy\n\nmsgid \"A\"\n\nmsgstr \"a\"\n#~ msgid \"old\"\n#~ msgstr \"alt\"\n",
         {{"A", "a"}},
         {}},
        {"later entry wins", "msgid \"a\"\nmsgstr \"1\"\nmsgid \"a\"\nmsgstr \"2\"\n", {{"a", "2"}}, {}},
        {"indented lines and several quoted texts on one line",
         "  msgid \"a\" \"b\"\n\tmsgstr \"c\"  \n",
         {{"ab", "c"}},
         {}},
    };
    return rows;
}

// Files with faults: every faulty line is named, and the entries around it still read.
const std::vector<ParseRow>& malformed_rows() {
    static const std::vector<ParseRow> rows = {
        {"keyword line without a quoted text lends nothing",
         "msgid \"A\"\nmsgstr \"a\"\nmsgid B\nmsgstr \"b\"\nmsgid \"C\"\nmsgstr \"c\"\n",
         {{"A", "a"}, {"C", "c"}},
         {3}},
        {"msgstr line without a quoted text",
         "msgid \"A\"\nmsgstr b\n\"x\"\nmsgid \"C\"\nmsgstr \"c\"\n",
         {{"C", "c"}},
         {2}},
        {"unterminated quote", "msgid \"A\"\nmsgstr \"a\nmsgid \"C\"\nmsgstr \"c\"\n", {{"C", "c"}}, {2}},
        {"quote escaped at the end",
         "msgid \"A\"\nmsgstr \"a\\\"\nmsgid \"C\"\nmsgstr \"c\"\n",
         {{"C", "c"}},
         {2}},
        {"truncated inside a quoted text",
         "msgid \"A\"\nmsgstr \"a\"\nmsgid \"B\"\nmsgstr \"b",
         {{"A", "a"}},
         {4}},
        {"broken continuation line",
         "msgid \"A\"\nmsgstr \"\"\n\"a\nmsgid \"C\"\nmsgstr \"c\"\n",
         {{"C", "c"}},
         {3}},
        {"msgid without msgstr",
         "msgid \"A\"\nmsgid \"B\"\nmsgstr \"b\"\nmsgid \"C\"\n",
         {{"B", "b"}},
         {1, 4}},
        {"stray line after an entry",
         "msgid \"A\"\nmsgstr \"a\"\ngarbage\n\"x\"\nmsgstr \"y\"\nmsgid \"B\"\nmsgstr \"b\"\n",
         {{"A", "a"}, {"B", "b"}},
         {3}},
        {"stray line inside an entry",
         "msgid \"A\"\nwhat\nmsgstr \"a\"\nmsgid \"B\"\nmsgstr \"b\"\n",
         {{"B", "b"}},
         {2}},
        {"quoted text before any entry", "\"x\"\nmsgid \"A\"\nmsgstr \"a\"\n", {{"A", "a"}}, {1}},
        {"text after the closing quote", "msgid \"a\" x\nmsgstr \"b\"\n", {}, {1}},
        {"unknown keyword", "msgidx \"a\"\nmsgstr \"b\"\nmsgid \"c\"\nmsgstr \"d\"\n", {{"c", "d"}}, {1}},
        {"second msgstr", "msgid \"A\"\nmsgstr \"a\"\nmsgstr \"b\"\n", {}, {3}},
        {"plural forms out of order",
         "msgid \"f\"\nmsgid_plural \"fs\"\nmsgstr[1] \"Ds\"\nmsgstr[0] \"D\"\n",
         {},
         {3}},
        {"msgstr[N] without msgid_plural", "msgid \"f\"\nmsgstr[0] \"D\"\n", {}, {2}},
        {"context without msgid",
         "msgctxt \"x\"\nmsgctxt \"y\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {{"a", "b"}},
         {1}},
    };
    return rows;
}

// malformed_rows() is called twice, but both calls return the same static vector, so begin and end
// belong to one range.
std::vector<ParseRow> parse_rows() {
    std::vector<ParseRow> rows = well_formed_rows();
    rows.insert(rows.end(), malformed_rows().begin(), malformed_rows().end());
    return rows;
}

// Each reported problem must also carry a non-empty reason, besides matching the expected line.
TEST(PoCatalogueTest, ParsesEntriesAndSkipsMalformedOnes) {
    for (const ParseRow& row : parse_rows()) {
        SCOPED_TRACE(row.name);
        const PoParse parse = parse_po_text(row.text);
        EXPECT_EQ(parse.entries, row.entries);
        EXPECT_EQ(problem_lines(parse), row.problem_lines);
        for (const PoProblem& problem : parse.problems) EXPECT_FALSE(problem.reason.empty());
    }
}

// Every table row must give the same entries and the same problems with CRLF as with LF, so a CR
// never counts as an extra line or as part of a quoted text.
TEST(PoCatalogueTest, WindowsLineEndsReadLikeUnixOnes) {
    for (const ParseRow& row : parse_rows()) {
        SCOPED_TRACE(row.name);
        const PoParse lf = parse_po_text(row.text);
        const PoParse crlf = parse_po_text(to_crlf(row.text));
        EXPECT_EQ(crlf.entries, lf.entries);
        EXPECT_EQ(crlf.problems, lf.problems);
    }
    // A lone CR also ends a line.
    EXPECT_EQ(parse_po_text("msgid \"a\"\rmsgstr \"b\"\r").entries, (TranslationCatalogue{{"a", "b"}}));
}

TEST(PoCatalogueTest, RefusesBytesThatAreNotCatalogueText) {
    EXPECT_EQ(catalogue_bytes_problem("msgid \"\xc3\xa9\"\n"), "");
    EXPECT_EQ(catalogue_bytes_problem("\xEF\xBB\xBFmsgid \"a\"\n"), "");
    EXPECT_EQ(catalogue_bytes_problem(""), "");
    // The size limit is inclusive: exactly kMaxCatalogueBytes passes, one byte more is refused.
    EXPECT_EQ(catalogue_bytes_problem(std::string(kMaxCatalogueBytes, '#')), "");
    EXPECT_NE(catalogue_bytes_problem(std::string(kMaxCatalogueBytes + 1, '#')), "");
    EXPECT_NE(catalogue_bytes_problem("a\nb\n\xE9t\xE9").find("line 3"), std::string::npos);  // Latin-1
    EXPECT_NE(catalogue_bytes_problem("a\r\nb\0c"s).find("line 2"), std::string::npos);
    EXPECT_NE(catalogue_bytes_problem("\xFF\xFEm\0"s).find("UTF-16"), std::string::npos);
    // Each sequence must be refused on its own; the bytes are streamed into the failure output to
    // tell the rows apart.
    const char* invalid[] = {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\xC3",     "\x80",         "\xF8"};
    for (const char* bytes : invalid) EXPECT_NE(catalogue_bytes_problem(bytes), "") << bytes;
}

// The rows show when the suffix is added. A missing entry is created empty by operator[] and ends
// up as the suffix alone. "Back to English" is kept as written. "Englisch" still gets the suffix
// because it does not contain "English" as such.
TEST(PoCatalogueTest, RevertEntryAlwaysNamesEnglish) {
    const struct {
        const char* translation;  // null: no entry
        const char* shown;
    } rows[] = {
        {nullptr, " (Revert to English)"},
        {"Zur\xc3\xbc"
         "ck",
         "Zur\xc3\xbc"
         "ck (Revert to English)"},
        {"Back to English", "Back to English"},
        {"Englisch", "Englisch (Revert to English)"},  // "nglish" must stand as it is
    };
    for (const auto& row : rows) {
        TranslationCatalogue catalogue;
        if (row.translation != nullptr) catalogue[kRevertToEnglishKey] = row.translation;
        name_english_in_revert_entry(catalogue);
        EXPECT_EQ(catalogue[kRevertToEnglishKey], row.shown);
    }
}

// Loads from files in a folder of their own, with a recording user interface; English afterwards.
class CatalogueLoadTest : public ::testing::Test {
  protected:
    // Without this, a catalogue loaded by one test would still translate tr() calls in later
    // tests.
    void TearDown() override { clear_translations(); }

    // A failed write is recorded as a test failure, but the path is still returned so the test
    // carries on.
    std::string write_catalogue(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(write_file_bytes(path, bytes));
        return path;
    }

    TempDir dir_;
    // Messages shown during loads land in ui_.messages, which tests inspect and clear between
    // cases.
    RecordingUserInterface ui_;
};

// Each load replaces the catalogue rather than merging into it: after b.po, "Open" from a.po is
// untranslated again. An empty path falls back to English with only the revert entry left. A
// missing file gives cannot_open and no message.
TEST_F(CatalogueLoadTest, ALoadReplacesTheWholeCatalogue) {
    const std::string a = write_catalogue("a.po",
                                          "msgid \"Open\"\nmsgstr \"\xc3\x96"
                                          "ffnen\"\n");
    const std::string b = write_catalogue("b.po",
                                          "\xEF\xBB\xBFmsgid \"Save\"\nmsgstr \"Sichern\"\n"
                                          "msgid \"Revert to English\"\nmsgstr \"Back to English\"\n");
    CatalogueLoad load = load_translation_file(a);
    EXPECT_EQ(load.file, CatalogueFile::Status::read);
    EXPECT_TRUE(load.taken);
    EXPECT_STREQ(tr("Open"),
                 "\xc3\x96"
                 "ffnen");
    // a.po has no revert entry, so the loader supplies the suffix alone.
    EXPECT_STREQ(tr(kRevertToEnglishKey), " (Revert to English)");

    load = load_translation_file(b);
    EXPECT_TRUE(load.taken);
    const char* open = "Open";
    EXPECT_EQ(tr(open), open);
    EXPECT_STREQ(tr("Save"), "Sichern");
    // b.po's revert translation already names English and is kept as written.
    EXPECT_STREQ(tr(kRevertToEnglishKey), "Back to English");

    load = load_translation_file("");
    EXPECT_FALSE(load.taken);
    EXPECT_EQ(translation_catalogue(), (TranslationCatalogue{{kRevertToEnglishKey, " (Revert to English)"}}));

    load = load_translation_file(dir_.file("missing.po"));
    EXPECT_EQ(load.file, CatalogueFile::Status::cannot_open);
    EXPECT_FALSE(load.taken);
    EXPECT_TRUE(ui_.messages.empty());  // no file is not a bad file
}

// One bad catalogue: its bytes, what must be in the message besides the file's path, and the
// translations that survive.
struct BadCatalogue {
    const char* name;
    std::string bytes;
    CatalogueFile::Status status;
    std::vector<std::string> message_parts;
    TranslationCatalogue surviving;
};

// Each row produces exactly one message containing the quoted path. A refused file installs
// nothing and takes nothing. A file read with faults, or with format-mismatched translations,
// keeps the entries that parsed and passed.
TEST_F(CatalogueLoadTest, BadCataloguesAreReportedAndFallBackToEnglish) {
    const std::string good =
        "msgid \"Open\"\nmsgstr \"\xc3\x96"
        "ffnen\"\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : good) utf16 += std::string{c, '\0'};
    // Appends 1003-byte comment lines until the size first exceeds kMaxCatalogueBytes, so the file
    // is refused for size alone.
    std::string oversized = good;
    while (oversized.size() <= kMaxCatalogueBytes) oversized += "# " + std::string(1000, 'x') + "\n";
    const std::vector<BadCatalogue> rows = {
        {"truncated.po",
         good + "msgid \"Save\"\nmsgstr \"Spei",
         CatalogueFile::Status::read,
         {"line 4: ", "closing quote"},
         {{"Open",
           "\xc3\x96"
           "ffnen"}}},
        {"latin1.po",
         good + "msgid \"Save\"\nmsgstr \"S\xE4ve\"\n",
         CatalogueFile::Status::refused,
         {"line 4 ", "UTF-8"},
         {}},
        {"utf16.po", utf16, CatalogueFile::Status::refused, {"UTF-16"}, {}},
        {"utf16-no-mark.po", utf16.substr(2), CatalogueFile::Status::refused, {"line 1 ", "NUL"}, {}},
        {"nul.po",
         good + "msgid \"Save\"\nmsgstr \"S\0ve\"\n"s,
         CatalogueFile::Status::refused,
         {"line 4 ", "NUL"},
         {}},
        {"oversized.po", oversized, CatalogueFile::Status::refused, {"8 MB"}, {}},
        {"formats.po",
         good + "msgid \"Extruder %i\"\nmsgstr \"Extruder %s\"\n",
         CatalogueFile::Status::read,
         {"1 translation was ignored", "formats.po.warnings.txt"},
         {{"Open",
           "\xc3\x96"
           "ffnen"}}},
    };
    for (const BadCatalogue& row : rows) {
        SCOPED_TRACE(row.name);
        // A good catalogue is loaded before each row, so the final check that "Save" is
        // untranslated proves the bad load dropped the previous language even when the file was
        // refused.
        load_translation_file(write_catalogue("previous.po", "msgid \"Save\"\nmsgstr \"Sichern\"\n"));
        ui_.messages.clear();
        const std::string path = write_catalogue(row.name, row.bytes);
        const CatalogueLoad load = load_translation_file(path);
        EXPECT_EQ(load.file, row.status);
        // taken is true exactly when at least one translation survives.
        EXPECT_EQ(load.taken, !row.surviving.empty());
        ASSERT_EQ(ui_.messages.size(), 1u);
        const std::string& message = ui_.messages[0];
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        for (const std::string& part : row.message_parts)
            EXPECT_NE(message.find(part), std::string::npos) << message;
        TranslationCatalogue expected = row.surviving;
        // The loader adds the revert entry as well, so the expected catalogue gets it through the
        // same function.
        name_english_in_revert_entry(expected);
        EXPECT_EQ(translation_catalogue(),
                  expected);  // the previous language is gone, dropped texts are English
        const char* save = "Save";
        EXPECT_EQ(tr(save), save);
    }
    // The warnings file beside formats.po records the dropped translation text.
    EXPECT_NE(read_file_bytes(dir_.file("formats.po.warnings.txt")).find("Extruder %s"), std::string::npos);
}

// A catalogue name that is no regular file is refused at once with the reason, never opened to wait on.
TEST_F(CatalogueLoadTest, ANamedPipeOrADeviceIsRefused) {
    // A FIFO, and a symlink to a character device: the reasons show the type is judged on the
    // symlink's target, and the pipe is reported without blocking the test.
    const std::string pipe = dir_.file("pipe.po");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = dir_.file("zero.po");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::pair<std::string, std::string> rows[] = {
        {pipe, "it is a named pipe, not a regular file"},
        {zero, "it is a character device, not a regular file"},
    };
    for (const auto& [path, reason] : rows) {
        ui_.messages.clear();
        const CatalogueLoad load = load_translation_file(path);
        EXPECT_EQ(load.file, CatalogueFile::Status::refused) << path;
        EXPECT_FALSE(load.taken);
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_NE(ui_.messages[0].find(reason), std::string::npos) << ui_.messages[0];
    }
}

TEST_F(CatalogueLoadTest, ACatalogueOfExactlyTheLimitIsRead) {
    std::string text = "msgid \"Open\"\nmsgstr \"Auf\"\n";
    // The "- 1" leaves room for the final newline, so entry plus padding lands exactly on
    // kMaxCatalogueBytes, which loads without any message.
    text += std::string(kMaxCatalogueBytes - text.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), kMaxCatalogueBytes);
    EXPECT_TRUE(load_translation_file(write_catalogue("full.po", text)).taken);
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(CatalogueLoadTest, ManySkippedLinesAreCountedNotAllListed) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "msgid broken\n";
    text += "msgid \"Open\"\nmsgstr \"Auf\"\n";
    const CatalogueLoad load = load_translation_file(write_catalogue("many.po", text));
    EXPECT_TRUE(load.taken);
    EXPECT_EQ(load.skipped_lines, 30);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find("line 20: "), std::string::npos);
    EXPECT_EQ(ui_.messages[0].find("line 21: "), std::string::npos);
    EXPECT_NE(ui_.messages[0].find("10 more"), std::string::npos);
}

// A directory at the warnings path makes the write fail with EISDIR. The save failure is shown
// first, then the ignored-translation notice, which leaves out the suffix because no such file
// exists. write_format_warnings returns false when the folder is absent.
TEST_F(CatalogueLoadTest, AWarningsFileThatCannotBeWrittenIsReported) {
    const std::string path = write_catalogue("formats.po", "msgid \"Extruder %i\"\nmsgstr \"%n\"\n");
    std::filesystem::create_directory(path + kWarningsFileSuffix);  // no file can be created there
    const CatalogueLoad load = load_translation_file(path);
    EXPECT_TRUE(load.formats_dropped);
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(ui_.messages[0], save_failed_message(path + kWarningsFileSuffix, EISDIR));
    EXPECT_NE(ui_.messages[1].find("1 translation was ignored"), std::string::npos);
    EXPECT_EQ(ui_.messages[1].find(kWarningsFileSuffix), std::string::npos);  // no pointer to a missing file
    EXPECT_FALSE(write_format_warnings(dir_.file("no/such/folder/x.po"), "report"));
}

}  // namespace
