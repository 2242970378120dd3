// The model list's entries as the main window sees them. Until model entries exist the list is empty.
#include "app/main_ui.h"

std::vector<ModelTreeSource> MainUI::model_tree_sources() const {
    return {};
}
void MainUI::clear_model_layers() {}
std::string MainUI::model_priority_text(int) const {
    return "1234";
}
int MainUI::model_part_count(int) const {
    return 0;
}
void MainUI::set_model_part_extruder(int, int, int) {}
void MainUI::set_model_priority(int, const std::string&) {}
