// Running a command through /bin/sh and waiting for it, in a way that a stop signal can end.
//
// The command runs in a process group of its own, with standard input from /dev/null (nobody is there to
// type, and a command waiting for a terminal would wait for ever), standard output and error shared with
// the program. While it runs, the stop signal handler (platform/stop_signals.h) can end its whole group:
// `end_running_shell_command` is safe to call from a signal handler.
#pragma once

#include <string>

struct ShellCommandResult {
    bool started = false;  // false when /bin/sh could not be started (`status` is then -1)
    int status = -1;       // the command's exit status, or 128 + the signal that ended it
};

// Runs `command` with /bin/sh -c and waits until it has ended.
ShellCommandResult run_shell_command(const std::string& command);

// Ends the running command's process group, if a command runs: SIGTERM the first time, SIGKILL after
// that. Async-signal-safe.
void end_running_shell_command();
