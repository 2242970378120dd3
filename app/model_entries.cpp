// The model list's entries as the main window sees them: the tiles of the model list, in list order.
#include <FL/Fl_Pack.H>

#include <algorithm>

#include "app/main_ui.h"
#include "app/model_container.h"

// Keeps only the children of the model_list group that are ModelContainer tiles, so a model's
// index in every method below is its place among the tiles, not among all of the group's children.
std::vector<ModelContainer*> MainUI::model_tiles() const {
    std::vector<ModelContainer*> tiles;
    auto* list = widgets.as<Fl_Group>(Kept::model_list);
    for (int i = 0; i < list->children(); ++i) {
        if (auto* tile = dynamic_cast<ModelContainer*>(list->child(i))) tiles.push_back(tile);
    }
    return tiles;
}

// Builds one source per tile, in tile order. An entry with an empty name is listed under its label
// instead. Its volume is scaled by 0.001, so a volume of 2500 gives 2.5.
std::vector<ModelTreeSource> MainUI::model_tree_sources() const {
    std::vector<ModelTreeSource> sources;
    for (const ModelContainer* tile : model_tiles()) {
        const ModelEntry& entry = tile->entry();
        ModelTreeSource source;
        source.name = entry.name.empty() ? entry.label : entry.name;
        source.volume_cm3 = entry.geometry.volume * 0.001;
        source.file_names = entry.file_names;
        for (const MeshShell& shell : entry.geometry.shells)
            source.shell_file_index.push_back(shell.file_index);
        for (const PartExtruder& part : entry.part_extruders) source.part_extruders.push_back(part.choice);
        // Generated-path entries never show parts, even when they carry part extruder choices.
        source.has_parts = !entry.part_extruders.empty() && !entry.is_generated_paths();
        sources.push_back(std::move(source));
    }
    return sources;
}

namespace {

// Gives null for an index outside the tile list, and every caller treats that as "no such model".
ModelEntry* entry_at(const std::vector<ModelContainer*>& tiles, int model) {
    if (model < 0 || model >= static_cast<int>(tiles.size())) return nullptr;
    return &tiles[static_cast<size_t>(model)]->entry();
}

// The entry's merged layers are made again by the next bed rebuild.
void forget_merged_layers(ModelEntry& entry) {
    // Both are cleared together, so no stale extruder order stays behind without its layers.
    entry.layers.clear();
    entry.layer_extruder_order.clear();
}

}  // namespace

void MainUI::clear_model_layers() {
    for (ModelContainer* tile : model_tiles()) forget_merged_layers(tile->entry());
}

std::string MainUI::model_priority_text(int model) const {
    const ModelEntry* entry = entry_at(model_tiles(), model);
    // An unknown model gives empty text.
    return entry ? entry->extruder_order_text : std::string();
}

int MainUI::model_part_count(int model) const {
    const ModelEntry* entry = entry_at(model_tiles(), model);
    return entry ? static_cast<int>(entry->part_extruders.size()) : 0;
}

void MainUI::set_model_part_extruder(int model, int part, int value) {
    ModelEntry* entry = entry_at(model_tiles(), model);
    // An unknown model or part index is ignored, and the merged layers are then kept.
    if (!entry || part < 0 || part >= static_cast<int>(entry->part_extruders.size())) return;
    forget_merged_layers(*entry);
    entry->part_extruders[static_cast<size_t>(part)].choice = value;
}

void MainUI::set_model_priority(int model, const std::string& text) {
    ModelEntry* entry = entry_at(model_tiles(), model);
    if (!entry) return;
    entry->extruder_order_text = text;
    // Rebuilds the entry's slot tables from the new text before the layers are dropped, so the
    // next bed rebuild uses the new order.
    extruder_tables_from_text(text, entry->extruder_slot, entry->slot_extruder);
    forget_merged_layers(*entry);
}
