#include "app/program_entry.h"

#include <FL/Fl.H>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/program_state.h"
#include "app/toolkit_user_interface.h"
#include "platform/user_interface.h"
#include "profiles/text_helpers.h"

namespace {

void cancel_on_signal(int) {
    stop_signal_received.store(true);
    cancel_requested.store(true);
}

// A word that begins with "-" is a model file only when a file of that name exists.
bool names_existing_file(const std::string& word) {
    return file_exists(word);
}

}  // namespace

void install_cancel_signals() {
    struct sigaction action {};
    action.sa_handler = cancel_on_signal;
    sigemptyset(&action.sa_mask);
    // The handler stays: a second signal while the run cancels only asks again, so the run still ends
    // with its cancel status and removes its temporary file instead of dying with it in place.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int run_program(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    const CommandLine line = parse_command_line(words, names_existing_file);

    unattended_run = line.unattended();
    if (unattended_run) {
        install_cancel_signals();
        if (!line.errors.empty()) {
            for (const std::string& error : line.errors) std::fprintf(stderr, "%s\n", error.c_str());
            return kExitBadCommandLine;
        }
    }
    // The windows need a display, except when they stay hidden for the whole run. An unattended run keeps
    // the console door even when it shows its (iconized) window.
    bool display = false;
    if (!line.keep_windows_hidden()) {
        display = unattended_run ? open_toolkit_display() : install_toolkit_user_interface();
    }
    // -help without an output file shows the options and ends, before the settings folder is read: a
    // folder without profiles would start the profile wizards first.
    if (line.help && !unattended_run) {
        std::fputs(command_line_help_text(), stdout);
        std::fflush(stdout);
        if (display) show_message(command_line_help_text());
        return kExitSaved;
    }
    if (!display && !unattended_run) {
        for (const std::string& error : line.errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "no display; use -hidegui -o <file>\n");
        return kExitBadCommandLine;
    }
    if (unattended_run && line.help) std::fputs(command_line_help_text(), stdout);

    MainUI ui;
    main_ui = &ui;
    ToolkitLock hold;  // taken once for the whole run; threads-aware toolkit mode
    if (display) Fl::scheme("gleam");
    const MainUI::StartupResult started = ui.startup(line);
    int status = started.exit_status;
    if (started.run_event_loop) {
        Fl::run();
        status = kExitSaved;
    }
    main_ui = nullptr;
    return status;
}
