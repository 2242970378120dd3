// plyvander64: the program. Everything it does lives in the app library (app/program_entry.h).
#include "app/program_entry.h"
#include "app/program_state.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"

namespace {

// The first of the program's own code that runs, before any library or static object is initialised: from
// here on a stop signal is recorded and answered, never fatal (run_program installs it again), and no file
// the program opens can take the number of a standard stream its starter closed. Only the system's dynamic
// loader, mapping and linking the shared libraries, comes before it (the README says how long that takes).
void catch_stop_signals_first(int, char**, char**) {
    install_stop_signals(&cancel_requested, kExitCanceled);
    keep_standard_streams_open();
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const catch_stop_signals_at_start)(int, char**, char**) = catch_stop_signals_first;

}  // namespace

int main(int argc, char** argv) {
    return run_program(argc, argv);
}
