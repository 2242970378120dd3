#include "profiles/settings_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/regular_file.h"
#include "platform/user_interface.h"
#include "profiles/profile_ini.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "translation/translation_catalogue.h"

namespace {

// Where each kind lives: its folder and its old combined file.
struct KindPlace {
    const char* folder;
    const char* combined_file;
};
constexpr KindPlace kPrinterPlace{"_printers", "_printers.ini"};
constexpr KindPlace kMaterialPlace{"_materials", "_materials.ini"};
constexpr KindPlace kStylePlace{"_styles", "_styles.ini"};
constexpr KindPlace kSupportPlace{"_supports", "_supports.ini"};

const KindPlace* place_of_kind(int kind) {
    switch (kind) {
        case kPrinterProfiles:
            return &kPrinterPlace;
        case kMaterialProfiles:
            return &kMaterialPlace;
        case kStyleProfiles:
            return &kStylePlace;
        case kSupportProfiles:
            return &kSupportPlace;
        default:
            return nullptr;
    }
}

std::string file_for_name(const std::string& kind_folder, const std::vector<std::string>& listing,
                          std::string_view display_name, const std::set<std::string>& taken);

// The file each profile was last read from or written to, by kind and name (case ignored).
std::map<std::u32string, std::string> remembered_files[5];

void remember_file(int kind, std::string_view display_name, const std::string& path) {
    remembered_files[kind][case_folded_key(display_name)] = path;
}

std::string remembered_file(int kind, std::string_view display_name) {
    const auto& files = remembered_files[kind];
    const auto found = files.find(case_folded_key(display_name));
    return found == files.end() ? std::string() : found->second;
}

// The folder part of a file path without a trailing "/", compared with a kind folder given with or
// without one.
bool lies_in_folder(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = path.find_last_of('/');
    return slash != std::string::npos && path.compare(0, slash, folder) == 0 && slash == folder.size();
}

bool is_folder_entry(std::string_view name) {
    return !name.empty() && name.back() == '/';
}

// The most bytes a profile file may hold: far beyond any real one (a profile is a few kilobytes, an old
// combined file of many profiles a few megabytes), and little enough to read into memory.
constexpr std::size_t kMostProfileFileBytes = std::size_t{64} << 20;

// The text of a regular file of at most kMostProfileFileBytes, read whole with its line ends collapsed (NUL
// bytes kept: the profile reader says what one cuts off);
// empty when it cannot be read, and then, unless it is absent, why not in `refusal` (when given).
std::string read_whole_text(const std::string& path, std::string* refusal = nullptr) {
    RegularFile opened = open_regular_file(path);
    if (opened.status == RegularFileStatus::opened && opened.size_bytes > kMostProfileFileBytes)
        opened.status = RegularFileStatus::too_large;
    if (opened.status != RegularFileStatus::opened) {
        if (refusal != nullptr && opened.status != RegularFileStatus::absent)
            *refusal =
                regular_file_refusal(opened.status, opened.found, opened.error_number, kMostProfileFileBytes);
        return {};
    }
    std::stringstream stream;
    read_text_file(opened.file.release(), stream, kMostProfileFileBytes, NulBytes::kept);
    return stream.str();
}

// What became of a value: how it reads, then where its range put it (" is not a whole number and reads as
// 1, below the smallest value").
std::string value_note_text(const ValueNote& value) {
    std::string text;
    switch (value.reading) {
        case NumberReading::whole:
            break;
        case NumberReading::not_a_number:
            return " is not a number";  // it reads as nothing, so its range says nothing more
        case NumberReading::starts_with_blank:
            return " starts with a blank, so it is no number";
        case NumberReading::not_whole:
            text = " is not a whole number and reads as " + value.read;
            break;
        case NumberReading::partly:
            text = " reads as " + value.read + " (what follows is no part of a number)";
            break;
        case NumberReading::too_large:
            text = " is beyond what the setting holds and reads as " + value.read;
            break;
        case NumberReading::too_small:
            text = " is nearer to 0 than the setting holds and reads as " + value.read;
            break;
    }
    const char* joint = text.empty() ? " is " : ", ";
    switch (value.fit) {
        case RangeFit::inside:
            break;
        case RangeFit::below:
            text += std::string(joint) + "below the smallest value";
            break;
        case RangeFit::above:
            text += std::string(joint) + "above the largest value";
            break;
        case RangeFit::other_settings:
            text += std::string(text.empty() ? " does" : ", and does") +
                    " not go with the profile's other settings";
            break;
    }
    return text;
}

// What reading a file met, one line each: the numbers that could not be read as written or that the clamp
// changed, with the values used, keys that blanks make unknown, and what a zero byte cut off.
std::string read_notes_text(const IniReadNotes& notes) {
    std::string text;
    for (const ValueNote& value : notes.values)
        text += "line " + std::to_string(value.line) + ": " + value.key + " = \"" +
                visible_control_bytes(value.value) + "\"" + value_note_text(value) + "; " +
                (value.refused ? std::string("a slice that prints with it is refused")
                               : value.used + " is used") +
                ".\n";
    for (const BlankedKey& key : notes.blanked_keys)
        text += "line " + std::to_string(key.line) + ": the key \"" + visible_control_bytes(key.key) +
                "\" is unknown (blanks around a key are part of it; \"" + key.known +
                "\" has none), so the line is not read.\n";
    if (const std::optional<ZeroByteCut>& cut = notes.zero_byte) {
        constexpr std::size_t kKeysNamed = 8;
        text += "line " + std::to_string(cut->line) +
                ": a zero byte ends the text; the rest of that line and " +
                std::to_string(cut->lines_dropped) + " lines after it are not read";
        const std::vector<std::string>& keys = cut->keys_dropped;
        if (!keys.empty()) {
            text += " (" + std::to_string(keys.size()) + (keys.size() == 1 ? " setting: " : " settings: ");
            for (std::size_t i = 0; i < keys.size() && i < kKeysNamed; ++i) text += (i ? ", " : "") + keys[i];
            if (keys.size() > kKeysNamed)
                text += ", and " + std::to_string(keys.size() - kKeysNamed) + " more";
            text += ")";
        }
        text += ".\n";
    }
    return text;
}

// The profile files of a kind folder in load order: its "*.ini" files (the extension in any case, as a
// folder copied from another system may have it). Anything else a user keeps there (notes, backups such as
// "PLA.ini~" or "PLA.ini.bak", an interrupted save's ".partial") is no profile and is left alone.
std::vector<std::string> profile_file_names(const std::string& folder) {
    std::vector<std::string> names = list_folder_sorted(folder);
    std::erase_if(names, [](const std::string& name) {
        return is_folder_entry(name) || !equal_ignoring_case(file_extension_text(name), ".ini");
    });
    return names;
}

template <class Profile>
bool read_profiles_of_file(const std::string& path, std::vector<Profile>& profiles) {
    profiles = read_profiles_from_ini_text<Profile>(read_whole_text(path));
    return profiles.empty();
}

// Reads one kind's files of `folder` in list order and stores their records; returns how many. Tells the
// user when a record replaces another one of this call (the same name ignoring case) and when a name
// marks imported settings, which are never saved.
template <class Profile, class Store>
int load_kind(const std::string& folder, const std::vector<std::string>& names, Store store) {
    int stored = 0;
    std::vector<Profile> records;
    std::map<std::u32string, std::string> loaded;  // the file of every stored record, by name (case ignored)
    for (const std::string& name : names) {
        // Folders hold no profile; a ".partial" file is an interrupted save whose complete original still
        // exists, and reading it would replace that profile with half of its settings.
        if (is_folder_entry(name) || is_replacement_file_name(name)) continue;
        IniReadNotes notes;
        std::string refusal;
        records =
            read_profiles_from_ini_text<Profile>(read_whole_text(folder + "/" + name, &refusal), &notes);
        if (!refusal.empty()) show_message("'" + folder + "/" + name + "' is not read: " + refusal + ".");
        if (records.empty()) continue;
        std::string said = read_notes_text(notes);
        for (Profile& record : records) {
            record.display_name = record.section_name;
            // Settings before any [name] line: the profile takes the file's name.
            if (record.display_name.empty()) {
                const std::string file_name = file_name_part(name);
                record.display_name =
                    file_name.substr(0, file_name.size() - file_extension_text(file_name).size());
                said += "The settings before the first [name] line are loaded as the profile '" +
                        record.display_name + "'.\n";
            }
            if (record.display_name.size() > kMaxProfileNameBytes) {
                said += "A profile name of " + std::to_string(record.display_name.size()) +
                        " bytes is cut to its first " + std::to_string(kMaxProfileNameBytes) + ".\n";
                record.display_name = cut_utf8_text(record.display_name, kMaxProfileNameBytes);
            }
            const std::u32string key = case_folded_key(record.display_name);
            if (const auto earlier = loaded.find(key); earlier != loaded.end())
                show_message("The profiles in '" + earlier->second + "' and '" + name + "' are both named '" +
                             record.display_name + "'; the one in '" + name + "' is used.");
            if (is_imported_profile_name(record.display_name))
                show_message("The profile '" + record.display_name + "' in '" + name +
                             "' has a name that marks imported settings; it is loaded, but changes to it are "
                             "not saved. Rename it to keep it.");
            loaded[key] = name;
            remember_file(profile_kind_number<Profile>(), record.display_name, folder + "/" + name);
            store(record);
            ++stored;
        }
        if (!said.empty()) show_message("'" + folder + "/" + name + "':\n" + said);
    }
    return stored;
}

// Fills the one "%s" of a (possibly translated) message with `file_name`; "%%" gives "%". No printf: a
// translation carrying other conversions cannot make it read arguments that are not there. The advice
// that fits the system's reason and the reason follow.
void report_save_failure(const std::string& file_name, int error_number) {
    const std::string_view format = tr(save_failed_format(error_number));
    std::string message;
    bool name_placed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                message += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !name_placed) {
                message += file_name;
                name_placed = true;
                ++i;
                continue;
            }
        }
        message += format[i];
    }
    show_message(message + save_failure_tail(error_number));
}

bool make_folder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        return true;
    }
    return std::filesystem::is_directory(folder, error);
}

// Writes one record into `path` through a temporary file and remembers the file; reports a failure.
template <class Profile>
bool write_profile_file(const std::string& path, Profile& record) {
    FileReplacement replacement(path);
    // A failed write leaves the stream's error flag set, which `commit` refuses with the system's reason.
    if (replacement.file() != nullptr) record.write_ini_dated(replacement.file());
    if (replacement.commit()) {
        remember_file(profile_kind_number<Profile>(), record.display_name, path);
        return true;
    }
    report_save_failure(file_name_part(path), replacement.failure_error());
    return false;
}

// Saves one kind's list into its folder; false when any profile was not saved.
template <class Profile>
bool save_kind(const std::string& settings_folder, const KindPlace& place, std::vector<Profile>& list) {
    const std::string folder = settings_folder + "/" + place.folder + "/";
    make_folder(folder);  // a failure shows up as a file that cannot be written
    const std::vector<std::string> listing = list_folder_sorted(folder);
    bool all_saved = true;
    std::vector<Profile> on_disk;
    std::set<std::string> taken;  // files given to the profiles saved so far
    // Reads the first profile of a file into `on_disk`; false when the file holds none.
    const auto read_first = [&](const std::string& path) { return !read_profile_file(path, on_disk); };
    for (Profile& record : list) {
        if (is_imported_profile_name(record.display_name)) continue;
        const std::string why = unsaveable_name_reason(record.display_name);
        if (!why.empty()) {
            show_message(why);
            all_saved = false;
            continue;
        }
        // The file the profile came from keeps it, whatever that file is called, while it still names it.
        std::string path = remembered_file(profile_kind_number<Profile>(), record.display_name);
        bool read = false;
        if (!path.empty() && lies_in_folder(path, folder) && !taken.count(file_name_part(path)) &&
            read_first(path) &&
            compare_text_ignoring_case(on_disk.front().section_name, trim_text(record.display_name)) == 0) {
            read = true;
        } else {
            path = folder + file_for_name(folder, listing, record.display_name, taken);
            read = read_first(path);
        }
        taken.insert(file_name_part(path));
        if (read) {
            on_disk.front().display_name = on_disk.front().section_name;
            if (on_disk.front().to_ini_text() == record.to_ini_text()) {
                remember_file(profile_kind_number<Profile>(), record.display_name, path);
                continue;
            }
        }
        if (!write_profile_file(path, record)) all_saved = false;
    }
    return all_saved;
}

// "<stem>.ini" for number 0, else "<stem>(<number>).ini".
std::string numbered_file_name(const std::string& stem, long number) {
    return number == 0 ? stem + ".ini" : stem + "(" + std::to_string(number) + ").ini";
}

// The number of `file_name` as a candidate of `stem` (case ignored, as profile names are), or -1 when it is
// none.
long candidate_number(std::string_view file_name, std::string_view stem) {
    constexpr std::string_view kExtension = ".ini";
    if (file_name.size() < stem.size() + kExtension.size() ||
        compare_text_ignoring_case(file_name.substr(0, stem.size()), stem) != 0 ||
        file_name.substr(file_name.size() - kExtension.size()) != kExtension)
        return -1;
    std::string_view middle =
        file_name.substr(stem.size(), file_name.size() - stem.size() - kExtension.size());
    if (middle.empty()) return 0;
    if (middle.size() < 3 || middle.size() > 11 || middle.front() != '(' || middle.back() != ')') return -1;
    middle = middle.substr(1, middle.size() - 2);
    if (middle.front() == '0') return -1;  // "(0)", "(01)": not a name this program gives
    long number = 0;
    for (const char c : middle) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// `profile_file_for` over a listing of the kind folder made before.
std::string file_for_name(const std::string& kind_folder, const std::vector<std::string>& listing,
                          std::string_view display_name, const std::set<std::string>& taken) {
    const std::string stem = profile_file_stem(display_name);
    const std::string name = trim_text(display_name);
    // Candidate files present in the folder, by number (two may share one when only their case differs).
    std::multimap<long, std::string> existing;
    for (const std::string& entry : listing) {
        const long number = candidate_number(entry, stem);
        if (number >= 0) existing.emplace(number, entry);
    }
    const std::string folder =
        kind_folder.empty() || kind_folder.back() == '/' ? kind_folder : kind_folder + "/";
    for (const auto& [number, file_name] : existing) {
        if (taken.count(file_name)) continue;
        if (compare_text_ignoring_case(first_profile_name_in_file(folder + file_name), name) == 0)
            return file_name;
    }
    for (long number = 0;; ++number) {
        std::string file_name = numbered_file_name(stem, number);
        if (!existing.count(number) && !taken.count(file_name)) return file_name;
    }
}

}  // namespace

std::string profile_file_stem(std::string_view display_name) {
    std::string stem = trim_text(display_name);
    std::replace(stem.begin(), stem.end(), '/', '-');
    std::replace(stem.begin(), stem.end(), '\\', '-');
    if (stem.size() > kMostProfileStemBytes) {
        std::size_t end = kMostProfileStemBytes;
        // Never cut a UTF-8 character: back up over continuation bytes to the start of one.
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
        stem.resize(end);
    }
    return stem;
}

std::string first_profile_name_in_file(const std::string& path) {
    std::string text = read_whole_text(path);
    text.resize(std::min(text.size(), text.find('\0')));
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find_first_of("\r\n", position);
        if (end == std::string::npos) end = text.size();
        const IniLine line = classify_ini_line(std::string_view(text).substr(position, end - position));
        if (line.kind == IniLine::Kind::header) return std::string(line.name);
        position = end + 1;
    }
    return {};
}

std::string profile_file_for(const std::string& kind_folder, std::string_view display_name,
                             const std::set<std::string>& taken) {
    return file_for_name(kind_folder, list_folder_sorted(kind_folder), display_name, taken);
}

std::string unsaveable_name_reason(std::string_view display_name) {
    if (display_name.find_first_of("\r\n") != std::string_view::npos)
        return "The profile '" + std::string(display_name) +
               "' cannot be saved: its name holds a line break. Rename it to keep it.";
    return {};
}

bool is_imported_profile_name(std::string_view display_name) {
    // Blanks in front do not hide the prefix: the header of a written file would drop them again.
    const std::string trimmed = trim_text(display_name);
    return std::string_view(trimmed).substr(0, kImportedProfilePrefix.size()) == kImportedProfilePrefix;
}

std::vector<std::string> list_folder_sorted(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return names;
    names.push_back("./");
    names.push_back("../");
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        std::string name = entries->path().filename().string();
        std::error_code kind_error;
        if (entries->is_directory(kind_error)) name += '/';
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool read_profile_file(const std::string& path, std::vector<PrinterProfile>& profiles) {
    return read_profiles_of_file(path, profiles);
}
bool read_profile_file(const std::string& path, std::vector<MaterialProfile>& profiles) {
    return read_profiles_of_file(path, profiles);
}
bool read_profile_file(const std::string& path, std::vector<StyleProfile>& profiles) {
    return read_profiles_of_file(path, profiles);
}
bool read_profile_file(const std::string& path, std::vector<SupportProfile>& profiles) {
    return read_profiles_of_file(path, profiles);
}

int load_profiles(const std::string& folder, int kind) {
    std::vector<std::string> printer_names, material_names, style_names, support_names;
    switch (kind) {
        case kCombinedProfileFiles:
            printer_names = {kPrinterPlace.combined_file};
            material_names = {kMaterialPlace.combined_file};
            style_names = {kStylePlace.combined_file};
            support_names = {kSupportPlace.combined_file};
            break;
        case kPrinterProfiles:
            printer_names = profile_file_names(folder);
            break;
        case kMaterialProfiles:
            material_names = profile_file_names(folder);
            break;
        case kStyleProfiles:
            style_names = profile_file_names(folder);
            break;
        case kSupportProfiles:
            support_names = profile_file_names(folder);
            break;
        default:
            return 0;
    }

    // Materials first: printers of an old combined file name their materials by file order.
    std::vector<int> file_order_materials;
    int stored = load_kind<MaterialProfile>(folder, material_names, [&](MaterialProfile& record) {
        file_order_materials.push_back(record.add_or_replace_profile());
    });
    stored += load_kind<PrinterProfile>(folder, printer_names, [&](PrinterProfile& record) {
        record.add_or_replace_profile(file_order_materials);
    });
    stored += load_kind<StyleProfile>(folder, style_names,
                                      [](StyleProfile& record) { record.add_or_replace_profile(); });
    stored += load_kind<SupportProfile>(folder, support_names,
                                        [](SupportProfile& record) { record.add_or_replace_profile(); });
    return stored;
}

std::string kind_folder_path(const std::string& settings_folder, int kind) {
    const KindPlace* place = place_of_kind(kind);
    return place ? settings_folder + "/" + place->folder : std::string();
}

std::string profile_file_path(const std::string& settings_folder, int kind, std::string_view display_name) {
    const KindPlace* place = place_of_kind(kind);
    if (!place || is_imported_profile_name(display_name)) return {};
    const std::string folder = kind_folder_path(settings_folder, kind);
    const std::string name = trim_text(display_name);
    const auto names_it = [&](const std::string& path) {
        return compare_text_ignoring_case(first_profile_name_in_file(path), name) == 0;
    };
    const std::string remembered = remembered_file(kind, display_name);
    if (!remembered.empty() && lies_in_folder(remembered, folder) && names_it(remembered)) return remembered;
    const std::string path = folder + "/" + profile_file_for(folder, display_name);
    return names_it(path) ? path : std::string();
}

std::string renamed_profile_file(const std::string& settings_folder, int kind, std::string_view new_name,
                                 const std::string& old_path) {
    const std::string folder = kind_folder_path(settings_folder, kind);
    if (!old_path.empty() && candidate_number(file_name_part(old_path), profile_file_stem(new_name)) >= 0)
        return old_path;
    std::set<std::string> taken;
    if (!old_path.empty()) taken.insert(file_name_part(old_path));
    return folder + "/" + profile_file_for(folder, new_name, taken);
}

void forget_profile_file(int kind, std::string_view display_name) {
    if (kind >= kPrinterProfiles && kind <= kSupportProfiles)
        remembered_files[kind].erase(case_folded_key(display_name));
}

bool save_profile_file(const std::string& path, PrinterProfile& record) {
    make_folder(directory_part(path));
    return write_profile_file(path, record);
}
bool save_profile_file(const std::string& path, MaterialProfile& record) {
    make_folder(directory_part(path));
    return write_profile_file(path, record);
}
bool save_profile_file(const std::string& path, StyleProfile& record) {
    make_folder(directory_part(path));
    return write_profile_file(path, record);
}
bool save_profile_file(const std::string& path, SupportProfile& record) {
    make_folder(directory_part(path));
    return write_profile_file(path, record);
}

bool save_profiles(const std::string& settings_folder) {
    // Every kind is saved even when an earlier one failed.
    bool all_saved = save_kind(settings_folder, kPrinterPlace, printer_profiles);
    all_saved = save_kind(settings_folder, kMaterialPlace, material_profiles) && all_saved;
    all_saved = save_kind(settings_folder, kStylePlace, style_profiles) && all_saved;
    all_saved = save_kind(settings_folder, kSupportPlace, support_profiles) && all_saved;
    return all_saved;
}

bool migrate_old_profiles(const std::string& settings_folder) {
    if (load_profiles(settings_folder, kCombinedProfileFiles) <= 0) return false;
    // Renaming the combined files after a failed save would hide the profiles that were not written.
    if (!save_profiles(settings_folder)) return true;
    for (const KindPlace* place : {&kPrinterPlace, &kMaterialPlace, &kStylePlace, &kSupportPlace}) {
        rename_file_to_available(settings_folder + "/" + place->combined_file);
    }
    show_message("Found old-style configuration files.  They were imported and renamed.");
    return true;
}
