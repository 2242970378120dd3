/*
 * Builds the tree's rows in display order from the model entries. Each model with parts gets a
 * depth-0 row. Its mesh rows follow at depth 1, or, when it came from several files, a file row
 * per file followed by that file's mesh rows at depth 2. Shells are grouped by file with a stable
 * sort, and mesh rows take consecutive part numbers in that sorted order.
 */
#include "app/model_tree_rows.h"

#include <algorithm>
#include <numeric>

#include "platform/c_locale_format.h"
#include "profiles/text_helpers.h"

namespace {

ModelTreeRow mesh_row(int depth, std::string label, int model, int part, const ModelTreeSource& source) {
    ModelTreeRow row;
    row.depth = depth;
    row.label = std::move(label);
    row.icon = TreeIcon::part;
    row.model = model;
    row.part = part;
    // A part index past the end of part_extruders gives the row a part_value of -1.
    row.part_value = part < static_cast<int>(source.part_extruders.size()) ? source.part_extruders[part] : -1;
    return row;
}

}  // namespace

std::vector<ModelTreeRow> model_tree_rows(const std::vector<ModelTreeSource>& models, int expansion) {
    std::vector<ModelTreeRow> rows;
    for (int m = 0; m < static_cast<int>(models.size()); ++m) {
        const ModelTreeSource& source = models[m];
        if (!source.has_parts) continue;
        const bool several_files = source.file_names.size() > 1;
        ModelTreeRow model_row;
        // For example, the third entry with volume 12.46 reads "3 name  <12.5 cm3>". Entries
        // skipped for lacking parts still use up their number, because m is the list index.
        model_row.label = c_format("%i %s  <%1.1f cm3>", m + 1, source.name.c_str(), source.volume_cm3);
        model_row.model = m;
        // With one file a model's children are meshes, so it opens only at full expansion. With
        // several files it opens already at 1, which shows its file rows.
        model_row.open = expansion >= (several_files ? 1 : 2);
        rows.push_back(model_row);

        // Shells in file order, keeping their order within a file; a file index outside the list counts
        // as the nearest file.
        const int shells = static_cast<int>(source.shell_file_index.size());
        const int last_file = std::max(0, static_cast<int>(source.file_names.size()) - 1);
        std::vector<int> file_of(shells);
        // With three files, an index of 7 becomes 2 and -1 becomes 0. With no files, every shell
        // falls into file 0.
        for (int s = 0; s < shells; ++s) file_of[s] = std::clamp(source.shell_file_index[s], 0, last_file);
        std::vector<int> order(shells);
        std::iota(order.begin(), order.end(), 0);
        // file_of {1,0,1,0} gives order {1,3,0,2}: file 0's shells come first, and each file's
        // shells keep their mesh order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return file_of[a] < file_of[b]; });
        if (shells <= 1) {
            rows.push_back(mesh_row(1, "mesh_1", m, 0, source));
            continue;
        }
        if (!several_files) {
            for (int k = 0; k < shells; ++k)
                rows.push_back(mesh_row(1, "mesh_" + std::to_string(k), m, k, source));
            continue;
        }
        int part = 0;
        for (int f = 0; f < static_cast<int>(source.file_names.size()); ++f) {
            ModelTreeRow file_row;
            file_row.depth = 1;
            file_row.label = file_name_part(source.file_names[f]);
            file_row.icon = TreeIcon::file;
            file_row.model = m;
            file_row.open = expansion >= 2;
            rows.push_back(file_row);
            int count = 0;
            // Because order is sorted by file and every file_of is in range, these loops use up
            // all shells. The part number keeps counting across files, while count restarts at 0
            // for each file.
            while (part < shells && file_of[order[part]] == f) {
                rows.push_back(mesh_row(2, "mesh_" + std::to_string(count++), m, part, source));
                ++part;
            }
        }
    }
    return rows;
}
