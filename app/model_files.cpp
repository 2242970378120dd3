#include "app/model_files.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/memory_failure.h"
#include "platform/regular_file.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_blocks.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"

namespace {

constexpr std::string_view kFilePrefix = "file://";

template <class Profile>
std::vector<Profile>& list_of();
template <>
std::vector<PrinterProfile>& list_of<PrinterProfile>() {
    return printer_profiles;
}
template <>
std::vector<MaterialProfile>& list_of<MaterialProfile>() {
    return material_profiles;
}
template <>
std::vector<StyleProfile>& list_of<StyleProfile>() {
    return style_profiles;
}
template <>
std::vector<SupportProfile>& list_of<SupportProfile>() {
    return support_profiles;
}

// The index of the last profile of the list named `name` (case ignored), -1 when none.
template <class Profile>
int find_named(const std::string& name) {
    const std::vector<Profile>& list = list_of<Profile>();
    int found = -1;
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (compare_text_ignoring_case(list[static_cast<size_t>(i)].display_name, name) == 0) found = i;
    return found;
}

template <class Profile>
std::string ini_text_of(Profile profile) {
    return profile.to_ini_text();
}

// Stores `record` under its name: replaces a profile of that name or appends. Returns its index.
template <class Profile>
int store(Profile record, const std::vector<int>& file_order_materials) {
    if constexpr (std::is_same_v<Profile, PrinterProfile>) {
        return record.add_or_replace_profile(file_order_materials);
    } else {
        (void)file_order_materials;
        return record.add_or_replace_profile();
    }
}

// The first "name(k)" no profile of the kind has.
template <class Profile>
std::string free_profile_name(const std::string& name) {
    for (int k = 0;; ++k) {
        const std::string candidate = name + "(" + std::to_string(k) + ")";
        if (find_named<Profile>(candidate) < 0) return candidate;
    }
}

// Merges one record; returns its index in the list and counts an added profile.
template <class Profile>
int merge_one(const Profile& record, const char* kind, const ClashQuestion& ask,
              const std::vector<int>& file_order_materials, int& added) {
    const int existing = find_named<Profile>(record.display_name);
    if (existing < 0) {
        ++added;
        return store(record, file_order_materials);
    }
    std::vector<Profile>& list = list_of<Profile>();
    if (ini_text_of(list[static_cast<size_t>(existing)]) == ini_text_of(record)) return existing;
    switch (ask ? ask(kind, record.display_name) : ProfileClash::keep_old) {
        case ProfileClash::keep_new:
            return store(record, file_order_materials);
        case ProfileClash::rename_old: {
            Profile& old = list[static_cast<size_t>(existing)];
            old.display_name = free_profile_name<Profile>(old.display_name);
            old.section_name = old.display_name;
            ++added;
            return store(record, file_order_materials);
        }
        case ProfileClash::keep_old:
            break;
    }
    return existing;
}

}  // namespace

ModelFileCheck check_model_file_names(const std::vector<std::string>& names,
                                      const std::function<std::string(const std::string&)>& refusal) {
    ModelFileCheck check;
    for (std::string name : names) {
        if (name.rfind(kFilePrefix, 0) == 0) name.erase(0, kFilePrefix.size());
        const std::string extension = file_extension_text(name);
        if (compare_text_ignoring_case(extension, ".stl") != 0) {
            if (name.rfind("-psn", 0) == 0) continue;
            check.messages.push_back(
                format_translated("Can not open files of type '%s'\n(%s)", extension.c_str(), name.c_str()));
            continue;
        }
        if (const std::string why = refusal(name); !why.empty()) {
            check.messages.push_back(format_translated("Could not open the file '%s'", name.c_str()) + "\n(" +
                                     why + ")");
            check.unopened.push_back(name);
            continue;
        }
        check.usable.push_back(name);
    }
    return check;
}

std::string model_file_refusal(const std::string& name) {
    return regular_file_refusal(open_regular_file(name));
}

std::string model_entry_label(const std::vector<std::string>& names) {
    std::string label;
    for (const std::string& name : names) {
        std::string part = file_name_part(name);
        part.resize(part.size() > 4 ? part.size() - 4 : 0);
        if (!label.empty()) label += '\n';
        label += part;
    }
    return label;
}

namespace {

// "'a.stl', 'b.stl'".
std::string quoted_names(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "'" : ", '") + name + "'";
    return joined;
}

}  // namespace

std::string no_mesh_message(const std::vector<std::string>& names) {
    return "No mesh could be read from " + quoted_names(names);
}

std::string memory_ran_out_reading_message(const std::vector<std::string>& names) {
    return std::string(kMemoryRanOutText) + " while reading " + quoted_names(names) +
           "; the model was not opened.";
}

int part_extruder_from_value(float value) {
    if (!(value <= 4.5f) || !(value >= -0.5f)) return -1;
    if (value > 0.5f) return std::clamp(static_cast<int>(std::floor(value + 0.5f)), 1, 4);
    return 0;
}

bool read_project_file(const std::string& path, ProjectProfiles& profiles) {
    if (!file_exists(path)) return false;
    return import_settings_from_file(path, profiles.printer, profiles.materials, profiles.style,
                                     profiles.support);
}

bool write_project_file(const std::string& path, const PrinterProfile& printer,
                        const std::vector<MaterialProfile>& materials, const StyleProfile& style,
                        const SupportProfile& support, std::string* reason) {
    FileReplacement replacement(path);
    // A failed write leaves the stream's error flag set, which `commit` refuses with the system's reason.
    if (replacement.file() != nullptr)
        write_settings_blocks(replacement.file(), printer, materials, style, support);
    if (replacement.commit()) return true;
    if (reason != nullptr) *reason = replacement.failure_reason();
    return false;
}

int merge_project_profiles(const ProjectProfiles& project, const ClashQuestion& ask) {
    int added = 0;
    std::vector<int> material_indices;
    for (const MaterialProfile& material : project.materials) {
        const int index = merge_one(material, "material", ask, {}, added);
        material_indices.push_back(index);
        current_material = index;
    }
    current_style = merge_one(project.style, "style", ask, {}, added);
    current_support = merge_one(project.support, "support", ask, {}, added);
    current_printer = merge_one(project.printer, "printer", ask, material_indices, added);
    return added;
}

std::string profile_clash_question(const std::string& kind, const std::string& name) {
    const std::string shown = replace_all(name, kImportedProfilePrefix, "\xBB ");
    if (kind == "material")
        return format_translated("The material '%s' already exists with different settings:", shown.c_str());
    if (kind == "style")
        return format_translated("The style '%s' already exists with different settings:", shown.c_str());
    if (kind == "support")
        return format_translated("The support '%s' already exists with different settings:", shown.c_str());
    return format_translated("The printer '%s' already exists with different settings:", shown.c_str());
}
