/*
 * Guards the path from a catalogue's translations to printf. A fixed list of English format texts
 * is held in a hash set, and `tr_format` lets a translation through only when its English text is
 * listed and its conversions match. `format_translated` formats with whatever `tr_format` returns,
 * and `check_translation_formats` strips mismatched entries from a catalogue before it is
 * installed. The save-failure helpers build the translated message and advice for a failed file
 * write from a system error number.
 */
#include "translation/format_texts.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "platform/file_replacement.h"
#include "translation/printf_conversions.h"

namespace {

// Every English text that is formatted with printf arguments after translation. A text that holds "%%"
// is formatted even without arguments, so that "%%" shows as "%". Add each new one here.
constexpr const char* kFormatTexts[] = {
    // Files and post-processing
    kSaveFailedText,
    kSaveFailedBriefText,
    "The printer profile '%s' was imported from a file and asks to run this post-process command:\n\n%s\n\n"
    "Run it?",
    "Running the post process command:\n\n%s\n\nFailed, returning %i",
    "There is no [Warm Same Ext] G-code defined.  Using the following from [Select New Ext & Warm]:\n%s",
    "There is no [Cool Same Ext] G-code defined.  Using the following from [Cool & Retire Old Ext]:\n%s",
    "There is no [Cool & Retire Old Ext] G-code defined.  Using the following:\n%s",
    "There is no [Select New Ext & Warm] G-code defined.  Using the following:\n%s",
    "There is no [Prefix] G-code defined.  Using the following:\n%s",
    "Could not open the file '%s'",
    "Can not open files of type '%s'\n(%s)",
    // Languages
    "Saved '%s'.  You can use standard\ngettext tools (like Poedit) to generate a .po file.",
    "%s\nThank you!",
    // Slider labels and status texts
    "Infill: %1.1f%%  ",
    "Support %1.0f [deg]",
    "@< Off [Support: %s] On@>",
    "[Precision: %1.0f%%]",
    "TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f-%1.1f\nPerim:   %1.2f,  %1.1f-%1.1f\nLoops:   %1.2f,  "
    "%1.1f-%1.1f\nSolid:   %1.2f,  %1.1f-%1.1f\nSparse:  %1.2f,  %1.1f-%1.1f",
    "TYPE: [mm/s], [mm^3/s]\nTop:     %1.2f,  %1.1f\nPerim:   %1.2f,  %1.1f\nLoops:   %1.2f,  %1.1f\nSolid:  "
    " "
    "%1.2f,  %1.1f\nSparse:  %1.2f,  %1.1f",
    "Extruder %i",
    // Slicing
    "Last slice took %1.2f seconds.",
    "WARNING: Slicing may use up to %1.1f MB\n('RAM Warning' is set at %1.1f MB, system has %1.1f RAM)%s",
    // Profiles and wizards
    "The material '%s' already exists with different settings:",
    "The style '%s' already exists with different settings:",
    "The support '%s' already exists with different settings:",
    "The printer '%s' already exists with different settings:",
    "Delete %s Profile '%s'?",
    "What would you like the new %s Profile to be named?",
    "There is already a Printer named '%s'",
    "There is already a Material named '%s'",
    "There is already a Support named '%s'",
    "There is already a Style named '%s'",
    "Above 75%% infill, straight sparse infill is recommended...set it?",
    "The percentage must be in the range 1%% to 100%%.",
    // Model list entries
    "Size: %1.1f x %1.1f x %1.1f [mm]\nArea: %1.1f [cm^2]\nVolume %1.1f [cm^3]\n\nRight-click for more "
    "functions",
    "Enter the desired count (was %i):",
    "Enter the desired rotation in degrees (was %i):",
    "Enter the desired vertical stride (height = %1.2f):",
    "Count is limited to %u copies of one model.",
    "\"%s\" is not a number; nothing was changed.",
    "\"%s\" is not a scaling factor above 0; nothing was changed.",
    "\"%s\" is not three scaling factors other than 0, such as '0.5/1/3.14'; nothing was changed.",
    // Files
    "G-code saved as '%s'.",
};

// Built once on first use from the array. The views point into string literals, which live for the
// whole program, and lookups compare contents, so an equal text reached through any pointer
// matches.
const std::unordered_set<std::string_view>& format_text_set() {
    static const std::unordered_set<std::string_view> set(std::begin(kFormatTexts), std::end(kFormatTexts));
    return set;
}

}  // namespace

std::span<const char* const> format_texts() {
    return kFormatTexts;
}

bool is_format_text(std::string_view english) {
    return format_text_set().contains(english);
}

// A null text comes back as null. An unlisted text trips the assert in debug builds and is
// otherwise returned untranslated, so it never picks up a catalogue's conversions.
const char* tr_format(const char* english) {
    if (english == nullptr) return english;
    const bool listed = is_format_text(english);
    assert(listed && "a text formatted with arguments must be listed in kFormatTexts");
    if (!listed) return english;
    const char* translated = tr(english);
    // Catalogues installed without the reader's check (tests, later loads) are checked here too.
    if (translated == english || compare_formats(english, translated) != FormatVerdict::same) return english;
    return translated;
}

const char* tr_label_format(const char* english) {
    return labels_translated() ? tr_format(english) : english;
}

// Formats in two passes: a first vsnprintf with no buffer measures the length, then a second
// writes into a string of exactly that size.
std::string format_translated(const char* english, ...) {
    const char* format = tr_format(english);
    std::va_list args;
    va_start(args, english);
    std::va_list measure;
    // The measuring call consumes the list it is given, so it gets a copy and `args` stays unread
    // for the writing call.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    // Empty output and a negative printf error both leave the string empty.
    if (length > 0) {
        // One byte more for the terminating NUL that vsnprintf writes, which the later resize
        // drops again; for a length of 10 the buffer is 11 bytes and the result 10.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

// Failing entries are gathered first and erased after the loop, so the loop never steps over an
// erased entry. Texts that are not format texts are left untouched whatever they hold.
FormatCheck check_translation_formats(TranslationCatalogue& catalogue) {
    FormatCheck check;
    std::vector<TranslationCatalogue::iterator> failed;
    for (auto entry = catalogue.begin(); entry != catalogue.end(); ++entry) {
        if (!is_format_text(entry->first)) continue;
        if (compare_formats(entry->first, entry->second) != FormatVerdict::same) failed.push_back(entry);
    }
    if (failed.empty()) return check;
    check.report = "The following translations were ignored because they may have invalid formatting:\n";
    // Each removed entry adds a block with the conversions the English text needs, then the
    // English text, then the rejected translation.
    for (const auto& entry : failed) {
        check.report += "\nFormatting Needed: '" + list_format_specifiers(entry->first) + "'\n  '" +
                        entry->first + "'\n in:\n  '" + entry->second + "'\n";
        catalogue.erase(entry);
    }
    check.dropped = static_cast<int>(failed.size());
    return check;
}

// Several error numbers share one advice; any number not listed, such as EIO, gives null and so no
// advice.
const char* save_failure_advice(int error_number) {
    switch (error_number) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kCheckPermissionsAdvice;
        case EINVAL:
        case EILSEQ:
            return kCheckNameAdvice;
        case ENAMETOOLONG:
            return kShorterNameAdvice;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return kFolderExistsAdvice;
        case EISDIR:
            return kNotAFolderAdvice;
        case ENOSPC:
        case EDQUOT:
            return kMakeRoomAdvice;
        case EFBIG:
            return kFileSizeLimitAdvice;
        default:
            return nullptr;
    }
}

// An unknown reason (0) gets the long text that names both likely causes; a known reason gets the
// short one, because specific advice and the system's text follow it.
const char* save_failed_format(int error_number) {
    return error_number == 0 ? kSaveFailedText : kSaveFailedBriefText;
}

std::string save_failure_tail(int error_number) {
    if (error_number == 0) return {};
    std::string tail;
    // The advice is plain text, so it goes through `tr` and is appended rather than used as a
    // format.
    if (const char* advice = save_failure_advice(error_number)) tail = std::string("  ") + tr(advice);
    return tail + "\n(" + system_error_text(error_number) + ")";
}

// The path is passed as the argument for the one %s, so a '%' in a file name is printed as is. For
// ENOSPC on 'out.gcode' the brief first sentence is followed by the disk advice and then the
// system's text in parentheses.
std::string save_failed_message(const std::string& path, int error_number) {
    const std::string first = error_number == 0 ? format_translated(kSaveFailedText, path.c_str())
                                                : format_translated(kSaveFailedBriefText, path.c_str());
    return first + save_failure_tail(error_number);
}
