#include "profiles/text_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// Opens `path` for reading in binary mode (null when it does not open).
std::FILE* open_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

TEST(TextHelpers, ReplaceAllResumesAfterEachReplacement) {
    const struct {
        std::string text, search, replacement, expected;
    } cases[] = {
        {"---", "--", "-", "--"},
        {"----", "--", "-", "--"},
        {"a\n\n\n\n\nb", "\n\n", "\n", "a\n\n\nb"},  // five line feeds give three
        {"aaa", "a", "aa", "aaaaaa"},                // the inserted text is not searched again
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},  // an empty search changes nothing
    };
    for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.search, c.replacement), c.expected) << c.text;
}

TEST(TextHelpers, NumberInTextTakesOnlyAWholeFiniteNumber) {
    const struct {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"2", 2.0},   {" -0.5\t", -0.5}, {"+.5", 0.5}, {"1e3", 1000.0}, {"4.", 4.0},
        {"", {}},     {"-", {}},         {".", {}},    {"e", {}},       {"1e", {}},
        {"abc", {}},  {"3 copies", {}},  {"--1", {}},  {"nan", {}},     {"inf", {}},
        {"0x10", {}}, {"1e999", {}},     {"1,5", {}},  {"12abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(number_in_text(c.text), c.number) << c.text;
}

TEST(TextHelpers, VersionTextNamesTheWordSize) {
    EXPECT_EQ(version_text(), sizeof(void*) == 8 ? "1.6.4 Release Linux64" : "1.6.4 Release Linux32");
}

TEST(TextHelpers, TimestampHasTheFixedForm) {
    EXPECT_TRUE(std::regex_match(current_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST(TextHelpers, NormalizeLineEndings) {
    const struct {
        std::string input;
        bool to_crlf;
        std::string expected;
    } cases[] = {
        {"a\r\nb", false, "a\nb"},       {"a\r\nb", true, "a\r\nb"},    {"a\n\nb", false, "a\nb"},
        {"a\r\n\r\nb", false, "a\n\nb"}, {"a\n\n\nb", false, "a\n\nb"}, {"x\ny", true, "x\r\ny"},
        {"lone\rcr", false, "lone\ncr"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_line_endings(c.input, c.to_crlf), c.expected) << c.input;
}

TEST(TextHelpers, Trims) {
    const std::string name = " \tName \x7f";
    EXPECT_EQ(trim_text(name), "Name");
    EXPECT_EQ(trim_spaces(name), "Name \x7f");
    EXPECT_EQ(trim_text("    "), "");
    EXPECT_EQ(trim_spaces("    "), "");
    EXPECT_EQ(trim_text(""), "");
    EXPECT_EQ(trim_text(" Caf\xc3\xa9 "), "Caf\xc3\xa9");
    EXPECT_EQ(trim_spaces("Caf\xc3\xa9\n"), "Caf\xc3\xa9");
}

TEST(TextHelpers, SanitiseProfileName) {
    const TextCase cases[] = {
        {"  PLA & PETG  ", "PLA - PETG"},
        {"[x]", "-x-"},
        {"a/b__c", "a-b-c"},
        {"a<>@b", "a--b"},  // a run of three replaced characters still leaves "--"
        {"a\\b", "a-b"},
        {"two  blanks", "two blanks"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitise_profile_name(c.input), c.expected) << c.input;
}

TEST(TextHelpers, DirectoryPart) {
    const TextCase cases[] = {
        {"D:\\prog\\app.exe", "D:/prog"},
        {"app.exe", ""},
        {"/app", ""},
        {"a/b/c.exe", "a/b"},
        {"a\\b/", "a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_part(c.input), c.expected) << c.input;
}

TEST(TextHelpers, NormalizeFolderPath) {
    const TextCase cases[] = {{"D:\\data\\\\", "D:/data"}, {"/", "/"}, {"a/b//", "a/b"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(normalize_folder_path(c.input), c.expected) << c.input;
}

TEST(TextHelpers, FileExtensionAndName) {
    const TextCase extensions[] = {
        {"part.gcode", ".gcode"}, {"a.b/part", ""}, {"a\\b.c\\part.stl", ".stl"},
        {"part.", "."},           {"part", ""},
    };
    for (const auto& c : extensions) EXPECT_EQ(file_extension_text(c.input), c.expected) << c.input;
    EXPECT_EQ(file_name_part("C:\\x\\part.gcode"), "part.gcode");
    EXPECT_EQ(file_name_part("/x/y/part"), "part");
    EXPECT_EQ(file_name_part("part"), "part");
}

TEST(TextHelpers, SplitString) {
    EXPECT_EQ(split_string("1/1/1", "/"), (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(split_string("a,b,", ","), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(split_string("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(split_string("a::b", "::"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_string("a,b", ""), (std::vector<std::string>{"a,b"}));
}

TEST(TextHelpers, PadToWidthChangesTheCallersText) {
    std::string text = "ab";
    EXPECT_EQ(pad_to_width(text, 5), "ab   ");
    EXPECT_EQ(text, "ab   ");
    std::string shorter = "ab";
    EXPECT_EQ(pad_to_width(shorter, 1), "ab");
    EXPECT_EQ(shorter, "ab");
}

TEST(TextHelpers, FloatTextFollowsPercentG) {
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {0.25f, "0.25"},     {0.00001f, "1e-05"},   {1e20f, "1e+20"},
        {0.0015f, "0.0015"}, {1500.0f, "1500"},     {0.0f, "0"},
        {-111.1f, "-111.1"}, {123456.0f, "123456"}, {1234567.0f, "1.23457e+06"},
        {0.0001f, "0.0001"}, {3.0f, "3"},           {-0.5f, "-0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_float_text(c.value), c.expected);
        char printf_text[64];
        std::snprintf(printf_text, sizeof printf_text, "%g", static_cast<double>(c.value));
        EXPECT_EQ(format_float_text(c.value), printf_text);
    }
    EXPECT_EQ(format_int_text(-42), "-42");
    EXPECT_EQ(format_int_text(2147483647), "2147483647");
    EXPECT_EQ(format_unsigned_text(4294967295u), "4294967295");
}

TEST(TextHelpers, NumberTextsIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    char local_text[32];
    std::snprintf(local_text, sizeof local_text, "%g", 0.25);
    const std::string german_printf = local_text;
    const std::string float_text = format_float_text(0.25f);
    const std::string exponent_text = format_float_text(0.00001f);
    const std::string stamp = current_timestamp();
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(german_printf, "0,25");  // the locale is really in force
    EXPECT_EQ(float_text, "0.25");
    EXPECT_EQ(exponent_text, "1e-05");
    EXPECT_EQ(stamp.size(), 19u);
}

TEST(TextHelpers, FileExistsAndRemove) {
    TempDir dir;
    const std::string path = dir.file("a.txt");
    EXPECT_FALSE(file_exists(path));
    EXPECT_TRUE(remove_file_if_exists(path));  // absent counts as removed
    ASSERT_TRUE(write_file_bytes(path, ""));
    EXPECT_TRUE(file_exists(path));                  // an empty file exists
    EXPECT_FALSE(file_exists(dir.path().string()));  // a folder is not a file
    EXPECT_TRUE(remove_file_if_exists(path));
    EXPECT_FALSE(file_exists(path));
    // A named pipe exists, and asking never waits for a writer.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(file_exists(path));
}

TEST(TextHelpers, AvailableFileName) {
    TempDir dir;
    const std::string out = dir.file("out.gcode");
    EXPECT_EQ(available_file_name(out, true, "gcode"), out);  // nothing there yet
    ASSERT_TRUE(write_file_bytes(out, "x"));
    EXPECT_EQ(available_file_name(out, false, "gcode"), out);
    EXPECT_EQ(available_file_name(out, true, "gcode"), dir.file("out(0).gcode"));
    ASSERT_TRUE(write_file_bytes(dir.file("out(0).gcode"), "x"));
    EXPECT_EQ(available_file_name(out, true, "gcode"), dir.file("out(1).gcode"));

    const std::string backup = dir.file("part.gcode.bak");
    ASSERT_TRUE(write_file_bytes(backup, "x"));
    EXPECT_EQ(available_file_name(backup, true, "gcode"), dir.file("part(0).gcode.bak"));
    EXPECT_EQ(available_file_name(backup, true, ""), dir.file("part.gcode(0).bak"));

    // A dot in a folder name is not an extension.
    std::filesystem::create_directory(dir.path() / "v1.2");
    const std::string bare = dir.file("v1.2/readme");
    ASSERT_TRUE(write_file_bytes(bare, "x"));
    EXPECT_EQ(available_file_name(bare, true, ""), bare + "(0)");
}

TEST(TextHelpers, RenameFileToAvailable) {
    TempDir dir;
    const std::string old_file = dir.file("_printers.ini");
    EXPECT_FALSE(rename_file_to_available(old_file));  // missing
    ASSERT_TRUE(write_file_bytes(old_file, "old"));
    ASSERT_TRUE(write_file_bytes(dir.file("_printers(0).ini"), "older"));
    EXPECT_TRUE(rename_file_to_available(old_file));
    EXPECT_FALSE(file_exists(old_file));
    EXPECT_EQ(read_file_bytes(dir.file("_printers(1).ini")), "old");
    EXPECT_EQ(read_file_bytes(dir.file("_printers(0).ini")), "older");

    // An existing target is not overwritten.
    ASSERT_TRUE(write_file_bytes(old_file, "new"));
    EXPECT_FALSE(rename_file_to_available(old_file, dir.file("_printers(0).ini")));
    EXPECT_EQ(read_file_bytes(dir.file("_printers(0).ini")), "older");
    EXPECT_TRUE(rename_file_to_available(old_file, dir.file("moved.ini")));
    EXPECT_EQ(read_file_bytes(dir.file("moved.ini")), "new");
}

TEST(TextHelpers, ReadTextFile) {
    TempDir dir;
    std::stringstream stream;
    stream.str("old content");
    read_text_file(nullptr, stream, 0);
    EXPECT_EQ(stream.str(), "");
    // A folder opens as a file on some systems and reports a nonsense size; it reads as empty.
    read_text_file(open_for_reading(dir.path().string()), stream, 0);
    EXPECT_EQ(stream.str(), "");

    const struct {
        std::string bytes;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"0123456789abcdefghij", 10, "0123456789"},      {"a\r\nb\r\n\r\nc", 0, "a\nb\n\nc"},
        {"1\r\n23456789\r\nabcdef", 10, "1\n2345678"},  // limited first, then normalised
        {std::string("before\0after", 12), 0, "before"}, {"", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("t.txt");
        ASSERT_TRUE(write_file_bytes(path, c.bytes));
        read_text_file(open_for_reading(path), stream, c.limit);
        EXPECT_EQ(stream.str(), c.expected);
        std::string first_word;
        stream >> first_word;  // reading starts at the beginning
        EXPECT_EQ(first_word, c.expected.substr(0, c.expected.find_first_of(" \n")));
    }
}

TEST(TextHelpers, ReadTextFileOfTenMegabytes) {
    TempDir dir;
    const std::string path = dir.file("big.txt");
    std::string big(10u << 20, 'x');
    for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
    ASSERT_TRUE(write_file_bytes(path, big));
    std::stringstream stream;
    read_text_file(open_for_reading(path), stream, 0x40000);
    EXPECT_EQ(stream.str().size(), 0x40000u);
    read_text_file(open_for_reading(path), stream, 0);
    EXPECT_EQ(stream.str().size(), big.size());
}

// Collapsing line ends takes time in proportion to the text: 32 MB of blank CR LF lines, which a reader
// that moves the rest of the text at each line would take hours over.
TEST(TextHelpers, ReadTextFileOfBlankLinesIsLinear) {
    TempDir dir;
    const std::string path = dir.file("blank.ini");
    std::string blank;
    for (int i = 0; i < (16 << 20); ++i) blank += "\r\n";
    blank += "x";
    ASSERT_TRUE(write_file_bytes(path, blank));
    std::stringstream stream;
    read_text_file(open_for_reading(path), stream, 0);
    EXPECT_EQ(stream.str().size(), (16u << 20) + 1);  // each CR LF pair leaves one line feed
    EXPECT_EQ(stream.str().back(), 'x');
    // A zero byte ends the text unless the reader keeps it.
    ASSERT_TRUE(write_file_bytes(path, std::string("a\r\nb") + '\0' + "c\r\n"));
    read_text_file(open_for_reading(path), stream, 0);
    EXPECT_EQ(stream.str(), "a\nb");
    read_text_file(open_for_reading(path), stream, 0, NulBytes::kept);
    EXPECT_EQ(stream.str(), std::string("a\nb") + '\0' + "c\n");
}

TEST(TextHelpers, FileReplacementKeepsTheOldFileUntilCommitted) {
    TempDir dir;
    const std::string path = dir.file("PLA.ini");
    ASSERT_TRUE(write_file_bytes(path, "old"));
    {
        FileReplacement replacement(path);
        ASSERT_NE(replacement.file(), nullptr);
        std::fputs("half", replacement.file());
        EXPECT_EQ(read_file_bytes(path), "old");
        // The temporary file lies beside the target.
        EXPECT_EQ(replacement_files_in(dir.path()).size(), 1u);
        EXPECT_EQ(std::filesystem::path(replacement.temporary_path()).parent_path(), dir.path());
        // Destroyed without commit: the old file stays, the temporary file goes.
    }
    EXPECT_EQ(read_file_bytes(path), "old");
    EXPECT_TRUE(replacement_files_in(dir.path()).empty());

    FileReplacement replacement(path);
    ASSERT_NE(replacement.file(), nullptr);
    std::fputs("new", replacement.file());
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(read_file_bytes(path), "new");
    EXPECT_FALSE(file_exists(path + FileReplacement::kReplacementSuffix));
    EXPECT_FALSE(replacement.commit());  // only once
    EXPECT_TRUE(is_replacement_file_name("PLA.ini.partial"));
    EXPECT_FALSE(is_replacement_file_name("PLA.ini"));
}

TEST(TextHelpers, FileReplacementFailures) {
    TempDir dir;
    // The parent of the target is a regular file: nothing can be created there (also for root).
    ASSERT_TRUE(write_file_bytes(dir.file("plain"), "x"));
    FileReplacement no_folder(dir.file("plain/PLA.ini"));
    EXPECT_EQ(no_folder.file(), nullptr);
    EXPECT_FALSE(no_folder.commit());

    // The target is a folder that is not empty: the rename fails and the temporary file is removed.
    std::filesystem::create_directories(dir.path() / "taken.ini" / "inside");
    FileReplacement over_folder(dir.file("taken.ini"));
    ASSERT_NE(over_folder.file(), nullptr);
    std::fputs("x", over_folder.file());
    EXPECT_FALSE(over_folder.commit());
    EXPECT_FALSE(file_exists(dir.file("taken.ini") + FileReplacement::kReplacementSuffix));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.ini" / "inside"));
}

TEST(TextHelpers, FileReplacementReportsAFailedWrite) {
    // Writes beyond two bytes fail, as on a full disk.
    TempDir dir;
    const std::string path = dir.file("PLA.ini");
    ASSERT_TRUE(write_file_bytes(path, "old"));
    FileReplacement replacement(path);
    ASSERT_NE(replacement.file(), nullptr);
    {
        FileSizeLimit full(2);
        std::fputs("new text", replacement.file());
        EXPECT_FALSE(replacement.commit());
    }
    EXPECT_EQ(replacement.failure_reason(), "File too large");
    EXPECT_EQ(read_file_bytes(path), "old");
    EXPECT_TRUE(replacement_files_in(dir.path()).empty());
}

// The temporary file is created anew: a link planted under the old fixed name, or any file already there,
// is never written through, and the file that replaces the target is a plain file of its own.
TEST(TextHelpers, FileReplacementNeverWritesThroughAPlantedLink) {
    TempDir dir;
    const std::string path = dir.file("out.gcode");
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(write_file_bytes(victim, "keep"));
    std::filesystem::create_symlink(victim, path + FileReplacement::kReplacementSuffix);
    FileReplacement replacement(path);
    ASSERT_NE(replacement.file(), nullptr);
    EXPECT_NE(replacement.temporary_path(), path + FileReplacement::kReplacementSuffix);
    std::fputs("new", replacement.file());
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(read_file_bytes(victim), "keep");
    EXPECT_EQ(read_file_bytes(path), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(path));

    // A link under the target's own name is replaced, not followed.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    FileReplacement over_link(path);
    std::fputs("newer", over_link.file());
    EXPECT_TRUE(over_link.commit());
    EXPECT_EQ(read_file_bytes(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_file_bytes(path), "newer");
}

// Two writers of one target never share a temporary file: each commit puts one writer's whole text in
// place, never a mix.
TEST(TextHelpers, FileReplacementsOfOneTargetDoNotMix) {
    TempDir dir;
    const std::string path = dir.file("out.gcode");
    FileReplacement first(path);
    FileReplacement second(path);
    ASSERT_NE(first.file(), nullptr);
    ASSERT_NE(second.file(), nullptr);
    EXPECT_NE(first.temporary_path(), second.temporary_path());
    std::fputs("first writer, long text", first.file());
    std::fputs("second", second.file());
    EXPECT_TRUE(second.commit());
    EXPECT_EQ(read_file_bytes(path), "second");
    EXPECT_TRUE(first.commit());
    EXPECT_EQ(read_file_bytes(path), "first writer, long text");
    EXPECT_TRUE(replacement_files_in(dir.path()).empty());
}

// A file whose write permission was taken away is not replaced, whoever runs the program, whether it was
// read-only before the write began or became so while it ran.
TEST(TextHelpers, FileReplacementLeavesAReadOnlyTargetAlone) {
    TempDir dir;
    const std::string path = dir.file("PLA.ini");
    ASSERT_TRUE(write_file_bytes(path, "old"));
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    FileReplacement before(path);
    EXPECT_EQ(before.file(), nullptr);
    EXPECT_FALSE(before.commit());
    EXPECT_EQ(before.failure_reason(), "Permission denied");

    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    FileReplacement during(path);
    ASSERT_NE(during.file(), nullptr);
    std::fputs("new", during.file());
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_FALSE(during.commit());
    EXPECT_EQ(during.failure_reason(), "Permission denied");
    EXPECT_EQ(read_file_bytes(path), "old");
    EXPECT_TRUE(replacement_files_in(dir.path()).empty());
}

// The system's reason for each failure comes with it.
TEST(TextHelpers, FileReplacementSaysWhyItFailed) {
    TempDir dir;
    FileReplacement no_folder(dir.file("missing/out.gcode"));
    EXPECT_EQ(no_folder.file(), nullptr);
    EXPECT_EQ(no_folder.failure_reason(), "No such file or directory");

    std::filesystem::create_directories(dir.path() / "taken" / "inside");
    FileReplacement over_folder(dir.file("taken"));
    ASSERT_NE(over_folder.file(), nullptr);
    EXPECT_FALSE(over_folder.commit());
    EXPECT_EQ(over_folder.failure_reason(), "Is a directory");
}

}  // namespace
