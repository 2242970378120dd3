/*
 * Builds widgets from a flat table of WidgetRow entries. build walks the rows in order and uses
 * each row's depth to pick the owning group from a stack of open containers. It makes each widget
 * through make (make_valuator for numeric types), styles it from the row's flags and fields, and
 * records it in kept_ and built_. Parenting comes from Fl_Group::current, so build sets that
 * before each construction and restores the given parent at the end. Numeric row fields hold NaN
 * when unset, and the toolkit's default is then kept.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/command_button.h"
#include "app/dialog_text.h"
#include "app/focus_group_tabs.h"
#include "app/number_input.h"
#include "app/settings_text_editor.h"
#include "app/view_placeholder.h"
#include "app/widget_table.h"

namespace {

// NaN marks a field the row does not give, so a row can still set 0 on purpose.
bool is_set(float value) {
    return !std::isnan(value);
}
bool has(const WidgetRow& row, std::uint32_t flag) {
    return (row.flags & flag) != 0;
}

// Adds the "|"-separated items; an item starting with "~" is added hidden.
void add_items(Fl_Menu_& menu, const char* items) {
    // A null list adds nothing. The loop adds a piece before it looks for a bar, so an empty
    // string still adds one item.
    if (!items) return;
    std::string_view rest(items);
    while (true) {
        // Example: "A|~B|C" adds A, a hidden B and C; the last piece has no bar, so find gives
        // npos and substr takes the rest.
        const size_t bar = rest.find('|');
        std::string_view item = rest.substr(0, bar);
        int flags = 0;
        if (!item.empty() && item.front() == '~') {
            item.remove_prefix(1);
            flags = FL_MENU_INVISIBLE;
        }
        menu.add(literal_menu_item_text(item).c_str(), 0, nullptr, nullptr, flags);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

// A table's step as the decimal it was written as: a step kept as a float (0.1f is 0.100000001490116)
// would make the toolkit show and round values to eleven decimals.
double decimal_step(float step) {
    // Example: 0.1f widens to 0.100000001490116, times 1e6 is 100000.0015, which rounds to 100000
    // and divides back to 0.1. A step finer than 1e-6 becomes 0.
    return std::round(static_cast<double>(step) * 1e6) / 1e6;
}

// Each of the four fields is applied only when the row sets it.
void set_valuator(Fl_Valuator& valuator, const WidgetRow& row) {
    if (is_set(row.minimum)) valuator.minimum(row.minimum);
    if (is_set(row.maximum)) valuator.maximum(row.maximum);
    if (is_set(row.step)) valuator.step(decimal_step(row.step));
    if (is_set(row.value)) valuator.value(row.value);
}

Fl_Widget* make_slider(const WidgetRow& row) {
    Fl_Slider* slider = row.type == WidgetType::value_slider
                            ? new Fl_Value_Slider(row.x, row.y, row.w, row.h, row.label)
                            : new Fl_Slider(row.x, row.y, row.w, row.h, row.label);
    // Four slider types come from two flags; without kHorizontal the slider is vertical.
    const bool nice = has(row, kNiceSlider);
    if (has(row, kHorizontal)) {
        slider->type(nice ? FL_HOR_NICE_SLIDER : FL_HOR_SLIDER);
    } else {
        slider->type(nice ? FL_VERT_NICE_SLIDER : FL_VERT_SLIDER);
    }
    set_valuator(*slider, row);
    return slider;
}

// The widgets that hold a number: each takes the row's range, step and value.
Fl_Widget* make_valuator(const WidgetRow& row) {
    const int x = row.x, y = row.y, w = row.w, h = row.h;
    const char* l = row.label;
    switch (row.type) {
        case WidgetType::value_input: {
            // value_input rows become NumberInput and take range, step and value the same way as
            // the other valuators.
            auto* input = new NumberInput(x, y, w, h, l);
            set_valuator(*input, row);
            return input;
        }
        case WidgetType::value_output: {
            auto* output = new Fl_Value_Output(x, y, w, h, l);
            set_valuator(*output, row);
            return output;
        }
        case WidgetType::slider:
        case WidgetType::value_slider:
            return make_slider(row);
        case WidgetType::scrollbar: {
            auto* bar = new Fl_Scrollbar(x, y, w, h, l);
            if (has(row, kHorizontal)) bar->type(FL_HORIZONTAL);
            set_valuator(*bar, row);
            // An arrow click, an arrow key or a wheel notch moves the bar by its line size, which the
            // toolkit sets to 16 whatever the range: here it is one step of the bar's own range.
            bar->linesize(std::max(1, static_cast<int>(std::lround(bar->step()))));
            return bar;
        }
        case WidgetType::counter:
        case WidgetType::simple_counter: {
            auto* counter = new Fl_Counter(x, y, w, h, l);
            if (row.type == WidgetType::simple_counter) counter->type(FL_SIMPLE_COUNTER);
            set_valuator(*counter, row);
            return counter;
        }
        case WidgetType::dial:
        case WidgetType::line_dial: {
            auto* dial = new Fl_Dial(x, y, w, h, l);
            if (row.type == WidgetType::line_dial) dial->type(FL_LINE_DIAL);
            // Angles of 0 and 0 mean the row gave none, so the toolkit's default sweep stays.
            if (row.angle1 != 0 || row.angle2 != 0) dial->angles(row.angle1, row.angle2);
            set_valuator(*dial, row);
            return dial;
        }
        case WidgetType::spinner: {
            // Fl_Spinner is a group rather than an Fl_Valuator, so set_valuator cannot take it;
            // its fields are set one by one under the same NaN rule.
            auto* spinner = new Fl_Spinner(x, y, w, h, l);
            if (is_set(row.minimum)) spinner->minimum(row.minimum);
            if (is_set(row.maximum)) spinner->maximum(row.maximum);
            if (is_set(row.step)) spinner->step(decimal_step(row.step));
            if (is_set(row.value)) spinner->value(row.value);
            return spinner;
        }
        default:
            break;
    }
    // Only numeric types reach here from make; any other type would get a plain box with the row's
    // geometry and label.
    return new Fl_Box(x, y, w, h, l);
}

}  // namespace

// Creates the widget for one row without choosing its parent: the toolkit puts it into whichever
// group is current, which build sets. The final box covers a type value outside the listed cases.
Fl_Widget* WidgetBuilder::make(const WidgetRow& row) {
    const int x = row.x, y = row.y, w = row.w, h = row.h;
    const char* l = row.label;
    switch (row.type) {
        case WidgetType::group:
            return new Fl_Group(x, y, w, h, l);
        case WidgetType::tabs:
            return new Fl_Tabs(x, y, w, h, l);
        case WidgetType::settings_tabs:
            return new FocusGroupTabs(x, y, w, h, l);
        case WidgetType::box:
            return new Fl_Box(x, y, w, h, l);
        case WidgetType::button:
            return new Fl_Button(x, y, w, h, l);
        case WidgetType::command_button:
            return new CommandButton(x, y, w, h, l);
        case WidgetType::check:
            return new Fl_Check_Button(x, y, w, h, l);
        case WidgetType::radio:
            return new Fl_Radio_Round_Button(x, y, w, h, l);
        case WidgetType::choice: {
            auto* choice = new Fl_Choice(x, y, w, h, l);
            add_items(*choice, row.items);
            // With items, the choice starts on the first one; without items, none is selected.
            if (row.items) choice->value(0);
            return choice;
        }
        case WidgetType::value_input:
        case WidgetType::value_output:
        case WidgetType::slider:
        case WidgetType::value_slider:
        case WidgetType::scrollbar:
        case WidgetType::counter:
        case WidgetType::simple_counter:
        case WidgetType::dial:
        case WidgetType::line_dial:
        case WidgetType::spinner:
            return make_valuator(row);
        case WidgetType::text_input:
            // Text inputs bound to P or S become MarkedNumberInput; all others are plain Fl_Input.
            if (row.binding == Binding::P || row.binding == Binding::S)
                return new MarkedNumberInput(x, y, w, h, l);
            return new Fl_Input(x, y, w, h, l);
        case WidgetType::output:
            return new Fl_Output(x, y, w, h, l);
        case WidgetType::multiline_output:
            return new Fl_Multiline_Output(x, y, w, h, l);
        case WidgetType::text_editor:
            return new SettingsTextEditor(x, y, w, h, l);
        case WidgetType::check_list:
            return new Fl_Check_Browser(x, y, w, h, l);
        case WidgetType::tree: {
            auto* tree = new Fl_Tree(x, y, w, h, l);
            // The root item is hidden, so the top-level items appear as the first level.
            tree->showroot(0);
            if (has(row, kMultipleSelect)) tree->selectmode(FL_TREE_SELECT_MULTI);
            return tree;
        }
        case WidgetType::scroll: {
            auto* scroll = new Fl_Scroll(x, y, w, h, l);
            if (has(row, kAlwaysVertical)) scroll->type(Fl_Scroll::VERTICAL_ALWAYS);
            return scroll;
        }
        case WidgetType::pack:
            return new Fl_Pack(x, y, w, h, l);
        case WidgetType::menu_bar:
            return new Fl_Menu_Bar(x, y, w, h, l);
        case WidgetType::view_area: {
            // MainUI::install_view_window later swaps this placeholder for the OpenGL view,
            // keeping its place, size and resizable role; until then it draws as a sunken dark
            // box.
            auto* area = new ViewPlaceholder(x, y, w, h, l);
            area->box(FL_DOWN_BOX);
            area->color(FL_DARK3);
            return area;
        }
    }
    return new Fl_Box(x, y, w, h, l);
}

namespace {

// Only these types open a level on build's group stack; a deeper row that follows any other type
// joins the last open container.
bool is_container(WidgetType type) {
    return type == WidgetType::group || type == WidgetType::tabs || type == WidgetType::settings_tabs ||
           type == WidgetType::scroll || type == WidgetType::pack;
}

void style(Fl_Widget& widget, const WidgetRow& row) {
    // The row's data becomes the user data and also the callback argument; const is cast away only
    // to fit the toolkit's void* slot.
    if (row.data) widget.user_data(const_cast<char*>(row.data));
    if (row.tooltip) widget.tooltip(row.tooltip);
    if (row.callback) widget.callback(row.callback, const_cast<char*>(row.data));
    // A label size of 0 means none was given, and 14 is used.
    widget.labelsize(row.label_size ? row.label_size : 14);
    if (has(row, kBold)) widget.labelfont(FL_HELVETICA_BOLD);
    if (has(row, kCourier)) widget.labelfont(FL_COURIER);
    if (has(row, kNoLabel)) widget.labeltype(FL_NO_LABEL);
    if (row.colour) widget.color(row.colour);
    if (row.label_colour) widget.labelcolor(row.label_colour);
    if (has(row, kBlueLabel)) widget.labelcolor(FL_BLUE);
    if (has(row, kWhiteLabel)) widget.labelcolor(FL_WHITE);
    if (has(row, kRaisedBox)) widget.box(FL_UP_BOX);
    if (has(row, kRoundBox)) widget.box(FL_ROUND_UP_BOX);
    if (has(row, kFrameBox)) widget.box(FL_FRAME_BOX);
    if (has(row, kBorderBox)) widget.box(FL_BORDER_BOX);
    // Starting from the widget's current alignment, each later flag overrides an earlier one, so
    // with both kLabelTop and kLabelLeft the label goes left; kWrap is added on top of whichever
    // one wins.
    Fl_Align align = widget.align();
    if (has(row, kLabelTopLeft)) align = FL_ALIGN_TOP_LEFT;
    if (has(row, kLabelRight)) align = FL_ALIGN_RIGHT;
    if (has(row, kLabelTop)) align = FL_ALIGN_TOP;
    if (has(row, kLabelLeftTop)) align = FL_ALIGN_LEFT_TOP;
    if (has(row, kLabelRightBottom)) align = FL_ALIGN_RIGHT_BOTTOM;
    if (has(row, kLabelTopRight)) align = FL_ALIGN_TOP_RIGHT;
    if (has(row, kLabelLeft)) align = FL_ALIGN_LEFT;
    if (has(row, kLabelBottom)) align = FL_ALIGN_BOTTOM;
    if (has(row, kLabelInsideRight)) align = FL_ALIGN_INSIDE | FL_ALIGN_RIGHT;
    if (has(row, kLabelInsideTop)) align = FL_ALIGN_INSIDE | FL_ALIGN_TOP;
    if (has(row, kLabelInsideLeft)) align = FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP;
    if (has(row, kWrap)) align |= FL_ALIGN_WRAP;
    widget.align(align);
    if (has(row, kWhenRelease)) widget.when(FL_WHEN_RELEASE);
    // kWhenChanged keeps release as well, so the callback runs while the value changes and on
    // release; it overrides kWhenRelease when both flags are set.
    if (has(row, kWhenChanged)) widget.when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
    if (row.shortcut) {
        // Only buttons take a shortcut; any other widget ignores the row's shortcut.
        if (auto* button = dynamic_cast<Fl_Button*>(&widget)) button->shortcut(row.shortcut);
    }
    // kOn starts a button in its pressed state, for example a check, radio or toggle.
    if (auto* button = dynamic_cast<Fl_Button*>(&widget); button && has(row, kOn)) button->value(1);
    if (auto* input = dynamic_cast<Fl_Input_*>(&widget)) {
        if (row.text_size) input->textsize(row.text_size);
        if (has(row, kCourier)) input->textfont(FL_COURIER);
        if (has(row, kRedText)) input->textcolor(FL_RED);
        // For inputs, kCourier and kWrap act on the typed text as well as on the label.
        if (has(row, kWrap)) input->wrap(1);
    }
    if (auto* choice = dynamic_cast<Fl_Choice*>(&widget); choice && row.text_size)
        choice->textsize(row.text_size);
    if (has(row, kInactive)) widget.deactivate();
    if (has(row, kHidden)) widget.hide();
}

}  // namespace

// Rows come in depth-first order, and a row of depth d goes into the container opened by the
// nearest earlier container row of depth d-1; depth 0 goes to parent. Example: group(0),
// button(1), box(0): the group makes the stack [parent, group], the button goes into the group,
// and the box cuts the stack back to [parent].
void WidgetBuilder::build(std::span<const WidgetRow> rows, Fl_Group* parent) {
    std::vector<Fl_Group*> groups{parent};
    for (const WidgetRow& row : rows) {
        const size_t depth = static_cast<size_t>(row.depth);
        while (groups.size() > depth + 1) groups.pop_back();
        Fl_Group* owner = groups.back();
        // Fl_Group constructors make the new group current, so current is set again for every row,
        // not just once.
        Fl_Group::current(owner);
        Fl_Widget* widget = make(row);
        style(*widget, row);
        if (has(row, kResizable)) owner->resizable(widget);
        if (is_container(row.type)) {
            groups.push_back(widget->as_group());
        }
        // A row naming a Kept slot can later be looked up by that slot. built_ keeps pointers into
        // rows, so the row table must stay alive while built_ is read.
        if (row.kept != Kept::none) kept_.set(row.kept, widget);
        built_.push_back({widget, &row});
    }
    // Once the rows run out, the given parent is current again, so widgets made afterwards go into
    // it instead of the last container.
    Fl_Group::current(parent);
}
