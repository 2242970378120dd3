/*
 * Shows one model entry as a tile of five controls, builds them anew on each setup, and passes
 * every edit to the entry rather than keeping values itself. Each change, whether from a control,
 * the menu or a caller, ends in after_apply: the tile shows what the entry settled on, and the
 * owner refreshes the slice settings, arranges the bed and restarts the estimate. Making the
 * thumbnail and fitting the labels are only flagged, then done in the next draw. A right click
 * builds the model menu on the spot and routes the chosen code through run_menu_code.
 */
#include "app/model_container.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "app/label_fit.h"
#include "app/main_ui.h"
#include "app/number_input.h"
#include "geometry/model_geometry.h"
#include "platform/user_interface.h"
#include "translation/translation_catalogue.h"
#include "view/bed_model.h"
#include "view/thumbnail_image.h"

namespace {

// The print estimate follows a tile change after this delay (a quarter of the settings inputs' second).
constexpr double kTileEstimateDelay_s = 0.25;

// The Height input shows the height to a hundredth of a millimetre, without trailing zeros, so that the
// float noise of a scaled mesh ("30.0005") does not show.
class HeightInput : public NumberInput {
  public:
    using NumberInput::NumberInput;
    // Prints two decimals, then strips trailing zeros and a bare point: 30.0005 gives "30.00",
    // then "30". 12.5 gives "12.5". A tiny negative that rounds to "-0.00" ends as "-0" and is
    // shown as "0". Infinity and NaN go through %g instead.
    int format(char* buffer) override {
        const double v = value();
        if (!std::isfinite(v)) return std::snprintf(buffer, 128, "%g", v);
        int n = std::snprintf(buffer, 128, "%.2f", v);
        while (n > 0 && buffer[n - 1] == '0') buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '.') buffer[--n] = '\0';
        if (std::strcmp(buffer, "-0") == 0) n = std::snprintf(buffer, 128, "0");
        return n;
    }
};

// The user data is the tile that registered the callback in make_controls.
void apply_cb(Fl_Widget*, void* tile) {
    static_cast<ModelContainer*>(tile)->apply_widgets();
}
void delete_cb(Fl_Widget*, void* tile) {
    static_cast<ModelContainer*>(tile)->request_delete();
}

}  // namespace

// end() closes the group at once; its children are added later in make_controls. copy_label keeps
// a copy, so the caller's string need not outlive the tile.
ModelContainer::ModelContainer(int x, int y, int w, int h, const char* label, MainUI* owner,
                               ModelEntry& entry)
    : Fl_Group(x, y, w, h), owner_(owner), entry_(entry) {
    copy_label(label);
    end();
}

void ModelContainer::make_controls() {
    // A repeated setup first removes and deletes the old controls, so a tile never holds two sets.
    for (Fl_Widget* control :
         {static_cast<Fl_Widget*>(count_), static_cast<Fl_Widget*>(height_), static_cast<Fl_Widget*>(angle_),
          static_cast<Fl_Widget*>(delete_), static_cast<Fl_Widget*>(lock_)}) {
        if (!control) continue;
        remove(control);
        delete control;
    }
    // The group that was current is restored afterwards, so widgets the caller creates next are
    // not added into this tile.
    Fl_Group* const previous = Fl_Group::current();
    begin();
    // Controls sit against the tile's right edge. With W = 200, Count and Height span x + 120 to x
    // + 177, and the delete button starts at x + 172.
    const int X = x(), Y = y(), W = w();
    count_ = new Fl_Counter(X + W - 80, Y + 22, 57, 20);
    count_->type(FL_SIMPLE_COUNTER);
    count_->step(1);
    count_->align(FL_ALIGN_TOP_LEFT);
    // Count and Height apply on release, so stepping or typing does not re-arrange the bed at each
    // change.
    count_->when(FL_WHEN_RELEASE);
    count_->callback(apply_cb, this);

    height_ = new HeightInput(X + W - 80, Y + 59, 57, 20);
    height_->align(FL_ALIGN_TOP_LEFT);
    height_->when(FL_WHEN_RELEASE);
    height_->callback(apply_cb, this);

    angle_ = new NumberSpinner(X + W - 80, Y + 85, 42, 20, "\xC2\xBA");
    angle_->type(FL_INT_INPUT);
    // Steps of 15 degrees within -360..720.
    angle_->range(-360, 720);
    angle_->step(15);
    angle_->align(FL_ALIGN_RIGHT);
    angle_->callback(apply_cb, this);

    delete_ = new Fl_Button(X + W - 28, Y + 4, 12, 16, "X");
    delete_->box(FL_UP_BOX);
    delete_->labelsize(12);
    delete_->callback(delete_cb, this);

    // The lock and its two-line label in the tile's top-left corner, above the thumbnail (which the tile
    // draws bottom-aligned, below this row).
    lock_ = new Fl_Check_Button(X + 3, Y + 3, 50, kLockRowHeight - 2, "Lock\nPaths");
    lock_->labelsize(12);
    lock_->value(0);
    lock_->callback(apply_cb, this);
    end();
    Fl_Group::current(previous);

    for (Fl_Widget* control :
         {static_cast<Fl_Widget*>(count_), static_cast<Fl_Widget*>(height_), static_cast<Fl_Widget*>(angle_),
          static_cast<Fl_Widget*>(delete_), static_cast<Fl_Widget*>(lock_)}) {
        // The controls take the tile's background colour.
        control->color(color());
    }
    // New controls start with the lock unchecked, so the entry's flag is cleared to match.
    entry_.paths_locked = false;
    translate_labels();
}

void ModelContainer::translate_labels() {
    // Before setup there are no controls to label.
    if (!count_) return;
    // Copies: a translation lives only until the next catalogue load. A long one gets a smaller font.
    count_->copy_label(tr_label("Count"));
    count_->labelsize(FL_NORMAL_SIZE);
    labels_fit_requested_ = true;
    height_label_ = entry_.controls_shown.height_label;
    show_height_label();
    count_->copy_tooltip(tr(kCountTip));
    height_->copy_tooltip(tr(kHeightTip));
    angle_->copy_tooltip(tr(kAngleTip));
    delete_->copy_tooltip(tr(kDeleteTip));
    lock_->copy_tooltip(tr(kLockTip));
}

void ModelContainer::show_height_label() {
    // The entry writes the label in English ("Height" or "Height 50%"); the word is shown in the language.
    std::string label = height_label_;
    // Only the leading word is translated; a suffix such as " 50%" is kept.
    if (label.starts_with("Height")) label.replace(0, 6, tr_label("Height"));
    height_->copy_label(label.c_str());
    height_->labelsize(FL_NORMAL_SIZE);
    labels_fit_requested_ = true;
    redraw();
}

float ModelContainer::setup(const std::vector<std::string>& files, uint32_t copies, float height_mm,
                            const std::vector<float>& triangles, bool show_progress) {
    make_controls();
    const float result = entry_.setup(files, copies, height_mm, triangles, show_progress);
    show_controls(entry_.controls_shown);
    update_tooltip();
    return result;
}

void ModelContainer::show_controls(const EntryControls& controls) {
    if (!count_) return;
    count_->value(controls.count);
    height_->value(controls.height_mm);
    angle_->value(controls.angle_degrees);
    lock_->value(controls.lock ? 1 : 0);
    // The lock stays usable even for a placement fixed from the command line.
    lock_->activate();
    // A placement fixed from the command line: the copies, the size and the turn stay as given.
    for (Fl_Widget* control : {static_cast<Fl_Widget*>(count_), static_cast<Fl_Widget*>(height_),
                               static_cast<Fl_Widget*>(angle_)}) {
        if (controls.fixed) {
            control->deactivate();
        } else {
            control->activate();
        }
    }
    height_label_ = controls.height_label;
    show_height_label();
    redraw();
}

void ModelContainer::update_tooltip() {
    // The text is kept in a member because FLTK's tooltip() stores the pointer without copying it.
    tooltip_ = entry_.tooltip_text();
    tooltip(tooltip_.c_str());
    if (!count_) return;
    // These values override the ones show_controls set from the control record, so the counter and
    // input show the entry's own count and height.
    count_->value(entry_.copy_count);
    height_->value(entry_.height);
}

void ModelContainer::after_apply() {
    show_controls(entry_.controls_shown);
    update_tooltip();
    if (!owner_) return;
    owner_->refresh_slice_settings();
    owner_->view->request_arrange(false, -1000);
    owner_->restart_estimate_timer(kTileEstimateDelay_s);
}

void ModelContainer::apply_widgets() {
    if (!count_) return;
    // Starting from the shown record keeps fields the tile does not edit, such as fixed and
    // height_label.
    EntryControls controls = entry_.controls_shown;
    controls.count = count_->value();
    controls.height_mm = static_cast<float>(height_->value());
    controls.angle_degrees = angle_->value();
    controls.lock = lock_->value() != 0;
    entry_.apply_controls(controls);
    after_apply();
}

void ModelContainer::request_delete() {
    entry_.request_delete();
    after_apply();
}

void ModelContainer::request_reload() {
    entry_.request_reload();
    after_apply();
}

void ModelContainer::set_height(float height_mm) {
    // Zero, negative and NaN heights are all rejected here.
    if (!(height_mm > 0)) return;
    entry_.set_height(height_mm);
    after_apply();
}

void ModelContainer::set_fixed_placement(float x_mm, float y_mm, int angle_degrees) {
    entry_.set_fixed_placement(x_mm, y_mm, angle_degrees);
    after_apply();
}

void ModelContainer::request_thumbnail() {
    // The tile stops pointing at the old picture before it is deleted. The new one comes in draw.
    Fl_Image* old = image();
    image(nullptr);
    delete old;
    thumbnail_requested_ = entry_.has_mesh();
    // The turn is taken now, so the picture shows the rotation from the time of the request.
    thumbnail_turn_ = static_cast<float>(entry_.geometry.rotation);
    redraw();
}

void ModelContainer::draw() {
    if (thumbnail_requested_) {
        // The flag is cleared first; a tile whose entry has lost its mesh is left without a
        // picture.
        thumbnail_requested_ = false;
        if (entry_.has_mesh()) image(make_model_thumbnail(entry_.geometry, thumbnail_turn_));
    }
    // The fitter measures the labels as they stand at draw time, after the list has placed its
    // tiles.
    if (labels_fit_requested_ && count_) {
        labels_fit_requested_ = false;
        text_fitter().fit_widget(count_);
        text_fitter().fit_widget(height_);
    }
    Fl_Group::draw();
}

ModelMenuOutcome ModelContainer::run_menu_code(int code) {
    // Without an owner the action gets no mesh-rebuild flag.
    const ModelMenuOutcome outcome =
        run_model_menu_action(entry_, code, owner_ ? owner_->view->rebuilding_meshes_flag() : nullptr);
    // A transform turns or reshapes the mesh: the tile's picture shows the new one.
    if (outcome.edit.changed && owner_) owner_->set_tile_thumbnail(*this);
    // Only applied outcomes re-show the controls and touch the settings, bed and estimate.
    if (outcome.applied) after_apply();
    if (outcome.show_extruder_map && owner_) owner_->show_extruder_map();
    if (outcome.export_slice_debug && owner_) export_slice_debug();
    return outcome;
}

void ModelContainer::export_slice_debug() {
    if (owner_) owner_->export_slice_debug_files(*this);
}

int ModelContainer::handle(int event) {
    // Every event except a push goes to the group unchanged.
    if (event != FL_PUSH) return Fl_Group::handle(event);
    if (owner_) {
        const std::vector<ModelContainer*> tiles = owner_->model_tiles();
        const auto found = std::find(tiles.begin(), tiles.end(), this);
        // The tile's position in the owner's list is its model's index for the view.
        if (found != tiles.end()) owner_->view->select_model(static_cast<int>(found - tiles.begin()));
    }
    bool reload = false;
    if (Fl::event_button() == FL_RIGHT_MOUSE) {
        // The menu is made anew for every click, with the texts in the current language.
        const auto& items = model_menu_items();
        // Empty items close the transform submenu (where the items after it leave it) and end the menu.
        std::array<Fl_Menu_Item, std::tuple_size_v<std::decay_t<decltype(items)>> + 2> menu{};
        size_t at = 0;
        bool in_submenu = false;
        for (const ModelMenuItem& item : items) {
            if (in_submenu && !item.in_submenu) ++at;
            in_submenu = item.in_submenu;
            Fl_Menu_Item& m = menu[at++];
            m.text = tr_label(item.text);
            // The action code rides in user_data as an integer and is read back after popup.
            m.user_data_ = reinterpret_cast<void*>(static_cast<intptr_t>(item.code));
            m.flags = item.opens_submenu ? FL_SUBMENU : 0;
        }
        const Fl_Menu_Item* chosen = menu[0].popup(Fl::event_x(), Fl::event_y());
        // Picking a submenu's own title runs nothing.
        if (chosen && !(chosen->flags & FL_SUBMENU)) {
            const int code = static_cast<int>(reinterpret_cast<intptr_t>(chosen->user_data()));
            reload = run_menu_code(code).reload;
        }
    }
    // Any push is reported as used. A reload runs only after the group has handled the push.
    const int result = Fl_Group::handle(event) | 1;
    if (reload) request_reload();
    return result;
}
