// The one door through which code below the application talks to the user: messages, choices, text
// prompts, file choosers, progress windows and "let the toolkit breathe" calls.
//
// Core libraries never include the window toolkit; they call `user_interface()`. The application
// installs its toolkit implementation at start-up; until then (and on machines without a display) the
// console implementation answers: messages go to standard error, a choice takes its default answer and
// says so on standard error, text prompts, file choosers and colour choosers are cancelled (and say so),
// progress windows are silent, and nothing ever blocks.
//
// The toolkit lock: code on the main thread that updates widgets or the view while worker threads run
// (the slicing driver's poll, the layer merge, the G-code writer's progress) holds it, through
// `ToolkitLock`. It is recursive: a thread that holds it may take it again (the application's start-up
// takes it once for the whole run, and the calls above take it again inside). The toolkit implementation
// maps it onto the toolkit's own global lock; without a toolkit it is a process-wide recursive mutex.
// Worker threads never take it. Lock order: the view's lock before the toolkit lock, the toolkit lock
// before a job's lock.
//
// Texts handed to the door are plain: no printf directives and no toolkit label syntax. An
// implementation that shows them in the toolkit's labels protects "%" and "@" itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Kind of a message box: an information, or an alert (the toolkit shows it with a warning icon).
enum class MessageKind { information, alert };

// What a progress window looks like when it opens. Colours are the toolkit's colour indices.
struct ProgressStyle {
    std::string title;  // window title, e.g. "Loading :"
    std::string label;  // label on the bar, may be empty
    double minimum = 0.0;
    double maximum = 1.0;
    unsigned background_colour = 88;  // red
    unsigned bar_colour = 63;         // green
    int width_px = 400;
    int height_px = 50;
};

// A question answered with one line of text.
struct TextPrompt {
    std::string question;
    std::string initial_text;  // the answer offered when the prompt opens
    bool hidden = false;       // a password: the typed characters are not shown
};

// What a file chooser asks for.
enum class FileChooserMode {
    open_one,   // one existing file
    open_many,  // one or more existing files
    save,       // a file name to write; an existing file is replaced only after the user confirms
    folder,     // one existing folder
};

struct FileChooserRequest {
    FileChooserMode mode = FileChooserMode::open_one;
    std::string title;
    // Filters, one a line, each a name and a pattern separated by a tab, e.g.
    // "STL Model (*.stl)\t*.stl\nAll Files\t*". Empty for every file.
    std::string filter;
    std::string start_folder;  // empty: the current folder
    std::string preset_name;   // file name offered when the chooser opens (save), may be empty
    bool preview = false;      // shows a picture of the highlighted file where the chooser can
    // Not empty: a check button of this label beside the list; while it is on, the newest files come first.
    std::string date_sort_label = {};
};

// A colour as its red, green and blue bytes.
struct RgbColour {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    bool operator==(const RgbColour&) const = default;
};

// A small non-modal progress window; closed when the object is destroyed.
class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    virtual void set_value(double value) = 0;
    virtual void set_label(const std::string& label) = 0;
    virtual void set_colours(unsigned background_colour, unsigned bar_colour) = 0;
    virtual void set_range(double minimum, double maximum) = 0;
};

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // Shows a message; modal where a display exists, a line on standard error otherwise.
    virtual void show_message(MessageKind kind, const std::string& text) = 0;

    // Asks a question with one to three answers (button texts, left to right) and returns the index of
    // the chosen answer. Without a display the default answer is taken and named on standard error.
    virtual int ask_choice(const std::string& question, const std::vector<std::string>& answers,
                           int default_answer) = 0;

    // `ask_choice` for a question with a way out: Escape and the window's close button give
    // `cancel_answer` where a display shows the question (`ask_choice` gives the default answer for them).
    // Without a display the default answer is taken, as `ask_choice` does.
    virtual int ask_choice_with_cancel(const std::string& question, const std::vector<std::string>& answers,
                                       int default_answer, int cancel_answer) {
        (void)cancel_answer;
        return ask_choice(question, answers, default_answer);
    }

    // Asks for one line of text; the answer, or nothing when the user cancels. Without a display the
    // prompt is cancelled and says so on standard error.
    virtual std::optional<std::string> ask_text(const TextPrompt& prompt) = 0;

    // Lets the user choose files or a folder; the chosen paths (exactly one except for `open_many`), or
    // none when the user cancels. Without a display the chooser is cancelled and says so on standard error.
    virtual std::vector<std::string> choose_files(const FileChooserRequest& request) = 0;

    // Lets the user choose a colour, starting from `initial`; the chosen colour, or nothing when the user
    // cancels. Without a display the chooser is cancelled and says so on standard error.
    virtual std::optional<RgbColour> ask_colour(const std::string& title, RgbColour initial) = 0;

    // Opens a non-modal progress window. Never returns null.
    virtual std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle& style) = 0;

    // Lets the toolkit handle pending events once, without waiting for new ones.
    virtual void process_events() = 0;

    // Takes and releases the toolkit lock (recursive; see above). The default is the process-wide
    // recursive mutex that stands in for the toolkit's lock without a display; a toolkit implementation
    // overrides both with its own global lock.
    virtual void lock_toolkit();
    virtual void unlock_toolkit();
};

// The implementation in force; the console one until `set_user_interface` installs another.
UserInterface& user_interface();

// Holds the toolkit lock of one user interface for its lifetime (the one in force when none is named).
// The interface that was locked is the one unlocked, even when another is installed meanwhile.
class ToolkitLock {
  public:
    explicit ToolkitLock(UserInterface& ui = user_interface()) : ui_(ui) { ui_.lock_toolkit(); }
    ~ToolkitLock() { ui_.unlock_toolkit(); }
    ToolkitLock(const ToolkitLock&) = delete;
    ToolkitLock& operator=(const ToolkitLock&) = delete;

  private:
    UserInterface& ui_;
};

// Installs `ui` (not owned; it must outlive its use), or the console implementation again when null.
// Returns the previous one.
UserInterface* set_user_interface(UserInterface* ui);

// The console implementation: standard error, default answers, silent progress, never blocks.
class ConsoleUserInterface : public UserInterface {
  public:
    void show_message(MessageKind kind, const std::string& text) override;
    int ask_choice(const std::string& question, const std::vector<std::string>& answers,
                   int default_answer) override;
    std::optional<std::string> ask_text(const TextPrompt& prompt) override;
    std::vector<std::string> choose_files(const FileChooserRequest& request) override;
    std::optional<RgbColour> ask_colour(const std::string& title, RgbColour initial) override;
    std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle& style) override;
    void process_events() override {}
};

// Convenience wrappers for the common calls.
inline void show_message(const std::string& text) {
    user_interface().show_message(MessageKind::information, text);
}
inline void show_alert(const std::string& text) {
    user_interface().show_message(MessageKind::alert, text);
}
