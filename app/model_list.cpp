// The mesh-to-extruder tree of the "Extruder Mapping" window: rebuilt from the loaded models, with the
// commands that map sub-meshes to extruders and set a model's extruder priority.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Tree_Item.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
#include <vector>

#include "app/main_ui.h"
#include "app/model_tree_rows.h"
#include "app/toolkit_user_interface.h"

namespace {

constexpr int kIconSize = 14;

// A small square icon: a dark frame filled with one colour, with an optional inner mark.
Fl_RGB_Image* make_icon(unsigned char r, unsigned char g, unsigned char b, bool stripe) {
    static std::vector<std::array<unsigned char, kIconSize * kIconSize * 3>> pixels;
    pixels.reserve(16);
    pixels.emplace_back();
    auto& data = pixels.back();
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const bool frame = x == 0 || y == 0 || x == kIconSize - 1 || y == kIconSize - 1;
            const bool mark = stripe && (x == y || x + 1 == y);
            unsigned char* p = &data[(y * kIconSize + x) * 3];
            p[0] = frame || mark ? 40 : r;
            p[1] = frame || mark ? 40 : g;
            p[2] = frame || mark ? 40 : b;
        }
    }
    return new Fl_RGB_Image(data.data(), kIconSize, kIconSize, 3);
}

struct TreeIcons {
    Fl_RGB_Image* model;
    Fl_RGB_Image* file;
    std::array<Fl_RGB_Image*, 6> part;  // values 0 (void), 1 .. 4, then the default
};

const TreeIcons& tree_icons() {
    static const TreeIcons icons = {
        make_icon(200, 200, 200, false),
        make_icon(255, 255, 255, true),
        {make_icon(120, 120, 120, true), make_icon(0, 0, 255, false), make_icon(0, 255, 0, false),
         make_icon(255, 0, 0, false), make_icon(255, 255, 0, false), make_icon(230, 230, 230, false)},
    };
    return icons;
}

Fl_Image* icon_of(const ModelTreeRow& row) {
    const TreeIcons& icons = tree_icons();
    switch (row.icon) {
        case TreeIcon::model:
            return icons.model;
        case TreeIcon::file:
            return icons.file;
        case TreeIcon::part:
            break;
    }
    if (row.part_value >= 0 && row.part_value <= 4) return icons.part[static_cast<size_t>(row.part_value)];
    return icons.part[5];
}

// Where the toolkit's tree starts a row's text, from the tree's left edge: past the open/close mark, the
// row's icon and their margins, and a step further for each level (as it lays its rows out), with a few
// pixels to spare.
constexpr int kRowTextStart_px = 51 + 6;
constexpr int kRowTextStep_px = 12;

// Widens the window (the tree is its resizable part) so that every row shows whole: the toolkit's tree
// scrolls up and down but not sideways. It never narrows the window, nor grows it past the screen.
void fit_tree_rows(Fl_Tree* tree, const std::vector<ModelTreeRow>& rows) {
    Fl_Window* window = tree->window();
    if (!window || !toolkit_display_is_open()) return;  // text is measured on the display
    fl_font(tree->item_labelfont(), tree->item_labelsize());
    int needed = 0;
    for (const ModelTreeRow& row : rows)
        needed = std::max(needed, kRowTextStart_px + kRowTextStep_px * row.depth +
                                      static_cast<int>(fl_width(row.label.c_str())));
    // The room for text: the tree less its frame and the scrollbar that shows when the rows are many.
    const int room = tree->w() - Fl::box_dw(tree->box()) - Fl::scrollbar_size();
    if (needed <= room) return;
    const int wider = std::min(window->w() + needed - room, std::max(window->w(), Fl::w()));
    window->size(wider, window->h());
}

}  // namespace

void MainUI::rebuild_model_list() {
    auto* tree = widgets.as<Fl_Tree>(Kept::mesh_tree);
    const int expansion = std::clamp(widgets.as<Fl_Choice>(Kept::expand_tree_choice)->value(), 0, 2);
    widgets.get(Kept::priority_input)->deactivate();
    widgets.get(Kept::priority_set_button)->deactivate();
    selected_tree_model = -1;
    // Emptied below the root (clearing the whole tree would drop the root that the rows hang from).
    if (tree->root()) tree->clear_children(tree->root());
    tree->showroot(0);

    tree_rows_ = model_tree_rows(model_tree_sources(), expansion);
    tree_items_.assign(tree_rows_.size(), nullptr);
    std::array<Fl_Tree_Item*, 3> parents{};
    for (size_t i = 0; i < tree_rows_.size(); ++i) {
        const ModelTreeRow& row = tree_rows_[i];
        Fl_Tree_Item* parent = row.depth == 0 ? tree->root() : parents[static_cast<size_t>(row.depth - 1)];
        Fl_Tree_Item* item = tree->add(parent, row.label.c_str());
        item->usericon(icon_of(row));
        tree_items_[i] = item;
        parents[static_cast<size_t>(std::min(row.depth, 2))] = item;
    }
    // Open and close once every row exists, so that closing a parent does not hide a later child's state.
    for (size_t i = 0; i < tree_rows_.size(); ++i) {
        if (tree_rows_[i].part >= 0) continue;
        if (tree_rows_[i].open) {
            tree_items_[i]->open();
        } else {
            tree_items_[i]->close();
        }
    }
    fit_tree_rows(tree, tree_rows_);
    tree->redraw();
}

namespace {

// The row index of a tree item, or -1.
int row_index(const std::vector<Fl_Tree_Item*>& items, const Fl_Tree_Item* item) {
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

void collect_leaves(Fl_Tree_Item* item, std::vector<Fl_Tree_Item*>& leaves) {
    if (item->has_children()) {
        for (int i = 0; i < item->children(); ++i) collect_leaves(item->child(i), leaves);
        return;
    }
    leaves.push_back(item);
}

}  // namespace

void MainUI::select_tree_model() {
    auto* tree = widgets.as<Fl_Tree>(Kept::mesh_tree);
    Fl_Tree_Item* item = tree->first_selected_item();
    if (!item) return;
    while (item->has_children()) item = item->child(0);
    const int index = row_index(tree_items_, item);
    if (index < 0 || tree_rows_[static_cast<size_t>(index)].part < 0) return;
    const int model = tree_rows_[static_cast<size_t>(index)].model;
    selected_tree_model = model;
    view->select_model(model);
    auto* input = widgets.as<Fl_Input>(Kept::priority_input);
    input->value(model_priority_text(model).c_str());
    const bool several_parts = model_part_count(model) > 1;
    for (Kept slot : {Kept::priority_input, Kept::priority_set_button}) {
        if (several_parts) {
            widgets.get(slot)->activate();
        } else {
            widgets.get(slot)->deactivate();
        }
    }
}

void MainUI::set_mesh_extruder(int value) {
    auto* tree = widgets.as<Fl_Tree>(Kept::mesh_tree);
    std::vector<Fl_Tree_Item*> leaves;
    for (Fl_Tree_Item* item = tree->first_selected_item(); item; item = tree->next_selected_item(item)) {
        collect_leaves(item, leaves);
    }
    bool any = false;
    for (Fl_Tree_Item* leaf : leaves) {
        const int index = row_index(tree_items_, leaf);
        if (index < 0) continue;
        const ModelTreeRow& row = tree_rows_[static_cast<size_t>(index)];
        if (row.part < 0) continue;
        set_model_part_extruder(row.model, row.part, value);
        any = true;
    }
    if (!any) return;
    view->rebuild_bed_paths();
    rebuild_model_list();
}

void MainUI::apply_priority_text() {
    if (selected_tree_model < 0) return;
    set_model_priority(selected_tree_model, widgets.as<Fl_Input>(Kept::priority_input)->value());
    view->rebuild_bed_paths();
    rebuild_model_list();
}
