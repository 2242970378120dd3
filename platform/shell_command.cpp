#include "platform/shell_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/stop_signals.h"

extern char** environ;

namespace {

// The process group of the command that runs (its shell's pid), 0 when none runs.
std::atomic<pid_t> running_group{0};
// How many times the running command was asked to end.
std::atomic<int> end_requests{0};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads these");

}  // namespace

void end_running_shell_command() {
    const pid_t group = running_group.load();
    if (group <= 0) return;
    const int requests = end_requests.fetch_add(1);
    ::kill(-group, requests == 0 ? SIGTERM : SIGKILL);
}

ShellCommandResult run_shell_command(const std::string& command) {
    ShellCommandResult result;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Its own group (so that ending it ends everything it started), no signal blocked, and the stop
    // signals, SIGPIPE and SIGXFSZ with their default actions whatever this program does with them.
    sigset_t none;
    sigemptyset(&none);
    const sigset_t at_default = signals_at_default_in_started_programs();
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &at_default);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string shell_command = command;
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {shell, dash_c, shell_command.data(), nullptr};
    pid_t pid = 0;
    end_requests.store(0);
    // A stop signal that comes while the command starts waits until its group is known, so that it ends
    // the command too.
    const sigset_t stops = stop_signal_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    const int spawned = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
    if (spawned == 0) running_group.store(pid);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return result;
    result.started = true;

    int wait_status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid, &wait_status, 0);
    } while (done < 0 && errno == EINTR);
    running_group.store(0);
    if (done != pid) {
        result.status = -1;
    } else if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.status = 128 + WTERMSIG(wait_status);
    }
    return result;
}
