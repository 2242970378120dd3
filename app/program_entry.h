// The program's entry: from the command line to the exit status. `main` (app/main.cpp) only calls
// `run_program`, so the tests link exactly the code that ships.
//
// An unattended run (an output file on the command line) never waits for a person: the console door
// answers from the start, nothing is written to the profiles or the preferences, and the exit status says
// how it ended. Every signal whose default would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1
// and the rest, platform/stop_signals.h) ends it with kExitCanceled whatever it waits on: at once, except
// while a slice and its save run, which end themselves so that no half-written file is left, and once the
// save has ended, when the outcome stands. A fault still ends the process by its signal, after removing the
// temporary file of a save. SIGPIPE and SIGXFSZ are ignored: a reader of the status lines that went away
// only ends the status lines, a file-size limit fails the save with its reason. In the window every signal
// keeps its usual meaning, but a save under way leaves no temporary file behind. Memory that runs out ends
// it with kExitNothingSaved and a message; in the window the command that ran out is given up with an alert
// and the program goes on. Without a display, only unattended runs and -help can work. -help without an
// output file prints the options (and shows them in a message box on a display) and ends with 0 before the
// settings folder is read.
#pragma once

// Exit statuses (the README lists them).
enum ExitStatus : int {
    kExitSaved = 0,           // the G-code file was written whole (or an interactive session ended)
    kExitNothingSaved = 1,    // nothing could be sliced or saved
    kExitBadCommandLine = 2,  // a bad command line, model file name or settings folder
    kExitCanceled = 3,        // the slice or the save was canceled
};

// Runs the program: reads the command line, starts the interface or the unattended run, and returns
// the exit status.
int run_program(int argc, char** argv);
