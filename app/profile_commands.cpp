#include "app/profile_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/profile_kinds.h"
#include "app/profile_names.h"
#include "app/settings_lock.h"
#include "platform/user_interface.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"

namespace {

// How the linked lists and the delete question show the imported mark: the bytes 0xBB 0x20.
constexpr std::string_view kImportedMarkBytes = "\xBB ";

std::string without_imported_marks(std::string_view name) {
    return replace_all(name, kImportedProfilePrefix, "");
}

std::string with_imported_mark_bytes(std::string_view name) {
    return replace_all(name, kImportedProfilePrefix, kImportedMarkBytes);
}

// The text with blanks added up to `width` bytes (nothing added when it is as long already).
std::string padded(std::string text, int width) {
    if (width > static_cast<int>(text.size()))
        text.append(static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// The longest display name in bytes, -1 for an empty list.
template <class Profile>
int longest_name(const std::vector<Profile>& list) {
    int longest = -1;
    for (const Profile& record : list)
        longest = std::max(longest, static_cast<int>(record.display_name.size()));
    return longest;
}

// Brings `current` into the list's range (0 when outside, also for an empty list); the index, or -1.
template <class Profile>
int bring_into_range(const std::vector<Profile>& list, int& current) {
    if (current < 0 || current >= static_cast<int>(list.size())) current = 0;
    return list.empty() ? -1 : current;
}

// Styles and supports: a link mark column (none for imported profiles), the name padded so that the
// dates line up.
template <class Profile>
ProfileListItems marked_items(const std::vector<Profile>& list, int& current, const std::string& printer) {
    ProfileListItems items;
    const int longest = longest_name(list);
    for (const Profile& record : list) {
        const bool linked = record.linked_printers.count(printer) > 0;
        const std::string mark = is_imported_profile_name(record.display_name) ? "" : linked ? "@+ " : "   ";
        items.quick.push_back(mark + record.display_name);
        items.panel.push_back(padded(mark + record.display_name, longest + 3) + "  " + record.profile_date);
        items.linked.push_back(with_imported_mark_bytes(record.display_name));
        items.linked_ticks.push_back(linked);
    }
    items.current = bring_into_range(list, current);
    return items;
}

// The extruders each material is loaded in by the current printer: "Ext1", "Ext1,2", ...
std::vector<std::string> extruder_tags(const PrinterProfile* printer) {
    std::vector<std::string> tags(material_profiles.size());
    if (!printer) return tags;
    const std::string* loaded[4] = {&printer->ext_1_mat_name, &printer->ext_2_mat_name,
                                    &printer->ext_3_mat_name, &printer->ext_4_mat_name};
    const int count = std::min(printer->num_extruders, 4);
    for (int i = 1; i <= count; ++i) {
        const int material = find_material_profile(*loaded[i - 1], -1);
        if (material < 0) continue;
        std::string& tag = tags[static_cast<std::size_t>(material)];
        tag += (tag.empty() ? "Ext" : ",") + std::to_string(i);
    }
    return tags;
}

// Sorts one list by name, case ignored, and keeps its current profile current (for materials the last
// profile of that name, for the others the first).
template <class Profile>
void sort_list(std::vector<Profile>& list, int& current, bool last_of_name) {
    if (list.empty()) return;
    const std::string name = list[static_cast<std::size_t>(bring_into_range(list, current))].display_name;
    std::stable_sort(list.begin(), list.end(), [](const Profile& a, const Profile& b) {
        return compare_text_ignoring_case(a.display_name, b.display_name) < 0;
    });
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (compare_text_ignoring_case(list[static_cast<std::size_t>(i)].display_name, name) != 0) continue;
        current = i;
        if (!last_of_name) return;
    }
}

// The message that a profile of the kind has the name already.
std::string duplicate_name_message(int kind, const std::string& name) {
    switch (kind) {
        case kPrinterProfiles:
            return format_translated("There is already a Printer named '%s'", name.c_str());
        case kMaterialProfiles:
            return format_translated("There is already a Material named '%s'", name.c_str());
        case kStyleProfiles:
            return format_translated("There is already a Style named '%s'", name.c_str());
        default:
            return format_translated("There is already a Support named '%s'", name.c_str());
    }
}

// Asks for the name of a new or renamed profile, offering `offered`, then cleans and checks it. Nothing
// when the user cancels, gives an empty answer or exactly `unchanged`, or when the name is refused (the
// refusal is reported).
std::optional<std::string> ask_profile_name(int kind, const std::string& offered,
                                            const std::string* unchanged) {
    const std::string kind_text(profile_kind_text(kind));
    const std::optional<std::string> answer = user_interface().ask_text(
        {format_translated("What would you like the new %s Profile to be named?", tr(kind_text.c_str())),
         offered, false});
    if (!answer || answer->empty() || (unchanged && *answer == *unchanged)) return std::nullopt;
    std::string name = sanitise_profile_name(*answer);
    switch (const NameRefusal refusal = profile_name_refusal(kind, name)) {
        case NameRefusal::none:
            return name;
        case NameRefusal::empty:
            return std::nullopt;
        case NameRefusal::exists:
            show_message(duplicate_name_message(kind, name));
            return std::nullopt;
        default:
            show_message(name_refusal_message(refusal, name));
            return std::nullopt;
    }
}

// The current printer remembers `name` as its style, support profile or material (by kind).
void printer_remembers(int kind, const std::string& name) {
    PrinterProfile* printer = current_printer_profile();
    if (!printer) return;
    if (kind == kStyleProfiles) printer->MRU_style = name;
    if (kind == kSupportProfiles) printer->MRU_support = name;
    if (kind == kMaterialProfiles) printer->MRU_material = name;
}

// The references of other profiles follow a profile of `kind` renamed from `old_name` to `new_name`.
void follow_rename(int kind, const std::string& old_name, const std::string& new_name) {
    if (kind == kPrinterProfiles) {
        rename_printer_links(old_name, new_name);
        return;
    }
    printer_remembers(kind, new_name);
    if (kind == kMaterialProfiles) rename_material_refs(old_name, new_name);
    if (kind == kStyleProfiles) rename_style_refs(old_name, new_name);
    if (kind == kSupportProfiles) rename_support_refs(old_name, new_name);
}

// Sorts and saves the lists after a command changed them.
ProfileCommandResult saved_after_change(const std::string& settings_folder, bool ext_map_hint = false) {
    sort_profile_lists();
    save_profiles(settings_folder);
    return {true, ext_map_hint};
}

}  // namespace

ProfileMenuItems profile_menu_items() {
    ProfileMenuItems menus;

    const int printer_width = longest_name(printer_profiles);
    for (const PrinterProfile& record : printer_profiles) {
        menus.printers.quick.push_back(record.display_name);
        menus.printers.panel.push_back(padded(record.display_name, printer_width) + "  " +
                                       record.profile_date);
    }
    menus.printers.current = bring_into_range(printer_profiles, current_printer);
    const PrinterProfile* printer = current_printer_profile();
    const std::string printer_name = printer ? printer->display_name : std::string();

    const std::vector<std::string> tags = extruder_tags(printer);
    std::size_t tag_width = 0;
    for (const std::string& tag : tags) tag_width = std::max(tag_width, tag.size());
    const int material_width = longest_name(material_profiles);
    for (std::size_t i = 0; i < material_profiles.size(); ++i) {
        const MaterialProfile& record = material_profiles[i];
        const bool linked = record.linked_printers.count(printer_name) > 0;
        std::string right = padded(record.display_name, material_width) + "  " + record.profile_date;
        std::string prefix;
        if (is_imported_profile_name(record.display_name)) {
            prefix = kImportedProfilePrefix;
            right.erase(0, kImportedProfilePrefix.size());
        } else if (linked) {
            prefix = "@+ ";
        }
        if (!tags[i].empty()) prefix += tags[i] + " -";
        menus.materials.panel.push_back(padded(prefix, static_cast<int>(tag_width) + 2) + " " + right);
        menus.materials.linked.push_back(with_imported_mark_bytes(record.display_name));
        menus.materials.linked_ticks.push_back(linked);
        menus.extruder_materials.push_back(record.display_name);
    }
    menus.materials.current = bring_into_range(material_profiles, current_material);

    menus.styles = marked_items(style_profiles, current_style, printer_name);
    menus.supports = marked_items(support_profiles, current_support, printer_name);
    return menus;
}

void sort_profile_lists() {
    sort_list(style_profiles, current_style, false);
    sort_list(support_profiles, current_support, false);
    sort_list(material_profiles, current_material, true);
    sort_list(printer_profiles, current_printer, false);
}

void resolve_linked_profiles() {
    PrinterProfile* printer = current_printer_profile();
    if (!printer) return;
    const auto resolve = [](std::string& remembered, auto& list, int& current, auto find) {
        const int found = remembered.empty() ? -1 : find(remembered, -1);
        if (found >= 0) {
            current = found;
        } else {
            remembered = current_profile_name(list, current);
        }
    };
    resolve(printer->MRU_style, style_profiles, current_style, find_style_profile);
    resolve(printer->MRU_support, support_profiles, current_support, find_support_profile);
    resolve(printer->MRU_material, material_profiles, current_material, find_material_profile);
}

ProfileCommandResult copy_current_profile(int kind, const std::string& settings_folder,
                                          const SettingsLock& lock) {
    if (profile_kind_text(kind).empty() || !lock.check(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        auto record = list[static_cast<std::size_t>(at)];
        const std::optional<std::string> name =
            ask_profile_name(kind, tr("Copy of ") + without_imported_marks(record.display_name), nullptr);
        if (!name) return {};
        record.display_name = record.section_name = *name;
        // The copy's file is written first; until that worked nothing has changed.
        if (!save_profile_file(renamed_profile_file(settings_folder, kind, *name, ""), record)) return {};
        {
            ToolkitLock toolkit;
            list.push_back(std::move(record));
            current = static_cast<int>(list.size()) - 1;
        }
        printer_remembers(kind, *name);
        return saved_after_change(settings_folder);
    });
}

ProfileCommandResult rename_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock) {
    if (profile_kind_text(kind).empty() || !lock.check(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        const std::string old_name = list[static_cast<std::size_t>(at)].display_name;
        const std::string old_path = profile_file_path(settings_folder, kind, old_name);
        const std::optional<std::string> name =
            ask_profile_name(kind, without_imported_marks(old_name), &old_name);
        if (!name) return {};

        // The renamed profile is written first; until that worked nothing has changed.
        auto renamed = list[static_cast<std::size_t>(at)];
        renamed.display_name = renamed.section_name = *name;
        const std::string new_path = renamed_profile_file(settings_folder, kind, *name, old_path);
        if (!save_profile_file(new_path, renamed)) return {};
        {
            ToolkitLock toolkit;
            list[static_cast<std::size_t>(at)] = std::move(renamed);
            current = at;
            follow_rename(kind, old_name, *name);
        }
        forget_profile_file(kind, old_name);
        std::error_code error;
        if (!old_path.empty() && old_path != new_path && std::filesystem::exists(old_path, error) &&
            !std::filesystem::remove(old_path, error))
            show_message("failed to delete the old filename '" + old_path + "'");
        return saved_after_change(settings_folder);
    });
}

ProfileCommandResult delete_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock) {
    if (profile_kind_text(kind).empty() || !lock.check(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        using Profile = typename std::decay_t<decltype(list)>::value_type;
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        const std::string name = list[static_cast<std::size_t>(at)].display_name;
        const std::string path = profile_file_path(settings_folder, kind, name);
        const std::string kind_text(profile_kind_text(kind));
        const std::string question = format_translated("Delete %s Profile '%s'?", kind_text.c_str(),
                                                       with_imported_mark_bytes(name).c_str());
        if (user_interface().ask_choice(question, {tr("No"), tr("Yes")}, 0) != 1) return {};

        // The file goes first: a profile whose file stays would come back at the next start.
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error) && !std::filesystem::remove(path, error)) {
            show_message("failed to delete '" + path + "'");
            return {};
        }
        forget_profile_file(kind, name);

        bool ext_map_hint = false;
        {
            ToolkitLock toolkit;
            if (list.size() == 1) {
                list.front() = Profile{};
                if constexpr (std::is_same_v<Profile, PrinterProfile>) {
                    PrinterProfile& printer = list.front();
                    printer.MRU_style = current_profile_name(style_profiles, current_style);
                    printer.MRU_support = current_profile_name(support_profiles, current_support);
                    printer.MRU_material = current_profile_name(material_profiles, current_material);
                }
            } else {
                list.erase(list.begin() + at);
                if constexpr (std::is_same_v<Profile, MaterialProfile>) {
                    for (PrinterProfile& printer : printer_profiles) {
                        if (printer.clear_material_refs(name)) ext_map_hint = true;
                    }
                }
            }
            current = 0;
            if constexpr (std::is_same_v<Profile, PrinterProfile>) {
                resolve_linked_profiles();
            } else {
                printer_remembers(kind, list.front().display_name);
            }
        }
        if (ext_map_hint)
            show_message(tr("Use the [Ext Map] tab to map this material to an extruder for printing."));
        return saved_after_change(settings_folder, ext_map_hint);
    });
}

int restore_reference_settings(const std::string& reference_folder, const std::string& settings_folder) {
    if (reference_folder.empty()) return 0;
    int loaded = load_profiles(reference_folder + "/_materials", kMaterialProfiles);
    loaded += load_profiles(reference_folder + "/_printers", kPrinterProfiles);
    loaded += load_profiles(reference_folder + "/_styles", kStyleProfiles);
    loaded += load_profiles(reference_folder + "/_supports", kSupportProfiles);
    if (loaded > 0) saved_after_change(settings_folder);
    return loaded;
}

std::string choose_reference_folder(const std::string& settings_folder) {
    FileChooserRequest request;
    request.mode = FileChooserMode::folder;
    request.title = "Select a directory containing reference settings";
    request.start_folder = settings_folder;
    const std::vector<std::string> chosen = user_interface().choose_files(request);
    if (chosen.empty() || chosen.front().empty()) return {};
    return normalize_folder_path(chosen.front());
}
