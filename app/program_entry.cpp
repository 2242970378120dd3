#include "app/program_entry.h"

#include <FL/Fl.H>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_ui.h"
#include "app/program_state.h"
#include "app/toolkit_user_interface.h"
#include "platform/memory_failure.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/user_interface.h"
#include "profiles/text_helpers.h"

namespace {

// A word that begins with "-" is a model file only when a file of that name exists.
bool names_existing_file(const std::string& word) {
    return file_exists(word);
}

}  // namespace

int run_program(int argc, char** argv) {
    // Before anything else: a stop signal from here on is never lost and never kills the run half-way,
    // and a closed standard stream never lends its number to a file the run writes.
    keep_standard_streams_open();
    install_stop_signals(&cancel_requested, kExitCanceled);
    end_with_status_when_memory_runs_out(kExitNothingSaved);
    const std::vector<std::string> words(argv, argv + argc);
    const CommandLine line = parse_command_line(words, names_existing_file);

    unattended_run = line.unattended();
    if (!unattended_run) {
        // A window (or -help): SIGINT and SIGTERM end it as they end any program.
        remove_stop_signals();
    } else {
        // Until a slice starts, nothing needs tidying up: a stop signal ends the run at once, whatever it
        // waits on (and a signal that came already ends it now).
        set_stop_response(StopResponse::exit_now);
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
    MainUI::StartupResult started{false, kExitNothingSaved};
    if (!completes_within_memory([&] { started = ui.startup(line); })) {
        // Whatever was being written is gone with its temporary file; the output is as it was.
        show_alert(std::string(kMemoryRanOutText) + "; nothing was saved.");
        main_ui = nullptr;
        return kExitNothingSaved;
    }
    int status = started.exit_status;
    if (started.run_event_loop) {
        // The commands that need much memory give up by themselves when it runs out; anything else that
        // runs out is told here, and the window goes on.
        while (!completes_within_memory([] { Fl::run(); }))
            show_alert(std::string(kMemoryRanOutText) + ". The last command was not completed.");
        status = kExitSaved;
    }
    main_ui = nullptr;
    return status;
}
