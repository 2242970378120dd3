/*
 * Checks the names given to the file opener, turns each STL reading's report into messages for the
 * user, and moves the four settings blocks of a project between files and the shared profile
 * lists. Names pass through check_model_file_names, usually with model_file_refusal as the refusal
 * test. After a read, the StlReadReport feeds the no-mesh, partial-read and no-area messages and
 * read_notes. Merging reaches the printer, material, style and support lists through list_of and
 * sets each kind's current index as it goes. Materials come before the printer, so the printer's
 * store receives the materials' indices in file order.
 */
#include "app/model_files.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <type_traits>

#include "platform/clock.h"
#include "platform/memory_failure.h"
#include "platform/regular_file.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_blocks.h"
#include "profiles/settings_folder.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "view/dropped_files.h"

namespace {

// Only the four specializations below are defined, so calling it with any other profile type fails
// at link time.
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
    // The loop goes on past a match so that the last one wins. For example, matches at 2 and 5
    // give 5.
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (compare_text_ignoring_case(list[static_cast<size_t>(i)].display_name, name) == 0) found = i;
    return found;
}

template <class Profile>
std::string ini_text_of(Profile profile) {
    // merge_one compares this text to tell an equal profile from a real clash.
    return profile.to_ini_text();
}

// Stores `record` under its name: replaces a profile of that name or appends. Returns its index.
template <class Profile>
int store(Profile record, const std::vector<int>& file_order_materials) {
    // Only a printer receives the material indices. The other kinds store themselves without them.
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
    // The search starts at 0. If "PLA(0)" is taken, "PLA" becomes "PLA(1)". The loop ends at the
    // first free name.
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
    // The name is new, so the record is appended and counted.
    if (existing < 0) {
        ++added;
        return store(record, file_order_materials);
    }
    std::vector<Profile>& list = list_of<Profile>();
    // Identical settings reuse the existing index. No question is asked and nothing is counted.
    if (ini_text_of(list[static_cast<size_t>(existing)]) == ini_text_of(record)) return existing;
    // Without an ask function every clash keeps the old profile.
    switch (ask ? ask(kind, record.display_name) : ProfileClash::keep_old) {
        case ProfileClash::keep_new:
            // The record replaces the profile of the same name. The count of profiles does not
            // grow.
            return store(record, file_order_materials);
        case ProfileClash::rename_old: {
            // The old profile is renamed in place, both its display name and its section name.
            // This frees its name, so the record is then stored as an extra profile and counted.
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

// Each name is first turned from a file URI into a path. A name not ending in ".stl" in any case
// is dropped: silently when it starts with "-psn", otherwise with a message. An STL name that the
// refusal rejects gets a message with the reason and is also listed in unopened. Every other name
// is kept in the given order.
ModelFileCheck check_model_file_names(const std::vector<std::string>& names,
                                      const std::function<std::string(const std::string&)>& refusal) {
    ModelFileCheck check;
    for (std::string name : names) {
        name = path_of_file_uri(name);
        const std::string extension = file_extension_text(name);
        if (compare_text_ignoring_case(extension, ".stl") != 0) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test.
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
        // Drops the last four characters, so "part.stl" gives "part". A name of four characters or
        // fewer gives an empty line.
        part.resize(part.size() > 4 ? part.size() - 4 : 0);
        if (!label.empty()) label += '\n';
        label += part;
    }
    return label;
}

std::string quoted_names(const std::vector<std::string>& names) {
    std::string joined;
    // For example, {"a", "b"} gives "'a', 'b'". No names give empty text.
    for (const std::string& name : names) joined += (joined.empty() ? "'" : ", '") + name + "'";
    return joined;
}

OpenProgress loading_status_lines(const std::vector<std::string>& names, std::ostream& out) {
    constexpr int64_t kPeriodMs = 500;
    const std::string head = "Status: Loading " + quoted_names(names) + " ";
    // The head is captured by copy and `out` by reference. last_ms starts half a second in the
    // past, so the first call is not held back. last_percent starts at -1, so even 0% prints. For
    // example, 10.2 at 0 ms prints "10%". Then 11.7 at 200 ms is skipped unless it starts a step.
    // A later 10.9 is skipped in every case, because 10 was the last percent printed.
    return [head, &out, last_ms = int64_t{-kPeriodMs}, last_percent = -1](double percent,
                                                                          bool step_start) mutable {
        const int whole = static_cast<int>(percent);
        const int64_t now_ms = processor_clock_ms();
        if (whole == last_percent || (!step_start && now_ms - last_ms < kPeriodMs)) return;
        last_ms = now_ms;
        last_percent = whole;
        out << head << whole << "%" << std::endl;
    };
}

std::string no_mesh_message(const std::vector<std::string>& names) {
    return "No mesh could be read from " + quoted_names(names);
}

namespace {

// The corners' bound as the messages write it.
std::string farthest_corner_text() {
    // The cast drops any fraction of the bound.
    return std::to_string(static_cast<long long>(kFarthestCornerMm)) + " mm";
}

// What the reading of a file that gave no mesh met, one clause each; none when it met nothing to tell.
std::vector<std::string> no_mesh_reasons(const StlReadReport& report) {
    // Each stop kind gives at most one clause, and then each count of left-out facets adds its own
    // clause.
    std::vector<std::string> reasons;
    const std::string line = std::to_string(report.stop_line);
    switch (report.stop) {
        case StlStop::cut_short:
            reasons.push_back("its facet count says " + std::to_string(report.counted_facets) +
                              ", but the file ends after " + std::to_string(report.whole_facets) +
                              " whole facets (it seems cut short)");
            break;
        case StlStop::beyond_count:
            // The number of records after the header is the counted facets plus unread_bytes / 50.
            // For example, a count of 2 with 500 unread bytes gives 12.
            reasons.push_back("its facet count says " + std::to_string(report.counted_facets) +
                              ", too few for a model, though " +
                              std::to_string(report.counted_facets + report.unread_bytes / 50) +
                              " facet records follow its header; none was read");
            break;
        case StlStop::unreadable_vertex:
            reasons.push_back("on line " + line + " a \"vertex\" is not followed by three numbers");
            break;
        case StlStop::zero_byte:
            reasons.push_back("its text ends at a zero byte on line " + line);
            break;
        case StlStop::cut_inside_facet:
        case StlStop::missing_endsolid:
            reasons.push_back("it ends on line " + line + " (the file seems cut short)");
            break;
        // These stop kinds explain nothing by themselves, so only the counts below can give
        // reasons.
        case StlStop::none:
        case StlStop::trailing_bytes:
            break;
    }
    if (report.dropped_facets > 0)
        reasons.push_back(std::to_string(report.dropped_facets) +
                          " facets have a corner that is not a number");
    if (report.far_facets > 0)
        reasons.push_back(std::to_string(report.far_facets) + " facets have a corner farther than " +
                          farthest_corner_text() + " from the origin");
    if (report.short_facets > 0)
        reasons.push_back(std::to_string(report.short_facets) + " facets have fewer than three corners");
    return reasons;
}

// The separator goes only between parts. For example, {"x", "y"} joined with "; " gives "x; y".
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

}  // namespace

std::string no_mesh_message(const std::string& file, const StlReadReport& report) {
    const std::vector<std::string> reasons = no_mesh_reasons(report);
    const std::string head = "No mesh could be read from '" + file + "'";
    // With no reasons the head stands alone, with no trailing colon.
    return reasons.empty() ? head : head + ": " + joined(reasons, "; ");
}

std::string no_mesh_message(const std::vector<std::string>& names, const std::vector<StlReadReport>& reads) {
    // A single file gets the one-line form. Otherwise names and reports are paired up to the
    // shorter of the two lists, and only files whose reports give reasons add a line.
    if (names.size() == 1 && reads.size() == 1) return no_mesh_message(names[0], reads[0]);
    std::string text = no_mesh_message(names);
    for (size_t i = 0; i < names.size() && i < reads.size(); ++i) {
        const std::vector<std::string> reasons = no_mesh_reasons(reads[i]);
        if (!reasons.empty()) text += "\n'" + names[i] + "': " + joined(reasons, "; ");
    }
    return text;
}

std::string memory_ran_out_reading_message(const std::vector<std::string>& names) {
    return std::string(kMemoryRanOutText) + " while reading " + quoted_names(names) +
           "; the model was not opened.";
}

std::string partial_read_message(const std::string& file, const StlReadReport& report) {
    const std::string name = "'" + file + "' was read only in part: ";
    const std::string line = std::to_string(report.stop_line);
    const std::string kept = std::to_string(report.facets);
    // Every stop kind that means a partial read returns its own sentence. The other kinds fall
    // through to empty text.
    switch (report.stop) {
        case StlStop::unreadable_vertex:
            return name + "on line " + line +
                   " a \"vertex\" is not followed by three numbers, and reading stopped there. The " + kept +
                   " facets before it were kept; the last " + std::to_string(report.unread_bytes) +
                   " of its " + std::to_string(report.length_bytes) + " bytes were not read.";
        case StlStop::zero_byte:
            return name + "its text ends at a zero byte on line " + line + ", and the " +
                   std::to_string(report.unread_bytes) + " bytes from there on were not read. The " + kept +
                   " facets before it were kept.";
        case StlStop::cut_inside_facet:
            return name + "it ends inside a facet on line " + line + " (the file seems cut short). The " +
                   kept + " whole facets before it were kept.";
        case StlStop::missing_endsolid:
            return name + "it begins with \"solid\" but ends on line " + line +
                   " without \"endsolid\" (the file seems cut short). The " + kept +
                   " facets it holds were kept.";
        case StlStop::beyond_count:
            return name + "its facet count says " + std::to_string(report.counted_facets) + ", but " +
                   std::to_string(report.unread_bytes / 50) + " more facet records follow them (" +
                   std::to_string(report.unread_bytes) + " bytes), which were not used. The " + kept +
                   " counted facets were kept.";
        case StlStop::cut_short:
            // The bytes of the next record are named only when some of them were read.
            return name + "its facet count says " + std::to_string(report.counted_facets) +
                   ", but the file ends after " + std::to_string(report.whole_facets) + " whole facets" +
                   (report.unread_bytes > 0
                        ? " and " + std::to_string(report.unread_bytes) + " bytes of the next"
                        : std::string()) +
                   " (it seems cut short). The " + kept + " whole facets were kept.";
        case StlStop::none:
        case StlStop::trailing_bytes:
            break;
    }
    return {};
}

std::string no_area_message(const std::string& file, const StlReadReport& report) {
    return "No mesh could be read from '" + file + "': none of its " + std::to_string(report.facets) +
           " facets bounds a solid (they have no area, or lie on each other facing opposite ways).";
}

std::vector<std::string> read_notes(const std::string& file, const StlReadReport& report) {
    std::vector<std::string> notes;
    // Each count adds its own note, so a file can get several.
    if (report.dropped_facets > 0)
        notes.push_back(std::to_string(report.dropped_facets) + " facets of '" + file +
                        "' have a corner that is not a number and were left out.");
    if (report.far_facets > 0)
        notes.push_back(std::to_string(report.far_facets) + " facets of '" + file +
                        "' have a corner farther than " + farthest_corner_text() +
                        " from the origin and were left out.");
    if (report.short_facets > 0)
        notes.push_back(std::to_string(report.short_facets) + " facets of '" + file +
                        "' have fewer than three corners and were left out.");
    if (report.fanned_facets > 0)
        notes.push_back(std::to_string(report.fanned_facets) + " facets of '" + file +
                        "' have more than three corners (the first on line " +
                        std::to_string(report.first_fan_line) +
                        "); each was read as a fan of triangles around its first corner.");
    // Trailing bytes only bring a note here. partial_read_message gives empty text for this stop
    // kind.
    if (report.stop == StlStop::trailing_bytes)
        notes.push_back("'" + file + "' ends with " + std::to_string(report.unread_bytes) +
                        " bytes after its " + std::to_string(report.counted_facets) +
                        " facets, too few for a facet; they were ignored.");
    return notes;
}

int part_extruder_from_value(float value) {
    // A NaN fails both comparisons, so the negated tests send it to -1 together with out-of-range
    // values.
    if (!(value <= 4.5f) || !(value >= -0.5f)) return -1;
    // For example, 0.51 gives floor(1.01) = 1, 2.5 gives 3, and 4.5 gives 5, which is clamped to
    // 4. Values from -0.5 up to 0.5 give 0.
    if (value > 0.5f) return std::clamp(static_cast<int>(std::floor(value + 0.5f)), 1, 4);
    return 0;
}

bool read_project_file(const std::string& path, ProjectProfiles& profiles) {
    // A missing file gives false before any import is tried.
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
    // `reason` is set only on failure and only when given. On success it is left as it was.
    if (reason != nullptr) *reason = replacement.failure_reason();
    return false;
}

int merge_project_profiles(const ProjectProfiles& project, const ClashQuestion& ask) {
    int added = 0;
    std::vector<int> material_indices;
    // Each material index is kept for the printer's store. current_material ends on the last
    // material merged, and stays as it was when the project has no materials.
    for (const MaterialProfile& material : project.materials) {
        const int index = merge_one(material, "material", ask, {}, added);
        material_indices.push_back(index);
        current_material = index;
    }
    current_style = merge_one(project.style, "style", ask, {}, added);
    current_support = merge_one(project.support, "support", ask, {}, added);
    // The printer is merged last, because only now are all the materials' indices known.
    current_printer = merge_one(project.printer, "printer", ask, material_indices, added);
    return added;
}

std::string profile_clash_question(const std::string& kind, const std::string& name) {
    // Each occurrence of the import prefix is replaced before the name goes into the question.
    const std::string shown = replace_all(name, kImportedProfilePrefix, "\xBB ");
    if (kind == "material")
        return format_translated("The material '%s' already exists with different settings:", shown.c_str());
    if (kind == "style")
        return format_translated("The style '%s' already exists with different settings:", shown.c_str());
    if (kind == "support")
        return format_translated("The support '%s' already exists with different settings:", shown.c_str());
    // Any kind other than the three above gets the printer wording.
    return format_translated("The printer '%s' already exists with different settings:", shown.c_str());
}
