// Signals for a run that must end with a status of its own, whatever it is waiting on, and never leave a
// half-written file behind.
//
// The signals fall into four groups:
//   - stop signals: every signal whose default action ends the process and that says nothing about the
//     program's own state: SIGINT, SIGTERM, SIGHUP (a closed terminal), SIGQUIT, SIGUSR1, SIGUSR2, the
//     timers' SIGALRM, SIGVTALRM and SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU (a processor-time limit)
//     and the real-time signals;
//   - faults: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS say that the program itself went
//     wrong. They keep their meaning (the process ends by the signal, with a core file where the system
//     writes one), but the temporary file of a save under way is removed first
//     (platform/file_replacement.h);
//   - SIGPIPE and SIGXFSZ are ignored: a reader of standard output that went away, or a file-size limit,
//     makes the write fail (EPIPE, "File too large") instead of ending the program without a word;
//   - SIGKILL and SIGSTOP cannot be caught; the others (SIGCHLD, SIGWINCH, SIGCONT, SIGTSTP...) are left
//     as they are.
// A signal that the program was started ignoring stays ignored (a run under `nohup` outlives its
// terminal), except SIGINT and SIGTERM, which every unattended run answers.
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
//     standard error ("Canceled by SIGHUP."), removes any temporary file of a save and ends the process at
//     once with the exit status given at installation, whatever call it was in.
// No call is restarted after a stop signal: a blocking call returns with EINTR.
#pragma once

#include <signal.h>

#include <atomic>

enum class StopResponse { record, cancel, exit_now };

// Installs the handlers for the stop signals with the response `record` and for the faults, ignores
// SIGPIPE and SIGXFSZ, and unblocks the signals it handles (a signal that waited, blocked, since the
// program started arrives now). `cancel_flag` is set by every stop signal; `exit_status` is the status of
// an exit at once. It uses nothing that needs initialising, so it may run before the program's static
// objects are made; installing again keeps a signal already recorded and the actions the program was
// started with. A stop signal (other than SIGINT and SIGTERM) that already has a handler of someone
// else's is left to it.
void install_stop_signals(std::atomic<bool>* cancel_flag, int exit_status);

// Sets the response to later stop signals. Switching to `exit_now` after a signal was recorded ends the
// process at once.
void set_stop_response(StopResponse response);
StopResponse stop_response();

// The number of the first stop signal received, or 0 when none came.
int stop_signal_number();

// For an interactive session: every stop signal gets the action the program was started with back (it
// ends the program as it ends any program, or is ignored where the starter ignored it), except that a
// stop signal that ends the program removes the temporary file of a save under way first. The faults
// keep doing so, SIGPIPE and SIGXFSZ stay ignored. A signal recorded meanwhile is raised again under the
// given-back action.
void remove_stop_signals();

// Every stop signal (the first group above).
sigset_t stop_signal_set();

// The signals that a program this one starts gets with their default actions whatever this one does with
// them: SIGINT and SIGTERM, and SIGPIPE and SIGXFSZ unless this program was started ignoring them. (The
// signals caught here get their default actions in a started program anyway.)
sigset_t signals_at_default_in_started_programs();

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
