/*
 * Runs the Copy, Rename and Delete commands on the current profile of a kind, and the merge of a
 * reference settings folder. Each command first checks the kind text and the settings lock. It
 * then receives the kind's list and current index from `visit_profile_list` through a generic
 * lambda. It asks the user, writes or removes the file, and only then changes the list, under a
 * `ToolkitLock`. After that it updates references and the printer's remembered names, then sorts
 * and saves through `saved_after_change`. Any step that stops earlier returns a default result,
 * which reports nothing changed.
 */
#include "app/profile_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/profile_kinds.h"
#include "app/profile_menus.h"
#include "app/profile_names.h"
#include "app/settings_lock.h"
#include "platform/user_interface.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"

namespace {

// How the delete question shows the imported mark: the bytes 0xBB 0x20, as the linked lists do.
constexpr std::string_view kImportedMarkBytes = "\xBB ";

// Used for the names offered in the name question, so the imported prefix is not carried into the
// new name.
std::string without_imported_marks(std::string_view name) {
    return replace_all(name, kImportedProfilePrefix, "");
}

// Only the question text shows these bytes; the stored name keeps its prefix.
std::string with_imported_mark_bytes(std::string_view name) {
    return replace_all(name, kImportedProfilePrefix, kImportedMarkBytes);
}

// The message that a profile of the kind has the name already.
std::string duplicate_name_message(int kind, const std::string& name) {
    // Any kind other than printer, material or style reads as Support.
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
    // An answer equal to `unchanged` counts as a cancel. Renaming a profile to its own name
    // therefore does nothing, instead of being refused as a duplicate of itself.
    if (!answer || answer->empty() || (unchanged && *answer == *unchanged)) return std::nullopt;
    // The check and any refusal message use the cleaned name. An answer that cleans to nothing is
    // dropped without a message.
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
    // When there is no current printer, nothing is remembered.
    PrinterProfile* printer = current_profile_in(printer_profiles, current_printer);
    if (!printer) return;
    if (kind == kStyleProfiles) printer->MRU_style = name;
    if (kind == kSupportProfiles) printer->MRU_support = name;
    if (kind == kMaterialProfiles) printer->MRU_material = name;
}

// The references of other profiles follow a profile of `kind` renamed from `old_name` to `new_name`.
void follow_rename(int kind, const std::string& old_name, const std::string& new_name) {
    // A printer rename only updates the links; a printer does not remember itself.
    if (kind == kPrinterProfiles) {
        rename_printer_links(old_name, new_name);
        return;
    }
    // The current printer takes the new name even if it did not remember the old one.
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

ProfileCommandResult copy_current_profile(int kind, const std::string& settings_folder,
                                          const SettingsLock& lock) {
    // A bad kind or a failed password check returns before any question.
    if (profile_kind_text(kind).empty() || !lock.check_saying_wrong(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        // A copy by value, so the list is untouched while the name is asked and the file is
        // written.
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
            // The copy is appended, so the new current index is the last one.
            current = static_cast<int>(list.size()) - 1;
        }
        // For a printer copy this sets nothing, since `printer_remembers` handles only style,
        // support and material.
        printer_remembers(kind, *name);
        return saved_after_change(settings_folder);
    });
}

ProfileCommandResult rename_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock) {
    if (profile_kind_text(kind).empty() || !lock.check_saying_wrong(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        // Copied by value, because the list entry is replaced below and the old name is still
        // needed after that.
        const std::string old_name = list[static_cast<std::size_t>(at)].display_name;
        // The old path is taken while the old name is still in the list.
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
            // References follow inside the same lock as the list change.
            follow_rename(kind, old_name, *name);
        }
        forget_profile_file(kind, old_name);
        std::error_code error;
        // The old file is removed only when it differs from the new one. A failed removal is only
        // reported, and the result still says changed, because the list already holds the renamed
        // profile.
        if (!old_path.empty() && old_path != new_path && std::filesystem::exists(old_path, error) &&
            !std::filesystem::remove(old_path, error))
            show_message("failed to delete the old filename '" + old_path + "'");
        return saved_after_change(settings_folder);
    });
}

ProfileCommandResult delete_current_profile(int kind, const std::string& settings_folder,
                                            const SettingsLock& lock) {
    if (profile_kind_text(kind).empty() || !lock.check_saying_wrong(user_interface())) return {};
    return visit_profile_list(kind, [&](auto& list, int& current) -> ProfileCommandResult {
        using Profile = typename std::decay_t<decltype(list)>::value_type;
        const int at = current_index_in(list, current);
        if (at < 0) return {};
        const std::string name = list[static_cast<std::size_t>(at)].display_name;
        const std::string path = profile_file_path(settings_folder, kind, name);
        const std::string kind_text(profile_kind_text(kind));
        const std::string question = format_translated("Delete %s Profile '%s'?", kind_text.c_str(),
                                                       with_imported_mark_bytes(name).c_str());
        // The default choice, 0, is No; only an explicit Yes goes on.
        if (user_interface().ask_choice(question, {tr("No"), tr("Yes")}, 0) != 1) return {};

        // The file goes first: a profile whose file stays would come back at the next start.
        std::error_code error;
        // The error-code overloads do not throw. When `exists` itself fails, the removal is
        // skipped and the delete goes on.
        if (!path.empty() && std::filesystem::exists(path, error) && !std::filesystem::remove(path, error)) {
            show_message("failed to delete '" + path + "'");
            return {};
        }
        forget_profile_file(kind, name);

        bool ext_map_hint = false;
        {
            ToolkitLock toolkit;
            // The last profile of a kind is replaced, not erased, so the list is never empty and
            // `list.front()` below is valid.
            if (list.size() == 1) {
                list.front() = Profile{};
                // A default printer record takes the names of the style, support and material
                // currently selected.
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
                        // Each printer that loaded the deleted material sets the hint, which the
                        // result and the message then carry.
                        if (printer.clear_material_refs(name)) ext_map_hint = true;
                    }
                }
            }
            // After a delete, the first profile becomes current.
            current = 0;
            if constexpr (std::is_same_v<Profile, PrinterProfile>) {
                // Printers re-resolve their linked profiles; for other kinds, the current printer
                // remembers the new first profile.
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
    // An empty folder loads nothing and saves nothing.
    if (reference_folder.empty()) return 0;
    int loaded = load_profiles(reference_folder + "/_materials", kMaterialProfiles);
    loaded += load_profiles(reference_folder + "/_printers", kPrinterProfiles);
    loaded += load_profiles(reference_folder + "/_styles", kStyleProfiles);
    loaded += load_profiles(reference_folder + "/_supports", kSupportProfiles);
    // The lists are saved only when at least one profile was loaded.
    if (loaded > 0) saved_after_change(settings_folder);
    return loaded;
}

std::string choose_reference_folder(const std::string& settings_folder) {
    FileChooserRequest request;
    request.mode = FileChooserMode::folder;
    request.title = "Select a directory containing reference settings";
    request.start_folder = settings_folder;
    const std::vector<std::string> chosen = user_interface().choose_files(request);
    // A cancelled chooser, or an empty first path, gives an empty folder.
    if (chosen.empty() || chosen.front().empty()) return {};
    return normalize_folder_path(chosen.front());
}
