// The 3D view window in the main window: it takes the place of the view area that the window tables build,
// and the bed's view link sends the view controls through it from then on.
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>

#include "app/bed_view_link.h"
#include "app/main_ui.h"
#include "app/program_state.h"
#include "view/opengl_box.h"

OpenGLbox* MainUI::install_view_window(BedModel& bed, BedViewLink& link) {
    Fl_Widget* const area = widgets.get(Kept::view_3d);
    if (auto* installed = dynamic_cast<OpenGLbox*>(area)) return installed;

    // Built outside every group, then put where the area was: same place in its group, same size, and
    // the group's resizable widget when the area was.
    Fl_Group* const previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* box = new OpenGLbox(area->x(), area->y(), area->w(), area->h(), area->label(), bed);
    Fl_Group::current(previous);
    if (Fl_Group* parent = area->parent()) {
        parent->insert(*box, area);
        if (parent->resizable() == area) parent->resizable(box);
        parent->remove(area);
    }
    for (BuiltWidget& built : built_) {
        if (built.widget == area) built.widget = box;
    }
    widgets.set(Kept::view_3d, box);
    delete area;

    box->hooks.frame_drawn = [this] { dock_settings_window(); };
    box->hooks.load_as_one_model = [this] {
        const Fl_Menu_Item* item =
            menu_item("Preferences/File Handling/Load multiple STLs into a single model");
        return item && item->value() != 0;
    };
    box->hooks.exporting_gcode = [] { return exporting_gcode; };
    box->hooks.layer_thickness = [this] { return current_settings.layer_thickness_mm; };
    link.attach_window(box);
    return box;
}
