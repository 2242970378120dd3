/*
 * Holds the program-wide flags and names shared by the interface, slicing and the unattended run,
 * and tells the user once when a worker thread failed to start.
 */
#include "app/program_state.h"

#include <cstring>

#include "platform/threads.h"
#include "platform/user_interface.h"

MainUI* main_ui = nullptr;
bool exporting_gcode = false;
bool slicing_in_progress = false;
bool loading_models = false;
bool startup_in_progress = false;
// Atomic because the stop-signal handlers are given its address and may set it at any point in the
// run.
std::atomic<bool> cancel_requested{false};
std::string output_file_name;
bool write_build_log = false;
bool unattended_run = false;
std::string reference_settings_folder;
std::string advanced_settings_password;

std::string thread_start_failure_message(int error_number) {
    return std::string("A worker thread could not be started: ") + std::strerror(error_number) +
           ". The work went on with the threads that did start, to the same result; fewer \"Slicing "
           "Threads\" ask for fewer.";
}

void tell_thread_start_failure() {
    // Static, so the alert appears at most once per process; later failures are still taken, and
    // so cleared, but never shown.
    static bool said = false;
    const int error_number = take_thread_start_failure();
    // Zero means no thread has failed to start since the last take.
    if (error_number == 0 || said) return;
    said = true;
    show_alert(thread_start_failure_message(error_number));
}
