// The window layouts as data: one row per widget (nesting depth, type, label, geometry, user data, binding
// kind, range and values, items, tooltip, callback, kept-pointer slot, style flags) and one builder that
// turns rows into toolkit widgets. The main window, the settings panel and the small windows are tables of
// such rows (app/window_tables.h), so no widget is built by hand-written code of its own.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "app/kept_widgets.h"

class Fl_Group;
class Fl_Widget;

// Toolkit widget types the tables use.
enum class WidgetType : std::uint8_t {
    group,
    tabs,           // a plain tab group
    settings_tabs,  // the settings panel's tabs with hooks (FocusGroupTabs)
    box,
    button,
    command_button,  // a button whose caption names what a press does now (CommandButton)
    check,
    radio,
    choice,
    value_input,
    value_output,
    text_input,
    output,            // single-line output
    multiline_output,  // multi-line output
    text_editor,       // editor with its own text buffer, attached when the windows are first shown
    slider,
    value_slider,
    scrollbar,
    counter,
    simple_counter,
    dial,
    line_dial,
    check_list,  // check browser
    tree,
    scroll,
    pack,
    spinner,
    menu_bar,
    view_area,  // where the 3D view goes: an empty framed area until the view draws there
};

// How a settings widget moves its value to and from its profile field (see app/settings_binding.h).
enum class Binding : std::uint8_t {
    none,
    F,  // valuator <-> float
    I,  // valuator <-> int, truncated toward zero
    X,  // choice index <-> int
    N,  // choice item text <-> material name
    B,  // check button <-> 0/1
    T,  // input text <-> text
    H,  // input text <-> hex-kept text
    E,  // editor text <-> hex-kept text
    D,  // editor text <-> plain text
    P,  // input "50%" <-> -50 (percent of the extrusion width)
    S,  // input "5/" <-> -5 (seconds per millimetre)
    K,  // button colour <-> colour
};

// Style and state flags of a row.
enum WidgetFlag : std::uint32_t {
    kHidden = 1u << 0,
    kInactive = 1u << 1,
    kOn = 1u << 2,  // check and radio buttons start on
    kBold = 1u << 3,
    kNoLabel = 1u << 4,       // the label is kept (for translation) but not drawn
    kLabelTopLeft = 1u << 5,  // label above, left-aligned
    kLabelRight = 1u << 6,
    kLabelTop = 1u << 7,
    kRaisedBox = 1u << 8,
    kWhenRelease = 1u << 9,   // the callback runs on release
    kWhenChanged = 1u << 10,  // the callback runs while dragging and on release
    kHorizontal = 1u << 11,
    kNiceSlider = 1u << 12,
    kCourier = 1u << 13,
    kWrap = 1u << 14,
    kFrameBox = 1u << 15,
    kBorderBox = 1u << 16,
    kBlueLabel = 1u << 17,        // label colour 4 (the settings tabs)
    kAlwaysVertical = 1u << 18,   // scroll: vertical bar always shown
    kRoundBox = 1u << 19,         // round raised box (the seam angle dial)
    kMultipleSelect = 1u << 20,   // tree: several items may be selected
    kLabelInsideLeft = 1u << 21,  // box label inside, left-aligned
    kWhiteLabel = 1u << 22,
    kRedText = 1u << 23,           // input text in red
    kLabelLeftTop = 1u << 24,      // label to the left, top-aligned
    kResizable = 1u << 25,         // the resizable child of its group
    kLabelRightBottom = 1u << 26,  // label to the right, level with the widget's bottom
    kLabelTopRight = 1u << 27,     // label above, right-aligned
    kLabelLeft = 1u << 28,         // label to the left, centred on the widget
    kLabelBottom = 1u << 29,       // label below, centred
    kLabelInsideRight = 1u << 30,  // box label inside, right-aligned
    kLabelInsideTop = 1u << 31,    // box label inside, at the top, centred
};

constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

struct WidgetRow {
    int depth =
        0;  // 0: a child of the group the table is built into; n + 1: a child of the last depth-n group
    WidgetType type = WidgetType::box;
    const char* label = nullptr;
    short x = 0, y = 0, w = 0, h = 0;
    const char* data = nullptr;  // user data text: settings tag, "group", tab kind, ...
    Binding binding = Binding::none;
    float minimum = kUnset, maximum = kUnset, step = kUnset, value = kUnset;
    const char* items = nullptr;  // choice items, separated by "|"
    const char* tooltip = nullptr;
    Fl_Callback* callback = nullptr;
    Kept kept = Kept::none;
    std::uint32_t flags = 0;
    std::uint8_t label_size = 0;  // 0: the normal size 14
    std::uint8_t text_size = 0;   // inputs and choices; 0: the toolkit's own
    Fl_Color colour = 0;          // 0: the toolkit's own
    Fl_Color label_colour = 0;    // 0: the toolkit's own
    int shortcut = 0;
    short angle1 = 0, angle2 = 0;  // dials: the needle's angles at the minimum and maximum (0, 0: default)

    // Chained setters, so that a table row reads as one line.
    constexpr WidgetRow& tag(const char* text, Binding kind = Binding::none) {
        data = text;
        binding = kind;
        return *this;
    }
    constexpr WidgetRow& range(float lo, float hi) {
        minimum = lo;
        maximum = hi;
        return *this;
    }
    constexpr WidgetRow& min(float lo) {
        minimum = lo;
        return *this;
    }
    constexpr WidgetRow& step_by(float s) {
        step = s;
        return *this;
    }
    constexpr WidgetRow& init(float v) {
        value = v;
        return *this;
    }
    constexpr WidgetRow& choices(const char* list) {
        items = list;
        return *this;
    }
    constexpr WidgetRow& tip(const char* text) {
        tooltip = text;
        return *this;
    }
    constexpr WidgetRow& on(Fl_Callback* cb) {
        callback = cb;
        return *this;
    }
    constexpr WidgetRow& keep(Kept slot) {
        kept = slot;
        return *this;
    }
    constexpr WidgetRow& with(std::uint32_t more_flags) {
        flags |= more_flags;
        return *this;
    }
    constexpr WidgetRow& size(std::uint8_t label_points, std::uint8_t text_points = 0) {
        label_size = label_points;
        text_size = text_points;
        return *this;
    }
    constexpr WidgetRow& colours(Fl_Color fill, Fl_Color text = 0) {
        colour = fill;
        label_colour = text;
        return *this;
    }
    constexpr WidgetRow& key(int shortcut_key) {
        shortcut = shortcut_key;
        return *this;
    }
    constexpr WidgetRow& angles(short from, short to) {
        angle1 = from;
        angle2 = to;
        return *this;
    }
};

// A row: depth, type, label and geometry; the rest through the chained setters.
constexpr WidgetRow widget(int depth, WidgetType type, const char* label, short x, short y, short w,
                           short h) {
    WidgetRow row;
    row.depth = depth;
    row.type = type;
    row.label = label;
    row.x = x;
    row.y = y;
    row.w = w;
    row.h = h;
    return row;
}

// What the builder made: every widget with its row, in build order.
struct BuiltWidget {
    Fl_Widget* widget;
    const WidgetRow* row;
};

class WidgetBuilder {
  public:
    // `kept` receives the pointer of every row with a kept slot.
    explicit WidgetBuilder(KeptWidgets& kept) : kept_(kept) {}

    // Builds the rows as children of `parent` (which must be the current group; it stays current after).
    void build(std::span<const WidgetRow> rows, Fl_Group* parent);

    const std::vector<BuiltWidget>& built() const { return built_; }

  private:
    Fl_Widget* make(const WidgetRow& row);

    KeptWidgets& kept_;
    std::vector<BuiltWidget> built_;
};
