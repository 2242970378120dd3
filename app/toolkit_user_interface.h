// The window toolkit's implementation of the user-interface door (platform/user_interface.h): modal
// message, choice and text boxes, the toolkit's file chooser, small progress windows and event handling.
//
// Installed by `install_toolkit_user_interface` once a display is open; without a display the console
// implementation stays. Every dialog takes its texts as plain text and shows them literally. All calls
// belong to the main thread.
//
// Tests answer dialogs through the dialog hook: it is called with every dialog as soon as the dialog is
// shown, before the program waits for the answer, and may press its buttons, type into it or close it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/user_interface.h"

class Fl_Button;
class Fl_Color_Chooser;
class Fl_File_Chooser;
class Fl_Input;
class Fl_Widget;
class Fl_Window;

// One dialog as the hook sees it.
struct DialogView {
    enum class Kind { message, choice, text, file_chooser, colour };
    Kind kind = Kind::message;
    Fl_Window* window = nullptr;                 // the dialog window (null for the file chooser)
    Fl_Widget* message = nullptr;                // the box that shows the message or question
    std::vector<Fl_Button*> buttons;             // answer buttons, in the order of the answers
    Fl_Input* input = nullptr;                   // the text field of a text prompt
    Fl_File_Chooser* chooser = nullptr;          // the file chooser
    Fl_Widget* extra = nullptr;                  // the file chooser's extra widget (its date sort check)
    Fl_Color_Chooser* colour_chooser = nullptr;  // the colour chooser (its buttons: "Cancel", "OK")
};

class ToolkitUserInterface : public UserInterface {
  public:
    ToolkitUserInterface();
    ~ToolkitUserInterface() override;

    void show_message(MessageKind kind, const std::string& text) override;
    // The answers stand left to right in list order; Return picks the default answer, and so do Escape
    // and the window's close button.
    int ask_choice(const std::string& question, const std::vector<std::string>& answers,
                   int default_answer) override;
    // The same box; Return picks the default answer, Escape and the close button `cancel_answer`.
    int ask_choice_with_cancel(const std::string& question, const std::vector<std::string>& answers,
                               int default_answer, int cancel_answer) override;
    // Return accepts the text; Escape, "Cancel" and the close button cancel.
    std::optional<std::string> ask_text(const TextPrompt& prompt) override;
    // The toolkit's own chooser, centred like every dialog, its names in case-insensitive numeric order
    // (newest first while a requested date sort check is on). A name typed without a folder lands in the
    // folder the chooser shows; a typed absolute path is taken as it is. Every chosen path is absolute.
    // Saving over an existing file asks first; "No" cancels the save.
    std::vector<std::string> choose_files(const FileChooserRequest& request) override;
    // The toolkit's colour chooser in a dialog with "Cancel" and "OK"; Return accepts, Escape cancels.
    std::optional<RgbColour> ask_colour(const std::string& title, RgbColour initial) override;
    std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle& style) override;
    void process_events() override;
    // The toolkit's own global lock (`Fl::lock`), recursive for the thread that holds it.
    void lock_toolkit() override;
    void unlock_toolkit() override;

    // Title of every dialog window ("Plyvander" unless set).
    void set_dialog_title(const std::string& title) { dialog_title_ = title; }
    const std::string& dialog_title() const { return dialog_title_; }
    // The window the dialogs open centred on while it is shown (null: the screen's centre).
    void set_anchor_window(Fl_Window* window) { anchor_ = window; }
    Fl_Window* anchor_window() const { return anchor_; }
    // Font and size of the message text (the toolkit's font numbers).
    void set_message_font(int font, int size) {
        message_font_ = font;
        message_size_ = size;
    }

    using DialogHook = std::function<void(DialogView&)>;
    // Installs the hook (empty: none); returns the previous one.
    DialogHook set_dialog_hook(DialogHook hook);

  private:
    // Shows the built dialog modally, calls the hook and waits until it closes.
    void run_modal(DialogView& view);

    std::string dialog_title_ = "Plyvander";
    Fl_Window* anchor_ = nullptr;
    int message_font_ = 0;
    int message_size_ = 14;
    DialogHook hook_;
};

// Opens the display named by DISPLAY and hands it to the toolkit. False, with nothing changed, when no
// display can be opened (the toolkit itself would end the process then). Later calls answer at once.
bool open_toolkit_display();

// Makes the toolkit's Helvetica fonts a family of Helvetica's widths (called when the display opens).
void use_helvetica_metrics();

// True once the toolkit has a display.
bool toolkit_display_is_open();

// The program's one toolkit user interface (built on first use; it shows nothing until asked).
ToolkitUserInterface& toolkit_user_interface();

// When a display opens, installs the toolkit user interface as the door and returns true; otherwise the
// door stays as it is (the console one) and the answer is false.
bool install_toolkit_user_interface();
