// Small text, path and file helpers shared by the profile code, the settings blocks, the settings folder,
// the G-code writer and the user interface.
//
// All texts are byte strings, UTF-8 by convention; every length, position and count is in bytes. None of
// these functions shows a message or keeps state between calls. Numbers are always formatted in the "C"
// locale, whatever the process locale is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replacement.h"

// ---- Texts ----

// The integer at the start of `text` by the rules of atoi in the "C" locale (blanks, sign, digits); 0 when
// there is none, clamped to the int range.
long long leading_integer(std::string_view text);
// The number at the start of `text` by the rules of atof in the "C" locale; 0 when there is none.
double leading_number(std::string_view text);
// The number that the whole of `text` reads as in the "C" locale: one decimal number ("2", "-0.5", "+.5",
// "1e3") with blanks around it allowed, finite. Nothing for any other text ("", "-", "abc", "3 copies",
// "nan", "0x10", "1e999").
std::optional<double> number_in_text(std::string_view text);

// The local time as "%Y-%m-%d %H:%M:%S"; empty if the clock cannot be read.
std::string current_timestamp();

// A copy of `text` with every occurrence of `search` replaced; the search resumes after each inserted
// replacement, so replacing "--" by "-" turns "----" into "--". An empty `search` returns the text as is.
std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement);

// The program's version text: the version, "Release", and the platform the program was built for with
// its word size in bits, such as "1.6.4 Release Linux64" (a 32-bit build: "Linux32"). It is only shown
// and written (title, about box, G-code and STL headers); nothing reads it back.
std::string version_text();

// Every "\r" becomes "\n", then every "\n\n" becomes "\n" (one pass), then, with `to_crlf`, every "\n"
// becomes "\r\n".
std::string normalize_line_endings(std::string_view text, bool to_crlf);

// The text without the run of bytes 0..32 and 127 at either end (bytes 128..255 are kept).
std::string trim_text(std::string_view text);

// The text without the run of bytes 0..32 at either end (127 and bytes 128..255 are kept).
std::string trim_spaces(std::string_view text);

// The text as a message shows it: a tab as "<TAB>", another control byte as "<n>" (its decimal value), so
// that it is seen rather than acted on.
std::string visible_control_bytes(std::string_view text);

// The longest profile name the program keeps, in bytes: names are shown in menus, choices and titles,
// and a longer one read from a file is cut to it.
inline constexpr std::size_t kMaxProfileNameBytes = 400;

// The text cut to at most `most_bytes` bytes without splitting a UTF-8 character.
std::string cut_utf8_text(std::string_view text, std::size_t most_bytes);

// Cleans a profile name typed by the user: each of & / @ _ \ [ ] < > becomes "-", "--" becomes "-",
// two blanks become one (one pass each), then the text is cut to `kMaxProfileNameBytes` and trimmed
// (`trim_spaces`).
std::string sanitise_profile_name(std::string_view name);

// Compares two UTF-8 texts ignoring the case of letters (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals fold to small letters; anything else, invalid bytes included, compares as it is).
// Negative, 0 or positive like strcmp.
int compare_text_ignoring_case(std::string_view a, std::string_view b);

// True when `compare_text_ignoring_case` gives 0. Quicker for texts of different lengths: folding keeps
// the byte length of every character, so such texts are never equal.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// True when two profile names name the same profile: case ignored (`equal_ignoring_case`), and the bytes
// that `trim_spaces` removes from either end no part of either ("PLA " names "pla").
bool same_profile_name(std::string_view a, std::string_view b);

// The text as the sequence of code points that `compare_text_ignoring_case` compares: two texts compare
// equal exactly when their keys are equal, so the key can index a map of names.
std::u32string case_folded_key(std::string_view text);

// Splits at every `separator`; the last piece is always included ("a,b," gives "a", "b", ""). An empty
// separator gives the whole text as the one piece.
std::vector<std::string> split_string(std::string_view text, std::string_view separator);

// Appends blanks to `text` until it is `width` bytes long (nothing when it is already as long) and
// returns a copy of it.
std::string pad_to_width(std::string& text, std::size_t width);

// ---- Numbers in files ("C" locale) ----

// A float widened to double, formatted like printf "%g": 6 significant digits, no trailing zeros, exponent
// form ("1e-05", "1e+20") below 1e-4 or from 1e6 on. "inf", "-inf" and "nan" for those values.
std::string format_float_text(float value);
// Decimal text of a signed or unsigned 32-bit integer.
std::string format_int_text(std::int32_t value);
std::string format_unsigned_text(std::uint32_t value);

// ---- Paths ----

// The folder part of a path with forward slashes and no trailing separator; a separator in the first
// byte does not count. "D:\prog\app.exe" gives "D:/prog"; "app.exe" and "/app" give "".
std::string directory_part(std::string_view path);

// Every "\" becomes "/", then trailing "/" are removed while the text is longer than one byte.
std::string normalize_folder_path(std::string_view path);

// The extension from the last "." after the last "/" or "\" to the end, dot included; empty when none.
std::string file_extension_text(std::string_view path);

// The file name part: everything after the last "/" or "\" (the whole path when there is none).
std::string file_name_part(std::string_view path);

// ---- Files ----

// True when something other than a folder exists under `path` and may be read. Nothing is opened (so a
// named pipe never blocks the question); whether it is a regular file is the reader's concern
// (platform/regular_file.h).
bool file_exists(const std::string& path);

// True when the file is absent, or present and removed; false when the removal fails.
bool remove_file_if_exists(const std::string& path);

// `path` itself when `avoid_overwrite` is false; else the first of `path`, stem + "(0)" + extension,
// stem + "(1)" + extension, ... that names no existing file. The stem and extension are split at the
// last "." + `extension_text` (or the last "." when there is none) that lies in the file name part.
std::string available_file_name(const std::string& path, bool avoid_overwrite,
                                std::string_view extension_text);

// Renames an existing file to `new_path`, or, when `new_path` is empty, to its first "(N)" name not yet
// taken. False when the file does not exist or the rename fails (also when the target exists).
bool rename_file_to_available(const std::string& path, const std::string& new_path = {});

// What `read_text_file` does with a NUL byte: the text ends there, or the byte is kept for a reader that
// says what the cut drops (the profile reader ends its text there itself and tells the user).
enum class NulBytes { end_text, kept };

// Replaces the stream's content by the file's text, read up to `byte_limit` bytes (0 = no limit) and up
// to the first NUL byte (unless `nul` keeps them), with "\r" turned into "\n" and then "\n\n" into "\n";
// closes the file. With no file the stream is left empty. Reading starts at the beginning of the stream.
void read_text_file(std::FILE* file, std::stringstream& stream, std::size_t byte_limit,
                    NulBytes nul = NulBytes::end_text);

// Files written whole or not at all: `FileReplacement` (platform/file_replacement.h).
