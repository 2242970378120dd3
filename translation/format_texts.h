// The English texts that the program formats with printf-style arguments, and the only way their
// translations reach printf.
//
// A catalogue is outside input. Its translation of a text is used as a printf format only when that
// English text is in the list of format texts (format_texts.cpp) and the translation holds exactly the
// same conversions (printf_conversions.h); every other translated text is shown as plain text. Code that
// formats a translated text therefore calls `format_translated` or `tr_format`, never printf on `tr`, and
// each English format text it uses is added to the list, which is the one place that names them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "translation/translation_catalogue.h"

// The message for a file that cannot be written (one "%s": the file name).
inline constexpr const char* kSaveFailedText =
    "Error: failed to save '%s'.  Please check file permissions and make sure the name has no illegal "
    "characters.";

// The first sentence of that message alone (one "%s": the file name), followed by the advice that fits
// the system's reason.
inline constexpr const char* kSaveFailedBriefText = "Error: failed to save '%s'.";

// The advice for a file that cannot be written, each after the system's reasons it fits: permissions
// (EACCES, EPERM, EROFS), the name's characters (EINVAL, EILSEQ), its length (ENAMETOOLONG), the folder
// (ENOENT, ENOTDIR, ELOOP), a folder under the name (EISDIR), room on the disk (ENOSPC, EDQUOT) and the
// limit on file size (EFBIG). Plain texts, translated; no advice follows a reason that none fits, such as
// an input/output error.
inline constexpr const char* kCheckPermissionsAdvice = "Please check file permissions.";
inline constexpr const char* kCheckNameAdvice = "Please make sure the name has no illegal characters.";
inline constexpr const char* kShorterNameAdvice = "Please choose a shorter name.";
inline constexpr const char* kFolderExistsAdvice = "Please make sure the folder exists.";
inline constexpr const char* kNotAFolderAdvice = "Please give the name of a file, not of a folder.";
inline constexpr const char* kMakeRoomAdvice = "Please make room on the disk.";
inline constexpr const char* kFileSizeLimitAdvice = "Please raise the limit on file size.";

// The English advice (one of the texts above) that fits the system's error number; null when none does.
const char* save_failure_advice(int error_number);

// The English format of the message for a file that cannot be written for the system's reason
// `error_number`: `kSaveFailedText` when the reason is not known (0), else `kSaveFailedBriefText`.
const char* save_failed_format(int error_number);

// What follows the formatted first part: two blanks and the translated advice that fits the reason (when
// one does), then the system's reason on a line of its own ("\n(No space left on device)"). Empty for 0.
std::string save_failure_tail(int error_number);

// The whole message for `path`, translated: "Error: failed to save 'out.gcode'.  Please make room on the
// disk.\n(No space left on device)"; `kSaveFailedText` for a reason that is not known (0).
std::string save_failed_message(const std::string& path, int error_number);

// Every English text that the program formats with arguments, each once, in no particular order.
std::span<const char* const> format_texts();

// True when `english` is one of `format_texts`.
bool is_format_text(std::string_view english);

// The translation of a format text when the catalogue holds one with exactly the English conversions,
// else `english` itself. A text missing from the list comes back untranslated (and stops debug builds).
const char* tr_format(const char* english) __attribute__((format_arg(1)));

// `tr_label` for a format text: `tr_format` of `english` while labels are translated, else `english`.
const char* tr_label_format(const char* english) __attribute__((format_arg(1)));

// `english` (a listed format text), translated through `tr_format`, formatted with printf arguments.
// Empty only when printf reports an error.
std::string format_translated(const char* english, ...) __attribute__((format(printf, 1, 2)));

// What the format check removed from a catalogue.
struct FormatCheck {
    std::string report;  // empty when nothing was removed
    int dropped = 0;     // number of translations removed
};

// Removes from `catalogue` every translation of a format text whose conversions differ from the English
// ones or that holds "%n" or a malformed "%", and returns the report that lists them.
FormatCheck check_translation_formats(TranslationCatalogue& catalogue);
