// Program-wide flags and values that the slicing, export, loading and settings code share. Main thread
// only, except `cancel_requested`, which worker threads read.
#pragma once

#include <atomic>
#include <string>

class MainUI;

extern MainUI* main_ui;                     // the one main window object, once built
extern bool exporting_gcode;                // G-code is being written
extern bool slicing_in_progress;            // a slice runs
extern bool loading_models;                 // model files are loading or a wizard is saving
extern bool startup_in_progress;            // profiles are being loaded at start-up
extern std::atomic<bool> cancel_requested;  // the Stop request, polled by workers
extern std::string output_file_name;        // the pending G-code output name
extern bool write_build_log;                // also write the build log (unattended runs)
// True for a run with an output file on the command line: nothing asks the user, and nothing is written
// to the profiles or the preferences.
extern bool unattended_run;
// The second settings folder of the same layout that "Restore Reference Settings" merges in.
extern std::string reference_settings_folder;
// The settings lock's entry as kept in the preferences ("key" group): its stored form (a salted hash, never
// the password); empty when unlocked.
extern std::string advanced_settings_password;

// What the user is told when a thread the work asked for could not be started (platform/threads.h), with
// the system's reason for `error_number`.
std::string thread_start_failure_message(int error_number);
// Says once in the run, through the user-interface door, that a thread could not be started since the
// last call, with the system's reason; says nothing when every thread started or when it was said before.
void tell_thread_start_failure();
