#include "app/main_ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tree.H>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "app/about_box.h"
#include "app/bed_view_link.h"
#include "app/focus_group_tabs.h"
#include "app/label_fit.h"
#include "app/label_redraw.h"
#include "app/main_menu.h"
#include "app/model_container.h"
#include "app/program_state.h"
#include "app/settings_text_editor.h"
#include "app/status_rules.h"
#include "app/toolkit_user_interface.h"
#include "app/widget_animation.h"
#include "app/window_placement.h"
#include "app/window_tables.h"
#include "platform/process_probes.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "profiles/profile_lists.h"
#include "profiles/text_helpers.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"
#include "view/opengl_box.h"

namespace {

constexpr int kMainWidth = 720;
constexpr int kMainHeight = 816;
constexpr int kMainMinHeight = 480;
constexpr int kPanelHeight = 325;
// The main window once the settings panel has moved into its own window: the panel's room is gone.
constexpr int kMainShownHeight = 490;

// The labels of the choices whose item texts are translated.
constexpr const char* kTranslatedChoices[] = {
    "Path Type Selector",
    "Z value",
    "Loop Order",
    "Infill Style",
    "Join-Loop",
    "Travel",
    "Raft\nType",
    "Prime Pillar / Wall",
    "Mode",
    "Extruder Ordering Optimization",
    "Firmware Type",
    "Mark Path Start/Stop",
    "Preheat",
    "Multiple Object\nPrint Order",
    "Sequential Pack Style",
    "Object Packing\nQuality",
    "Settings Level",
    "Expand tree to",
    "Parameter to Tune",
    "Printer's Firmware Type",
    "Material\nFamily",
    "Print Type - % Infill (other features)",
    "Support Type",
    "Skirt or Brim",
};

// The main window's close request: Escape only clears the model selection; anything else quits.
void main_window_cb(Fl_Widget*, void* data) {
    auto* ui = static_cast<MainUI*>(data);
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        ui->view->select_model(-1);
        return;
    }
    ui->quit();
}

// A tab was clicked. The widgets are read back in either state of "Show Settings": refilling them from
// the profiles alone would drop what was typed since the last read-back. The read-back also relabels the
// "Profiles" group for the tab now shown.
void settings_tabs_release() {
    if (!main_ui) return;
    auto* show = main_ui->widgets.as<Fl_Check_Button>(Kept::show_settings_check);
    main_ui->widgets_to_profiles();
    if (!show || !show->value()) main_ui->update_settings_activation();
    main_ui->animate_settings_panel(0.1, false);
}

WindowRect rect_of(const Fl_Window* window) {
    return {window->x(), window->y(), window->w(), window->h()};
}

// The screen's work area around the window.
WindowRect screen_of(const Fl_Window* window) {
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_work_area(x, y, w, h, window->x() + window->w() / 2, window->y() + window->h() / 2);
    return {x, y, w, h};
}

// The room the window manager's frame takes: beside a window (its side borders) and under it (its title
// bar and bottom border); none without a window manager.
FrameGaps frame_gaps_of(Fl_Window* window) {
    if (!window->shown()) return {};
    return {std::max(window->decorated_w() - window->w(), 0),
            std::max(window->decorated_h() - window->h(), 0)};
}

// Adds the screen rectangles of what `group` shows (`origin`: the group's window on the screen) to
// `parts`: the 3D view `view`, and as controls every other shown widget, groups holding the view taken
// apart.
void collect_parts(const Fl_Group* group, const Fl_Widget* view, int origin_x, int origin_y,
                   MainWindowParts& parts) {
    for (int i = 0; i < group->children(); ++i) {
        const Fl_Widget* child = group->child(i);
        if (!child->visible()) continue;
        const WindowRect rect{origin_x + child->x(), origin_y + child->y(), child->w(), child->h()};
        if (child == view) {
            parts.view = rect;
        } else if (const Fl_Group* inner = const_cast<Fl_Widget*>(child)->as_group();
                   inner && view->inside(inner)) {
            collect_parts(inner, view, origin_x, origin_y, parts);
        } else {
            parts.controls.push_back(rect);
        }
    }
}

// The main window's parts on the screen; its title bar counts as a control.
MainWindowParts parts_of(Fl_Window* main, const Fl_Widget* view) {
    MainWindowParts parts;
    const FrameGaps frame = frame_gaps_of(main);
    parts.window = {main->x(), main->y() - frame.under, main->w(), main->h() + frame.under};
    if (frame.under > 0)
        parts.controls.push_back({main->x(), main->y() - frame.under, main->w(), frame.under});
    collect_parts(main, view, main->x(), main->y(), parts);
    return parts;
}

// A dialog or helper window: each time it opens it is centred on the main window (on the screen while
// the main window is not shown), so that it never comes up over another corner of the desktop; or, when it
// has a `beside` rule, placed where that rule puts it.
class CentredWindow : public Fl_Double_Window {
  public:
    CentredWindow(int w, int h, const char* title, Fl_Window* const* anchor)
        : Fl_Double_Window(w, h, title), anchor_(anchor) {}
    void show() override {
        if (!shown() && toolkit_display_is_open()) {
            Fl_Window* main = *anchor_;
            const bool main_shown = main && main->shown() && main->visible();
            WindowRect over{0, 0, Fl::w(), Fl::h()};
            if (main_shown) over = rect_of(main);
            const WindowRect screen = screen_of(main ? main : this);
            const WindowRect place =
                main_shown && beside ? beside(w(), h(), screen) : centred_on(over, w(), h(), screen);
            position(place.x, place.y);
        }
        Fl_Double_Window::show();
    }
    // Where the window opens while the main window is shown (w, h and the screen given); unset: centred.
    std::function<WindowRect(int, int, const WindowRect&)> beside;

  private:
    Fl_Window* const* anchor_;
};

// The main window: the docked settings window follows it at once wherever it is moved or resized (the
// window manager's moves arrive as resizes), not at the 3D view's next frame, which may be long in coming
// while the program is idle.
class MainWindow : public Fl_Double_Window {
  public:
    MainWindow(int w, int h, MainUI& ui) : Fl_Double_Window(w, h), ui_(ui) {}
    void resize(int x, int y, int w, int h) override {
        Fl_Double_Window::resize(x, y, w, h);
        if (shown()) ui_.dock_settings_window();
    }

  private:
    MainUI& ui_;
};

template <class Profile>
Profile* current_of(std::vector<Profile>& list, int index) {
    if (list.empty()) return nullptr;
    return &list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

// One of the windows besides the main one: its size, its minimum size, how it behaves and its widgets.
struct HelperWindowRow {
    // kBeside: opens beside the main window (clear of it and of the settings window), not centred on it.
    enum : unsigned { kModal = 1, kRaised = 2, kFixed = 4, kResizeSelf = 8, kBeside = 16 };
    const char* title;
    int w, h, min_w, min_h;  // no minimum: 0
    unsigned flags;
    std::span<const WidgetRow> rows;
    Kept slot;
};

// The windows besides the main one, in build order.
std::vector<HelperWindowRow> helper_window_rows() {
    using Row = HelperWindowRow;
    return {
        {"Plyvander Settings",
         kMainWidth,
         kPanelHeight,
         kMainWidth,
         kPanelHeight,
         0,
         {},
         Kept::settings_window},
        {"Compute Cost", 241, 247, 241, 247, Row::kModal, cost_rows(), Kept::cost_window},
        {"Warm-Up", 250, 190, 241, 187, Row::kModal, warm_up_rows(), Kept::warm_up_window},
        {"ViscoElasticity", 240, 290, 240, 290, Row::kModal, viscoelasticity_rows(), Kept::ve_window},
        {"ViscoElasticity", 480, 520, 480, 520, Row::kModal, viscoelasticity_experiment_rows(),
         Kept::ve_experiment_window},
        {"Path Color Key", 229, 127, 0, 0, Row::kRaised, path_colour_key_rows(), Kept::colour_key_window},
        // It opens by itself when a model with mesh errors is opened: beside the main window, so that
        // it hides nothing of the model in the 3D view.
        {"Mesh Error Key", 225, 473, 225, 473, Row::kRaised | Row::kFixed | Row::kBeside,
         mesh_error_key_rows(), Kept::mesh_error_window},
        {"Extruder Mapping", 360, 385, 360, 385, Row::kRaised, extruder_map_rows(),
         Kept::extruder_map_window},
        {"Debug Img", 255, 255, 0, 0, Row::kResizeSelf, debug_image_rows(), Kept::debug_window},
        {"Extrusion Time Map", 640, 425, 640, 425, Row::kRaised | Row::kFixed, time_map_rows(),
         Kept::time_map_window},
        // 15 pixels taller than its widgets' rectangles: the labels below the bottom sliders need them.
        {"Surface Texture Wizard", 935, 615, 690, 530, Row::kRaised | Row::kResizeSelf,
         surface_texture_rows(), Kept::texture_window},
        {"Tuning Wizard Configuration", 640, 360, 640, 360, Row::kRaised, tuning_wizard_rows(),
         Kept::tuning_window},
        {"Printer Profile Wizard", 320, 520, 320, 480, Row::kModal, printer_wizard_rows(),
         Kept::printer_wizard_window},
        {"Material Profile Wizard", 320, 355, 320, 295, Row::kModal, material_wizard_rows(),
         Kept::material_wizard_window},
        {"Style Profile Wizard", 320, 265, 320, 245, Row::kModal, style_wizard_rows(),
         Kept::style_wizard_window},
        {"Support Profile Wizard", 320, 420, 320, 380, Row::kModal, support_wizard_rows(),
         Kept::support_wizard_window},
    };
}

// Gives a built helper window the size range and modality of its row.
void apply_window_row(const HelperWindowRow& row, Fl_Double_Window& window) {
    if (row.flags & HelperWindowRow::kResizeSelf) window.resizable(&window);
    if (row.flags & HelperWindowRow::kFixed) {
        window.size_range(row.min_w, row.min_h, row.w, row.h);
    } else if (row.min_w > 0) {
        window.size_range(row.min_w, row.min_h);
    }
    if (row.flags & HelperWindowRow::kModal) {
        window.set_modal();
    } else {
        window.set_non_modal();
    }
}

}  // namespace

MainUI::MainUI() : bed_(std::make_unique<BedModel>()), bed_link_(std::make_unique<BedViewLink>(*bed_)) {
    view = bed_link_.get();
    program_folder = running_program_folder();
    connect_bed_hooks();
    build_windows();
    mark_translatable_menus();
    finish_built_widgets();
    // The sizes the windows were laid out with, for texts that fit again after a longer translation (the
    // tiles and the colour key's rows are made anew in the language of the moment).
    for (Fl_Double_Window* window : windows_)
        text_fitter().remember(window, {widgets.get(Kept::model_list), widgets.get(Kept::colour_key_pack)});

    // The 3D view draws the bed in the view area; files dropped on it open as new models.
    OpenGLbox* view_window = install_view_window(*bed_, *bed_link_);
    view_window->hooks.open_files = [this](const std::vector<std::string>& names) {
        open_dropped_files(names);
    };

    auto* tabs = widgets.as<FocusGroupTabs>(Kept::settings_tabs);
    tabs->leave_hook = apply_settings_if_idle;
    tabs->release_hook = settings_tabs_release;

    binding_ = std::make_unique<SettingsBinding>(widgets.as<Fl_Group>(Kept::settings_panel),
                                                 [this](const Fl_Widget* widget) {
                                                     const WidgetRow* row = row_of(widget);
                                                     return row ? row->binding : Binding::none;
                                                 });
}

void MainUI::connect_bed_hooks() {
    bed_->hooks.busy = [this] { return driver_running_ || exporting_gcode; };
    bed_->hooks.update_print_estimates = [this] { update_print_estimates(); };
    bed_->hooks.redraw = [this](bool) {
        if (Fl_Widget* area = widgets.get(Kept::view_3d)) area->redraw();
    };
    bed_->hooks.entry_removed = [this](ModelEntry& entry) { remove_tile(entry); };
    bed_->hooks.reload_entry = [this](const std::vector<std::string>& files, ModelEntry& entry) {
        if (ModelContainer* tile = tile_of(entry)) open_model_files(files, tile, {}, true);
    };
    bed_->hooks.extruder_map_visible = [this] { return extruder_map_window()->shown() != 0; };
    bed_->hooks.show_extruder_map = [this](bool show) {
        if (show) {
            show_extruder_map();
        } else {
            extruder_map_window()->hide();
        }
    };
}

void MainUI::build_windows() {
    WidgetBuilder builder(widgets);
    Fl_Group* const previous = Fl_Group::current();
    Fl_Double_Window* main = adopt_window(new MainWindow(kMainWidth, kMainHeight, *this));
    main_window_ = main;
    main->callback(main_window_cb, this);
    widgets.set(Kept::main_window, main);
    builder.build(main_window_rows(), main);
    builder.build(settings_panel_rows(), main);
    main->end();

    // The other windows, in this order; each is built hidden and lives until the end.
    for (const HelperWindowRow& row : helper_window_rows()) {
        // The settings window docks under the main window; the others open centred on it.
        const bool centred = row.slot != Kept::settings_window;
        Fl_Double_Window* window = new_window(row.w, row.h, row.title, centred);
        if (row.flags & HelperWindowRow::kBeside) {
            static_cast<CentredWindow*>(window)->beside = [this](int w, int h, const WindowRect& screen) {
                return place_beside_main_window(w, h, screen);
            };
        }
        if (row.flags & HelperWindowRow::kRaised) window->box(FL_UP_BOX);
        builder.build(row.rows, window);
        window->end();
        apply_window_row(row, *window);
        widgets.set(row.slot, window);
    }
    widgets.get(Kept::colour_key_window)->tooltip("key window");
    Fl_Group::current(previous);
    built_ = builder.built();
}

void MainUI::mark_translatable_menus() {
    auto* menu = widgets.as<Fl_Menu_Bar>(Kept::menu_main);
    menu->copy(main_menu_items());
    translatable_menus.insert(menu);
    for (const BuiltWidget& built : built_) {
        auto* choice = dynamic_cast<Fl_Choice*>(built.widget);
        if (!choice || !built.row->label) continue;
        for (const char* label : kTranslatedChoices) {
            if (std::strcmp(label, built.row->label) == 0) translatable_menus.insert(choice);
        }
    }
}

void MainUI::finish_built_widgets() {
    // The tuned parameter's kind rides on each item of "Parameter to Tune".
    const Fl_Menu_Item* tune_items = widgets.as<Fl_Choice>(Kept::tune_parameter_choice)->menu();
    const long kTuneCodes[] = {0, 3, 4, 1, 2, 5};
    for (int i = 0; i < 6; ++i)
        const_cast<Fl_Menu_Item&>(tune_items[i]).user_data(reinterpret_cast<void*>(kTuneCodes[i]));

    // The printer wizard offers the most common firmware, "5D - Absolute E".
    widgets.as<Fl_Choice>(Kept::printer_wizard_firmware)->value(2);

    // Choosing the same family again applies its presets again.
    widgets.get(Kept::material_wizard_family)->when(FL_WHEN_RELEASE_ALWAYS);
}

MainUI::~MainUI() {
    if (main_ui == this) main_ui = nullptr;
    // Nothing that runs later may reach this object or its widgets.
    if (toolkit_user_interface().anchor_window() == main_window_)
        toolkit_user_interface().set_anchor_window(nullptr);
    Fl::remove_timeout(settings_timer_cb);
    Fl::remove_timeout(open_waiting_drops_cb, this);
    text_fitter().forget_all();
    cancel_estimate_timer();
    // The program-wide animator keeps no tween of a widget that goes with this object.
    widget_animator().finish_tweens();
    // The tiles' thumbnails are theirs to drop; the tiles go with the main window.
    for (ModelContainer* tile : model_tiles()) {
        Fl_Image* image = tile->image();
        tile->image(nullptr);
        delete image;
    }
    // Windows own their widgets; the settings panel may sit in either of two windows.
    for (Kept window :
         {Kept::support_wizard_window, Kept::style_wizard_window, Kept::material_wizard_window,
          Kept::printer_wizard_window, Kept::tuning_window, Kept::texture_window, Kept::time_map_window,
          Kept::debug_window, Kept::extruder_map_window, Kept::mesh_error_window, Kept::colour_key_window,
          Kept::ve_experiment_window, Kept::ve_window, Kept::warm_up_window, Kept::cost_window,
          Kept::settings_window, Kept::main_window}) {
        delete widgets.get(window);
    }
}

Fl_Double_Window* MainUI::new_window(int w, int h, const char* title, bool centred) {
    return adopt_window(centred ? new CentredWindow(w, h, title, &main_window_)
                                : new Fl_Double_Window(w, h, title));
}

Fl_Double_Window* MainUI::adopt_window(Fl_Double_Window* window) {
    window->user_data(this);
    windows_.push_back(window);
    return window;
}

const WidgetRow* MainUI::row_of(const Fl_Widget* widget) const {
    for (const BuiltWidget& built : built_) {
        if (built.widget == widget) return built.row;
    }
    return nullptr;
}

Fl_Menu_Item* MainUI::menu_item(const char* path) const {
    auto* menu = widgets.as<Fl_Menu_Bar>(Kept::menu_main);
    const int index = path ? main_menu_index(path) : -1;
    if (index < 0 || index >= menu->size()) return nullptr;
    return const_cast<Fl_Menu_Item*>(menu->menu() + index);
}

Fl_Double_Window* MainUI::main_window() const {
    return widgets.as<Fl_Double_Window>(Kept::main_window);
}
Fl_Double_Window* MainUI::settings_window() const {
    return widgets.as<Fl_Double_Window>(Kept::settings_window);
}
Fl_Double_Window* MainUI::extruder_map_window() const {
    return widgets.as<Fl_Double_Window>(Kept::extruder_map_window);
}
Fl_Double_Window* MainUI::time_map_window() const {
    return widgets.as<Fl_Double_Window>(Kept::time_map_window);
}

// ---- Windows ----

void MainUI::attach_editor_buffers() {
    for (const BuiltWidget& built : built_) {
        if (auto* editor = dynamic_cast<SettingsTextEditor*>(built.widget)) editor->attach_buffer();
    }
}

void MainUI::show_windows(bool keep_hidden) {
    // Without a display nothing can be shown, and the editors must stay apart from their buffers.
    if (!toolkit_display_is_open()) keep_hidden = true;
    if (toolkit_display_is_open()) attach_editor_buffers();
    Fl_Double_Window* main = main_window();

    // The settings panel moves into its own window, which it fills; the main window keeps the room above
    // it (unless the preferences gave it a size of its own).
    Fl_Group* panel = widgets.as<Fl_Group>(Kept::settings_panel);
    Fl_Double_Window* settings = settings_window();
    if (panel->parent() != settings) {
        main->remove(panel);
        settings->add(panel);
        panel->resize(0, 0, settings->w(), settings->h());
        settings->resizable(panel);
        if (main->h() == kMainHeight) {
            Fl_Widget* upper = main->resizable();
            main->resizable(nullptr);
            main->size(main->w(), kMainShownHeight);
            main->resizable(upper);
            main->init_sizes();
        }
    }
    if (keep_hidden) {
        main->hide();
    } else {
        main->show();
    }
    main->size_range(kMainWidth, kMainMinHeight);
    toolkit_user_interface().set_anchor_window(main);
    windows_shown_ = true;
    dock_settings_window();
    widgets.get(Kept::side_label_box)->hide();
    panel->show();
    // The texts are fitted again where they now stand: the panel has moved into its own window.
    for (Fl_Double_Window* window : windows_) text_fitter().fit_window(window);
    if (!keep_hidden) {
        widgets.get(Kept::open_button)->take_focus();
        // Shown last, and shown again when already shown, the settings window ends up above the main window.
        settings->show();
    }
}

void MainUI::dock_settings_window() {
    auto* fix = widgets.as<Fl_Check_Button>(Kept::fix_settings_check);
    if (!fix->value()) return;
    Fl_Double_Window* main = main_window();
    // Under the main window, a frame's room below it (none without a window manager), so that it covers
    // none of the main window's controls. Where the screen has no room for both that way (a large main
    // window), beside or above it; where there is no such room either, over the 3D view, where it covers
    // the least of the main window's controls.
    const std::vector<WindowRect> places =
        places_around(rect_of(main), kMainWidth, kPanelHeight, frame_gaps_of(main));
    const WindowRect screen =
        toolkit_display_is_open() ? screen_of(main) : WindowRect{0, 0, 1 << 20, 1 << 20};
    const WindowRect place = place_clear_of(parts_of(main, widgets.get(Kept::view_3d)), kMainWidth,
                                            kPanelHeight, places, {}, screen);
    Fl_Double_Window* settings = settings_window();
    if (settings->x() == place.x && settings->y() == place.y && settings->w() == place.w &&
        settings->h() == place.h)
        return;
    settings->resize(place.x, place.y, place.w, place.h);
}

WindowRect MainUI::place_beside_main_window(int w, int h, const WindowRect& screen) const {
    Fl_Double_Window* main = main_window();
    const std::vector<WindowRect> around = places_around(rect_of(main), w, h, frame_gaps_of(main));
    // Right of it, left of it, then under and above it.
    const WindowRect places[] = {around[1], around[2], around[0], around[3]};
    std::vector<WindowRect> others;
    Fl_Double_Window* settings = settings_window();
    if (settings->shown() && settings->visible()) others.push_back(rect_of(settings));
    return place_clear_of(parts_of(main, widgets.get(Kept::view_3d)), w, h, places, others, screen);
}

void MainUI::show_settings_window() {
    settings_window()->show();
    dock_settings_window();
}

void MainUI::show_extruder_map() {
    extruder_map_window()->show();
}
void MainUI::show_time_map() {
    time_map_window()->show();
}

void MainUI::show_extruder_materials() {
    show_settings_window();
    auto* tabs = widgets.as<Fl_Tabs>(Kept::settings_tabs);
    tabs->value(widgets.get(Kept::ext_map_tab));
    // As a click on the tab would: the Profiles group now edits no profile kind.
    relabel_profile_tabs(selected_tab_kind_text());
    give_focus(widgets.get(Kept::ext1_material_choice));
}

// ---- Small commands ----

void MainUI::set_view_controls_active(bool active) {
    for (Kept slot : {Kept::layer_slider, Kept::path_percent_slider, Kept::z_value_choice, Kept::paths_radio,
                      Kept::path_type_selector}) {
        if (active) {
            widgets.get(slot)->activate();
        } else {
            widgets.get(slot)->deactivate();
        }
    }
}

void MainUI::set_children_active(Fl_Group* group, bool active) {
    for (int i = 0; i < group->children(); ++i) {
        if (active) {
            group->child(i)->activate();
        } else {
            group->child(i)->deactivate();
        }
    }
}

void MainUI::set_label_if_changed(Fl_Widget* widget, const char* text) {
    if (!widget || !text) return;
    if (widget->label() && std::strcmp(widget->label(), text) == 0) return;
    relabel_widget(*widget, text);
    // A shorter font that a translated text takes only narrows the new text; one it gives back is drawn anew.
    text_fitter().fit_widget(widget);
    widget->redraw_label();
}

void MainUI::set_tooltip_if_changed(Fl_Widget* widget, const char* text) {
    if (!widget || !text) return;
    const char* current = widget->tooltip();
    if (current && std::strcmp(current, text) == 0) return;
    widget->copy_tooltip(text);
}

// ---- Settings binding ----

void MainUI::profiles_to_widgets(bool refresh_status, Fl_Widget* skip) {
    {
        ToolkitLock lock;
        PrinterProfile* printer = current_of(printer_profiles, current_printer);
        StyleProfile* style = current_of(style_profiles, current_style);
        MaterialProfile* material = current_of(material_profiles, current_material);
        SupportProfile* support = current_of(support_profiles, current_support);
        const std::string printer_name = printer ? printer->display_name : std::string();

        widgets.as<Fl_Button>(Kept::link_style_check)
            ->value(style && style->linked_printers.count(printer_name));
        widgets.as<Fl_Button>(Kept::link_material_check)
            ->value(material && material->linked_printers.count(printer_name));
        widgets.as<Fl_Button>(Kept::link_support_check)
            ->value(support && support->linked_printers.count(printer_name));

        if (printer) binding_->write(*printer, skip);
        if (style) binding_->write(*style, skip);
        if (material) binding_->write(*material, skip);
        widgets.get(Kept::preload_input)->hide();
        if (support) binding_->write(*support, skip);

        show_profile_name_hints();

        const std::pair<Kept, Kept> quick[] = {{Kept::printer_quick_choice, Kept::printer_name_choice},
                                               {Kept::style_quick_choice, Kept::style_name_choice},
                                               {Kept::support_quick_choice, Kept::support_name_choice}};
        for (const auto& [quick_slot, panel_slot] : quick) {
            auto* quick_choice = widgets.as<Fl_Choice>(quick_slot);
            const int index = widgets.as<Fl_Choice>(panel_slot)->value();
            if (index >= 0 && index < quick_choice->size() - 1) {
                quick_choice->value(index);
            } else {
                quick_choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
            }
        }
    }
    if (refresh_status) update_status_texts();
}

void MainUI::show_profile_name_hints() {
    const PrinterProfile* printer = current_of(printer_profiles, current_printer);
    const MaterialProfile* material = current_of(material_profiles, current_material);
    const std::pair<Kept, std::string> hints[] = {
        {Kept::printer_hint_box, printer ? printer->display_name : std::string()},
        {Kept::material_hint_box, material ? material->display_name : std::string()},
    };
    for (const auto& [slot, name] : hints) {
        Fl_Widget* hint = widgets.get(slot);
        if (!hint->label() || name != hint->label()) hint->copy_label(name.c_str());
    }
}

bool MainUI::widgets_to_profiles() {
    auto* quality = widgets.as<Fl_Valuator>(Kept::quality_slider);
    const double quality_now = quality->value();
    bool changed = std::abs(quality_now - quality_cache_) > 0.1;
    quality_cache_ = quality_now;
    // A profile counts as changed when the read-back leaves it different. A number being typed that the
    // clamp takes back (beyond its range, in the field that keeps the focus and so is not rewritten) reads
    // as a change every time, yet changes nothing: it must not rebuild the bed once a second.
    const auto read_back = [this](auto* profile) {
        if (!profile) return false;
        const auto before = *profile;
        return binding_->read(*profile) && !(before == *profile);
    };
    {
        ToolkitLock lock;
        changed |= read_back(current_of(printer_profiles, current_printer));
        changed |= read_back(current_of(style_profiles, current_style));
        changed |= read_back(current_of(material_profiles, current_material));
        changed |= read_back(current_of(support_profiles, current_support));
    }
    profiles_to_widgets(false, Fl::focus());
    relabel_profile_tabs(selected_tab_kind_text());
    refresh_slice_settings();
    update_status_texts();
    if (view->seam_preview_countdown() > 0)
        view->set_seam_preview_countdown(view->seam_preview_countdown() - 1);
    if (const StyleProfile* style = current_of(style_profiles, current_style)) {
        view->set_seam_preview(style->seam_angle_degrees, style->seam_jitter_degrees);
    }
    if (changed) view->rebuild_bed_paths();
    return changed;
}

void MainUI::relabel_profile_tabs(const char* kind) {
    selected_tab_kind = kind ? kind : "";
    auto* group = widgets.as<Fl_Group>(Kept::profiles_group);
    const bool none = !kind || std::strcmp(kind, "Plyvander") == 0 || std::strcmp(kind, "group") == 0;
    const std::string label =
        none ? std::string(tr_label("Profile")) : std::string(tr_label(kind)) + "\n" + tr_label("Profile");
    selected_profile_kind = none ? 'X' : (kind[0] ? kind[1] : 'X');
    // The label stands outside the group: its parent draws it again, only when it changed.
    const bool relabel = !group->label() || label != group->label();
    if (relabel) {
        group->copy_label(label.c_str());
        text_fitter().fit_widget(group);
    }
    if (none) {
        group->deactivate();
    } else {
        group->activate();
    }
    if (relabel && group->parent()) group->parent()->redraw();
}

const char* MainUI::selected_tab_kind_text() const {
    Fl_Widget* shown = widgets.as<Fl_Tabs>(Kept::settings_tabs)->value();
    return shown ? static_cast<const char*>(shown->user_data()) : nullptr;
}

// ---- Timer ----

bool MainUI::return_heap_if_asked() {
    if (!heap_return_pending_ || slicing_in_progress || exporting_gcode || loading_models) return false;
    heap_return_pending_ = false;
    give_back_idle_memory();
    return true;
}

void apply_settings_if_idle() {
    if (!main_ui || slicing_in_progress || loading_models) return;
    main_ui->widgets_to_profiles();
}

namespace {
uint64_t settings_ticks = 0;
}  // namespace

uint64_t settings_timer_ticks() {
    return settings_ticks;
}

void settings_timer_cb(void* data) {
    ++settings_ticks;
    apply_settings_if_idle();
    if (main_ui) {
        main_ui->return_heap_if_asked();
        const float mib = static_cast<float>(static_cast<double>(working_set_bytes()) / (1 << 20));
        main_ui->view->set_memory_figures(mib, -1);
    }
    Fl::repeat_timeout(1.0, settings_timer_cb, data);
}
