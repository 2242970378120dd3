/*
 * Supplies the console fallback of the user-interface door and the atomic pointer that picks which
 * implementation answers: `user_interface()` falls back to a lazily built console object while the
 * pointer is null, and `set_user_interface` reports that console in place of a null previous one.
 * Console methods write to standard error and return at once.
 */
#include "platform/user_interface.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Ignores every call, so `open_progress` on the console still returns a non-null window.
class SilentProgressWindow : public ProgressWindow {
  public:
    void set_value(double) override {}
    void set_label(const std::string&) override {}
    void set_colours(unsigned, unsigned) override {}
    void set_range(double, double) override {}
};

ConsoleUserInterface& console_user_interface() {
    static ConsoleUserInterface console;
    return console;
}

// Null while the console implementation is in force.
std::atomic<UserInterface*> current_ui{nullptr};

// The toolkit lock's stand-in where no toolkit runs.
std::recursive_mutex& headless_toolkit_mutex() {
    // Recursive so that a thread already holding it may take it again.
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

UserInterface& user_interface() {
    UserInterface* ui = current_ui.load();
    return ui ? *ui : console_user_interface();
}

UserInterface* set_user_interface(UserInterface* ui) {
    UserInterface* previous = current_ui.exchange(ui);
    return previous ? previous : &console_user_interface();
}

void ConsoleUserInterface::show_message(MessageKind kind, const std::string& text) {
    std::fprintf(stderr, "%s%s\n", kind == MessageKind::alert ? "Alert: " : "", text.c_str());
}

int ConsoleUserInterface::ask_choice(const std::string& question, const std::vector<std::string>& answers,
                                     int default_answer) {
    // Guards only the printed text: with answers {"Yes","No"} and default 2, an empty answer is
    // printed, yet 2 is still returned.
    const bool valid = default_answer >= 0 && static_cast<size_t>(default_answer) < answers.size();
    std::fprintf(stderr, "%s\n  -> no display: taking the default answer \"%s\"\n", question.c_str(),
                 valid ? answers[default_answer].c_str() : "");
    return default_answer;
}

std::optional<std::string> ConsoleUserInterface::ask_text(const TextPrompt& prompt) {
    std::fprintf(stderr, "%s\n  -> no display: cancelled\n", prompt.question.c_str());
    return std::nullopt;
}

std::vector<std::string> ConsoleUserInterface::choose_files(const FileChooserRequest& request) {
    std::fprintf(stderr, "%s\n  -> no display: file chooser cancelled\n", request.title.c_str());
    return {};
}

std::optional<RgbColour> ConsoleUserInterface::ask_colour(const std::string& title, RgbColour) {
    std::fprintf(stderr, "%s\n  -> no display: colour chooser cancelled\n", title.c_str());
    return std::nullopt;
}

std::unique_ptr<ProgressWindow> ConsoleUserInterface::open_progress(const ProgressStyle&) {
    return std::make_unique<SilentProgressWindow>();
}

void UserInterface::lock_toolkit() {
    headless_toolkit_mutex().lock();
}

void UserInterface::unlock_toolkit() {
    headless_toolkit_mutex().unlock();
}
