/*
 * Builds a proposed G-code file name from model labels, appends a default extension, checks a
 * chosen output name against the filesystem and the kept files, and reads pause heights into layer
 * keys. The name check runs in order through the extension, the bare file part, what lies on disk
 * under the name as typed and with the extension, and sameness with a kept file. It returns the
 * first refusal it finds.
 */
#include "app/output_names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/regular_file.h"
#include "profiles/text_helpers.h"

namespace {

// Longest name the proposal builds, extension included.
constexpr std::size_t kNameBudgetBytes = 248;

// The first `budget` bytes of `text`, backed up to the start of a UTF-8 character.
std::string cut_at_character(const std::string& text, std::size_t budget) {
    if (text.size() <= budget) return text;
    std::size_t end = budget;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The refusal of an output name under which lies `found` ("a folder", "a character device").
std::string not_a_file_problem(const std::string& name, const std::string& found) {
    // A folder gets its own wording; other kinds read, for example, "is a character device, not a
    // file".
    if (found == "a folder") return "The output name '" + name + "' is a folder; give a file name.";
    return "The output name '" + name + "' is " + found + ", not a file; give a file name.";
}

}  // namespace

std::string default_output_name(const std::vector<NamedModel>& models, const std::string& extension) {
    std::vector<std::string> names;
    for (const NamedModel& model : models) {
        // Models with no copies add nothing to the name.
        if (model.copies == 0) continue;
        std::string name = model.label;
        if (model.copies > 1) name += " x" + std::to_string(model.copies);
        names.push_back(std::move(name));
    }
    // Sorting happens before cleaning, so the order follows the raw labels.
    std::sort(names.begin(), names.end());
    std::string joined;
    if (!names.empty()) {
        const std::size_t room =
            kNameBudgetBytes > extension.size() ? kNameBudgetBytes - extension.size() : 0;
        // The extension "gcode" leaves 243 bytes, so three names get 81 bytes each.
        const std::size_t share = room / names.size();
        for (const std::string& raw : names) {
            std::string name = raw;
            std::replace(name.begin(), name.end(), '\r', ' ');
            std::replace(name.begin(), name.end(), '\n', ' ');
            // The cut comes last, so the share limits the cleaned text.
            name = cut_at_character(trim_text(replace_all(name, "  ", " ")), share);
            if (!joined.empty()) joined += ' ';
            joined += name;
        }
    }
    return joined + "." + extension;
}

std::string with_default_extension(const std::string& name, const std::string& extension) {
    if (!file_extension_text(name).empty()) return name;
    return name + "." + extension;
}

std::string output_name_problem(const std::string& name, const std::string& extension,
                                const std::vector<std::string>& kept_files) {
    // Checked first, since the extension affects where the target lands whatever the name is.
    if (extension.find_first_of("/\\") != std::string::npos || extension.find("..") != std::string::npos)
        return "The printer's G-code extension '" + extension +
               "' holds \"/\", \"\\\" or \"..\"; the file would not be placed where it was named. Change "
               "the extension in the printer profile.";
    const std::string file = file_name_part(name);
    if (file.empty() || file == "." || file == "..")
        return "The output name '" + name + "' names no file, only a folder; give a file name.";
    // What is there and is no file is refused as it stands, before an extension is added: "/dev/null"
    // would otherwise become a new file "/dev/null.gcode".
    if (const std::string found = non_regular_entry(name); !found.empty())
        return not_a_file_problem(name, found);
    const std::string target = with_default_extension(name, extension);
    if (const std::string found = non_regular_entry(target); !found.empty())
        return not_a_file_problem(target, found);
    std::error_code error;
    for (const std::string& kept : kept_files) {
        // With the error_code overload, a target that does not exist yet yields false rather than
        // an exception, so a new file passes.
        if (!std::filesystem::equivalent(target, kept, error)) continue;
        return "The output name '" + target + "' is the file '" + kept +
               "', which the G-code would replace; give another name.";
    }
    return {};
}

PauseHeights pause_keys_from_text(const std::string& text, const LayerStack& layers) {
    PauseHeights result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        // Only trailing blanks reach this point, meaning the text is used up.
        if (end == at) break;
        const std::string word = text.substr(at, end - at);
        at = end;
        float z = 0;
        // from_chars takes no leading "+", so "+2" is listed as bad. "inf" and "nan" parse but are
        // refused as not finite.
        const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), z);
        if (error != std::errc() || stop != word.data() + word.size() || !std::isfinite(z)) {
            result.bad_words.push_back(word);
            continue;
        }
        // upper_bound finds the first key strictly above z. With keys 0.2, 0.4 and 0.6, z = 0.4
        // gives 0.6 and z = 0.6 gives none. Repeated heights collapse into one key in the set.
        const auto above = layers.upper_bound(z);
        if (above != layers.end()) result.keys.insert(above->first);
    }
    return result;
}
