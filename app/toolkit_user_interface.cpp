#include "app/toolkit_user_interface.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "app/dialog_text.h"
#include "app/window_placement.h"
#include "profiles/text_helpers.h"

namespace {

constexpr int kMargin = 10;
constexpr int kIconSize = 50;
constexpr int kButtonHeight = 25;
constexpr int kMinButtonWidth = 90;
constexpr int kMinTextWidth = 260;
constexpr int kMaxTextWidth = 900;
constexpr int kInputHeight = 25;

// What a dialog's buttons and close requests write before the dialog hides.
struct DialogAnswer {
    int answer = -1;
    int cancel_answer = -1;
};

void answer_button_cb(Fl_Widget* button, void* index) {
    auto* answer = static_cast<DialogAnswer*>(button->window()->user_data());
    answer->answer = static_cast<int>(reinterpret_cast<std::intptr_t>(index));
    button->window()->hide();
}

// Escape and the window's close button give the cancelling answer.
void dialog_close_cb(Fl_Widget* window, void* data) {
    auto* answer = static_cast<DialogAnswer*>(data);
    answer->answer = answer->cancel_answer;
    window->hide();
}

// Centres a dialog window on `anchor` while that is shown, else on the screen, keeping it on the screen.
void centre_dialog(Fl_Window* window, Fl_Window* anchor) {
    WindowRect over{0, 0, Fl::w(), Fl::h()};
    if (anchor && anchor->shown() && anchor->visible())
        over = {anchor->x(), anchor->y(), anchor->w(), anchor->h()};
    WindowRect screen;
    Fl::screen_work_area(screen.x, screen.y, screen.w, screen.h, over.x + over.w / 2, over.y + over.h / 2);
    const WindowRect place = centred_on(over, window->w(), window->h(), screen);
    window->position(place.x, place.y);
}

// The built window of a message, choice or text dialog, centred on the anchor window.
struct DialogWindow {
    std::unique_ptr<Fl_Double_Window> window;
    std::string title;
    std::string text;
    std::vector<std::string> button_labels;
};

const char* icon_text(DialogView::Kind kind, MessageKind message_kind) {
    if (kind != DialogView::Kind::message) return "?";
    return message_kind == MessageKind::alert ? "!" : "i";
}

// Builds a dialog: icon, text, an optional input line and the answer buttons right-aligned in list order.
void build_dialog(DialogWindow& dialog, DialogView& view, DialogAnswer& answer, const std::string& text,
                  const std::vector<std::string>& answers, int default_answer, MessageKind message_kind,
                  int font, int size, bool hidden_input, Fl_Window* anchor) {
    dialog.text = literal_label_text(text);
    fl_font(font, size);
    int text_w = kMaxTextWidth;
    int text_h = 0;
    fl_measure(dialog.text.c_str(), text_w, text_h);
    // A left-aligned label is drawn 3 pixels in from each side of its box: without that room the widest
    // line wraps, and the text no longer fits the height measured here.
    text_w = std::clamp(text_w + 6, kMinTextWidth, kMaxTextWidth + 6);
    text_h = std::max(text_h, kIconSize);

    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    std::vector<int> widths;
    int buttons_w = 0;
    for (const std::string& label : answers) {
        dialog.button_labels.push_back(literal_button_label_text(label));
        int w = 0;
        int h = 0;
        fl_measure(dialog.button_labels.back().c_str(), w, h);
        widths.push_back(std::max(kMinButtonWidth, w + 30));
        buttons_w += widths.back() + kMargin;
    }
    const int content_w = std::max(text_w, buttons_w - kMargin - kIconSize - kMargin);
    const int window_w = kMargin + kIconSize + kMargin + content_w + kMargin;
    const int input_h = view.kind == DialogView::Kind::text ? kInputHeight + kMargin : 0;
    const int window_h = kMargin + text_h + kMargin + input_h + kButtonHeight + kMargin;

    dialog.window = std::make_unique<Fl_Double_Window>(window_w, window_h);
    Fl_Double_Window* window = dialog.window.get();
    window->label(dialog.title.c_str());
    window->user_data(&answer);
    window->callback(dialog_close_cb, &answer);

    auto* icon = new Fl_Box(kMargin, kMargin, kIconSize, kIconSize, icon_text(view.kind, message_kind));
    icon->box(FL_THIN_UP_BOX);
    icon->labelfont(FL_TIMES_BOLD);
    icon->labelsize(34);
    icon->color(FL_WHITE);
    icon->labelcolor(message_kind == MessageKind::alert && view.kind == DialogView::Kind::message ? FL_RED
                                                                                                  : FL_BLUE);

    auto* message = new Fl_Box(2 * kMargin + kIconSize, kMargin, content_w, text_h, dialog.text.c_str());
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    message->labelfont(font);
    message->labelsize(size);
    view.message = message;

    if (view.kind == DialogView::Kind::text) {
        const int y = kMargin + text_h + kMargin;
        Fl_Input* input = hidden_input
                              ? new Fl_Secret_Input(2 * kMargin + kIconSize, y, content_w, kInputHeight)
                              : new Fl_Input(2 * kMargin + kIconSize, y, content_w, kInputHeight);
        view.input = input;
    }

    int x = window_w - kMargin;
    std::vector<Fl_Button*> buttons(answers.size());
    for (int i = static_cast<int>(answers.size()) - 1; i >= 0; --i) {
        x -= widths[i];
        const int y = window_h - kMargin - kButtonHeight;
        Fl_Button* button = i == default_answer ? new Fl_Return_Button(x, y, widths[i], kButtonHeight)
                                                : new Fl_Button(x, y, widths[i], kButtonHeight);
        button->label(dialog.button_labels[i].c_str());
        button->callback(answer_button_cb, reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
        buttons[i] = button;
        x -= kMargin;
    }
    view.buttons = buttons;
    window->end();
    window->set_modal();
    centre_dialog(window, anchor);
    view.window = window;
}

class ToolkitProgressWindow : public ProgressWindow {
  public:
    ToolkitProgressWindow(const ProgressStyle& style, Fl_Window* anchor) : title_(style.title) {
        window_ = std::make_unique<Fl_Double_Window>(style.width_px, style.height_px);
        window_->label(title_.c_str());
        bar_ = new Fl_Progress(0, 0, style.width_px, style.height_px);
        bar_->minimum(static_cast<float>(style.minimum));
        bar_->maximum(static_cast<float>(style.maximum));
        bar_->value(static_cast<float>(style.minimum));
        set_colours(style.background_colour, style.bar_colour);
        set_label(style.label);
        window_->end();
        centre_dialog(window_.get(), anchor);
        window_->show();
        Fl::check();
    }
    ~ToolkitProgressWindow() override { window_->hide(); }

    void set_value(double value) override { bar_->value(static_cast<float>(value)); }
    void set_label(const std::string& label) override {
        label_ = literal_label_text(label);
        bar_->label(label_.c_str());
        bar_->redraw();
    }
    void set_colours(unsigned background_colour, unsigned bar_colour) override {
        bar_->color(background_colour);
        bar_->selection_color(bar_colour);
        bar_->redraw();
    }
    void set_range(double minimum, double maximum) override {
        bar_->minimum(static_cast<float>(minimum));
        bar_->maximum(static_cast<float>(maximum));
        bar_->redraw();
    }

  private:
    std::string title_;
    std::string label_;
    std::unique_ptr<Fl_Double_Window> window_;
    Fl_Progress* bar_ = nullptr;
};

// The chooser whose folder the date sort reads (null while no chooser sorts by date).
Fl_File_Chooser* date_sorted_chooser = nullptr;

// When a file in the date-sorted chooser's folder was modified and made (birth time where the file
// system keeps one), in nanoseconds; 0 for what cannot be read.
struct FileDates {
    long long modified_ns = 0;
    long long made_ns = 0;
};

FileDates file_dates(const char* name) {
    FileDates dates;
    if (!date_sorted_chooser || !date_sorted_chooser->directory()) return dates;
    const std::string path = std::string(date_sorted_chooser->directory()) + "/" + name;
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &status) != 0) return dates;
    const auto ns = [](const statx_timestamp& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    if (status.stx_mask & STATX_MTIME) dates.modified_ns = ns(status.stx_mtime);
    if (status.stx_mask & STATX_BTIME) dates.made_ns = ns(status.stx_btime);
    return dates;
}

// The date order of the model chooser's "Sort By Date": the newest modification first, then the newest
// making, then the name order.
int newest_first(struct dirent** a, struct dirent** b) {
    const FileDates first = file_dates((*a)->d_name);
    const FileDates second = file_dates((*b)->d_name);
    if (first.modified_ns != second.modified_ns) return first.modified_ns > second.modified_ns ? -1 : 1;
    if (first.made_ns != second.made_ns) return first.made_ns > second.made_ns ? -1 : 1;
    return fl_casenumericsort(a, b);
}

int chooser_type(FileChooserMode mode) {
    switch (mode) {
        case FileChooserMode::open_one:
            return Fl_File_Chooser::SINGLE;
        case FileChooserMode::open_many:
            return Fl_File_Chooser::MULTI;
        case FileChooserMode::save:
            return Fl_File_Chooser::CREATE;
        case FileChooserMode::folder:
            return Fl_File_Chooser::DIRECTORY;
    }
    return Fl_File_Chooser::SINGLE;
}

// The chooser's name field and the callback the toolkit gave it. The toolkit's callback makes a typed
// name that is not absolute into a path against the working folder, not against the folder the chooser
// shows, and leaves the cursor where it was while the text grows in front of it, so that a name typed in
// another folder came out garbled. The field's callback is wrapped: a typed name is first put into the
// chooser's folder, and the toolkit's callback then sees an absolute path, which it takes as it is.
struct ChooserNameField {
    Fl_File_Chooser* chooser = nullptr;
    Fl_Callback* toolkit_callback = nullptr;
    void* toolkit_data = nullptr;
};

Fl_File_Input* find_name_field(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        if (auto* field = dynamic_cast<Fl_File_Input*>(group->child(i))) return field;
        if (Fl_Group* inner = group->child(i)->as_group())
            if (Fl_File_Input* field = find_name_field(inner)) return field;
    }
    return nullptr;
}

// True for a typed name that the toolkit would read against the working folder: not absolute, and not
// starting with the home ("~") or a variable ("$"), which the toolkit expands itself.
bool names_a_relative_path(const std::string& text) {
    return !text.empty() && text[0] != '/' && text[0] != '~' && text[0] != '$';
}

// `name` in the chooser's folder; the chooser's top level (no folder) stands for the root.
std::string in_chooser_folder(Fl_File_Chooser& chooser, const std::string& name) {
    const char* shown = chooser.directory();
    std::string path = shown ? shown : "";
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

void chooser_name_typed(Fl_Widget* widget, void* data) {
    const auto* field = static_cast<const ChooserNameField*>(data);
    auto* input = static_cast<Fl_Input*>(widget);
    const std::string typed = input->value() ? input->value() : "";
    if (names_a_relative_path(typed)) {
        const std::string path = in_chooser_folder(*field->chooser, typed);
        const int shift = static_cast<int>(path.size() - typed.size());
        const int position = input->position() + shift;
        const int mark = input->mark() + shift;
        input->value(path.c_str());
        input->position(position, mark);
    }
    if (field->toolkit_callback) field->toolkit_callback(widget, field->toolkit_data);
}

}  // namespace

ToolkitUserInterface::ToolkitUserInterface() = default;
ToolkitUserInterface::~ToolkitUserInterface() = default;

ToolkitUserInterface::DialogHook ToolkitUserInterface::set_dialog_hook(DialogHook hook) {
    DialogHook previous = std::move(hook_);
    hook_ = std::move(hook);
    return previous;
}

void ToolkitUserInterface::run_modal(DialogView& view) {
    Fl_Window* window = view.window;
    window->show();
    if (hook_) hook_(view);
    while (window->shown()) Fl::wait();
}

void ToolkitUserInterface::show_message(MessageKind kind, const std::string& text) {
    DialogView view;
    view.kind = DialogView::Kind::message;
    DialogAnswer answer;
    answer.cancel_answer = 0;
    DialogWindow dialog;
    dialog.title = dialog_title_;
    build_dialog(dialog, view, answer, text, {"Close"}, 0, kind, message_font_, message_size_, false,
                 anchor_);
    run_modal(view);
}

int ToolkitUserInterface::ask_choice(const std::string& question, const std::vector<std::string>& answers,
                                     int default_answer) {
    return ask_choice_with_cancel(question, answers, default_answer, default_answer);
}

int ToolkitUserInterface::ask_choice_with_cancel(const std::string& question,
                                                 const std::vector<std::string>& answers, int default_answer,
                                                 int cancel_answer) {
    if (answers.empty()) {
        show_message(MessageKind::information, question);
        return default_answer;
    }
    DialogView view;
    view.kind = DialogView::Kind::choice;
    DialogAnswer answer;
    answer.cancel_answer = cancel_answer;
    DialogWindow dialog;
    dialog.title = dialog_title_;
    build_dialog(dialog, view, answer, question, answers, default_answer, MessageKind::information,
                 message_font_, message_size_, false, anchor_);
    run_modal(view);
    return answer.answer;
}

std::optional<std::string> ToolkitUserInterface::ask_text(const TextPrompt& prompt) {
    DialogView view;
    view.kind = DialogView::Kind::text;
    DialogAnswer answer;
    answer.cancel_answer = 0;
    DialogWindow dialog;
    dialog.title = dialog_title_;
    build_dialog(dialog, view, answer, prompt.question, {"Cancel", "OK"}, 1, MessageKind::information,
                 message_font_, message_size_, prompt.hidden, anchor_);
    view.input->value(prompt.initial_text.c_str());
    view.input->take_focus();
    run_modal(view);
    if (answer.answer != 1) return std::nullopt;
    return std::string(view.input->value());
}

std::vector<std::string> ToolkitUserInterface::choose_files(const FileChooserRequest& request) {
    const std::string folder = request.start_folder.empty() ? "." : request.start_folder;
    const std::string filter = toolkit_chooser_filter(request.filter);
    Fl_File_Chooser::sort = fl_casenumericsort;
    Fl_File_Chooser chooser(folder.c_str(), filter.empty() ? "*" : filter.c_str(), chooser_type(request.mode),
                            request.title.c_str());
    chooser.preview(request.preview ? 1 : 0);
    Fl_Check_Button* date_sort = nullptr;  // the chooser's window owns it
    if (!request.date_sort_label.empty()) {
        Fl_Group* const previous = Fl_Group::current();
        Fl_Group::current(nullptr);
        date_sort = new Fl_Check_Button(0, 0, 100, 20);
        date_sort->copy_label(literal_button_label_text(request.date_sort_label).c_str());
        Fl_Group::current(previous);
        chooser.add_extra(date_sort);
    }
    if (!request.preset_name.empty()) {
        const std::string preset = normalize_folder_path(folder) + "/" + request.preset_name;
        chooser.value(preset.c_str());
    }
    Fl_Window* const chooser_window = chooser.newButton->window();
    ChooserNameField name_field{&chooser};
    if (Fl_File_Input* field = chooser_window ? find_name_field(chooser_window) : nullptr) {
        name_field.toolkit_callback = field->callback();
        name_field.toolkit_data = field->user_data();
        field->callback(chooser_name_typed, &name_field);
    }
    chooser.show();
    // The toolkit shows its chooser under the mouse pointer; it opens centred as every other dialog does.
    if (chooser_window) centre_dialog(chooser_window, anchor_);
    DialogView view;
    view.kind = DialogView::Kind::file_chooser;
    view.chooser = &chooser;
    view.extra = date_sort;
    if (hook_) hook_(view);
    int sort_applied = -1;  // the first pass always applies one
    while (chooser.shown()) {
        if (date_sort && date_sort->value() != sort_applied) {
            sort_applied = date_sort->value();
            date_sorted_chooser = sort_applied ? &chooser : nullptr;
            Fl_File_Chooser::sort = sort_applied ? newest_first : fl_casenumericsort;
            chooser.rescan_keep_filename();
        }
        Fl::wait();
    }
    date_sorted_chooser = nullptr;
    Fl_File_Chooser::sort = fl_casenumericsort;

    std::vector<std::string> chosen;
    for (int i = 1; i <= chooser.count(); ++i) {
        const char* path = chooser.value(i);
        if (!path || !*path) continue;
        // A name set without a folder belongs to the chooser's folder too.
        chosen.push_back(names_a_relative_path(path) ? in_chooser_folder(chooser, path) : path);
    }
    if (request.mode != FileChooserMode::open_many && chosen.size() > 1) chosen.resize(1);
    if (request.mode == FileChooserMode::save && !chosen.empty() && file_exists(chosen.front())) {
        const int replace =
            ask_choice("The file\n" + chosen.front() + "\nalready exists. Replace it?", {"No", "Replace"}, 0);
        if (replace != 1) chosen.clear();
    }
    return chosen;
}

std::optional<RgbColour> ToolkitUserInterface::ask_colour(const std::string& title, RgbColour initial) {
    constexpr int kChooserW = 280;
    constexpr int kChooserH = 180;
    const int window_w = kChooserW + 2 * kMargin;
    const int window_h = kChooserH + 3 * kMargin + kButtonHeight;
    DialogAnswer answer;
    answer.cancel_answer = 0;
    auto window = std::make_unique<Fl_Double_Window>(window_w, window_h);
    // The window manager shows the title as it stands.
    window->label(title.c_str());
    window->user_data(&answer);
    window->callback(dialog_close_cb, &answer);
    auto* chooser = new Fl_Color_Chooser(kMargin, kMargin, kChooserW, kChooserH);
    chooser->mode(0);
    chooser->rgb(initial.red / 255.0, initial.green / 255.0, initial.blue / 255.0);
    const int y = window_h - kMargin - kButtonHeight;
    Fl_Button* cancel = new Fl_Button(window_w - 2 * (kMinButtonWidth + kMargin), y, kMinButtonWidth,
                                      kButtonHeight, "Cancel");
    cancel->callback(answer_button_cb, reinterpret_cast<void*>(std::intptr_t{0}));
    Fl_Button* ok =
        new Fl_Return_Button(window_w - kMinButtonWidth - kMargin, y, kMinButtonWidth, kButtonHeight, "OK");
    ok->callback(answer_button_cb, reinterpret_cast<void*>(std::intptr_t{1}));
    window->end();
    window->set_modal();
    centre_dialog(window.get(), anchor_);

    DialogView view;
    view.kind = DialogView::Kind::colour;
    view.window = window.get();
    view.colour_chooser = chooser;
    view.buttons = {cancel, ok};
    run_modal(view);
    if (answer.answer != 1) return std::nullopt;
    auto byte = [](double v) { return static_cast<unsigned char>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
    return RgbColour{byte(chooser->r()), byte(chooser->g()), byte(chooser->b())};
}

std::unique_ptr<ProgressWindow> ToolkitUserInterface::open_progress(const ProgressStyle& style) {
    return std::make_unique<ToolkitProgressWindow>(style, anchor_);
}

void ToolkitUserInterface::process_events() {
    Fl::check();
}

void ToolkitUserInterface::lock_toolkit() {
    Fl::lock();
}

void ToolkitUserInterface::unlock_toolkit() {
    Fl::unlock();
}

bool toolkit_display_is_open() {
    return fl_display != nullptr;
}

bool open_toolkit_display() {
    if (fl_display) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
    use_helvetica_metrics();
    return true;
}

void use_helvetica_metrics() {
    // The toolkit asks the font configuration for its default sans family, which on most desktops is
    // much wider than Helvetica; the window tables place their labels for Helvetica's widths. The
    // configuration's standard aliases resolve "Helvetica" to an installed family of the same widths
    // (Nimbus Sans, Liberation Sans, ...). The default monospace family already has Courier's widths.
    Fl::set_font(FL_HELVETICA, " Helvetica");
    Fl::set_font(FL_HELVETICA_BOLD, "BHelvetica");
    Fl::set_font(FL_HELVETICA_ITALIC, "IHelvetica");
    Fl::set_font(FL_HELVETICA_BOLD_ITALIC, "PHelvetica");
}

ToolkitUserInterface& toolkit_user_interface() {
    static ToolkitUserInterface ui;
    return ui;
}

bool install_toolkit_user_interface() {
    if (!open_toolkit_display()) return false;
    set_user_interface(&toolkit_user_interface());
    return true;
}
