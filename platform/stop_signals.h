// SIGINT and SIGTERM for a run that must end with a status of its own, whatever it is waiting on.
//
// `install_stop_signals` is the first thing the program does. From then on every stop signal is recorded
// (`stop_signal_number`), sets the cancel flag it was given, and ends a running shell command
// (platform/shell_command.h: SIGTERM to its process group, SIGKILL from the second signal on). What else
// it does is the run's current response:
//   - `record`: nothing more (the program does not know yet what kind of run it is, or the run's outcome
//     is decided and it only ends);
//   - `cancel`: nothing more; the work under way polls the cancel flag and ends itself, so that what it
//     leaves on disk is whole or nothing (a slice and its save);
//   - `exit_now`: nothing is under way that a stop would have to tidy up, so the handler says so on
//     standard error and ends the process at once with the exit status given at installation, whatever
//     call it was in.
// No call is restarted after a stop signal: a blocking call returns with EINTR.
#pragma once

#include <atomic>

enum class StopResponse { record, cancel, exit_now };

// Installs the handler for SIGINT and SIGTERM with the response `record`, and unblocks them (a signal that
// waited, blocked, since the program started arrives now). `cancel_flag` is set by every stop signal;
// `exit_status` is the status of an exit at once. It uses nothing that needs initialising, so it may run
// before the program's static objects are made; installing again keeps a signal already recorded.
void install_stop_signals(std::atomic<bool>* cancel_flag, int exit_status);

// Sets the response to later stop signals. Switching to `exit_now` after a signal was recorded ends the
// process at once.
void set_stop_response(StopResponse response);
StopResponse stop_response();

// The number of the first stop signal received (SIGINT or SIGTERM), or 0 when none came.
int stop_signal_number();

// Gives SIGINT and SIGTERM the actions the program was started with back (an interactive session: a stop
// signal ends it as it ends any program, or is ignored where the starter ignored it); a signal recorded
// meanwhile is raised again under that action.
void remove_stop_signals();

// Within its lifetime stop signals get `response` (when they are installed); the previous response comes
// back at its end. `exit_now` suits a wait that nothing needs to survive, such as a shell command run on
// a file already written whole; `cancel` suits work that must end itself to leave whole files behind.
class StopResponseScope {
  public:
    explicit StopResponseScope(StopResponse response);
    ~StopResponseScope();
    StopResponseScope(const StopResponseScope&) = delete;
    StopResponseScope& operator=(const StopResponseScope&) = delete;

  private:
    StopResponse previous_;
};
