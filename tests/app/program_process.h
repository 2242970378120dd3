// Starts the program built with the tests as a real process, the way a script would, and collects what
// it prints. Used by the tests of the unattended run.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Signals for a run, 2 ms apart: sent when `on_line` asks, or `delay_ms` after that (after the start
// without `on_line`).
struct SignalPlan {
    int delay_ms = -1;  // -1: when `on_line` asks
    std::vector<int> signals = {SIGINT};
    // The program starts with SIGINT and SIGTERM blocked, so that a signal sent before its first
    // instruction waits for it (instead of finding the system's default action in place).
    bool blocked_at_start = false;
};

// What the program's standard output and error are: pipes whose text the run collects, closed, or pipes
// whose reader went away before the program started (every write to them fails).
enum class StreamMode { collected, closed, reader_gone };
struct StreamPlan {
    StreamMode out = StreamMode::collected;
    StreamMode err = StreamMode::collected;
};

// The test's environment less the display's variables, with `env` set.
inline std::vector<std::string> program_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || env.count(name)) continue;
        environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    return environment;
}

// Gives the program the write ends of the pipes as standard output and error, or closes them, as
// `streams` says; a pipe whose reader is to be gone loses its read end here (-1 afterwards).
inline void plan_streams(posix_spawn_file_actions_t& actions, const StreamPlan& streams, int out_pipe[2],
                         int err_pipe[2]) {
    const StreamMode modes[2] = {streams.out, streams.err};
    int* pipes[2] = {out_pipe, err_pipe};
    for (int i = 0; i < 2; ++i) {
        if (modes[i] == StreamMode::closed) {
            posix_spawn_file_actions_addclose(&actions, i + 1);
        } else {
            posix_spawn_file_actions_adddup2(&actions, pipes[i][1], i + 1);
        }
        if (modes[i] == StreamMode::collected) {
            posix_spawn_file_actions_addclose(&actions, pipes[i][0]);
            continue;
        }
        // The reader goes before the program starts: the pipe is broken from its first write on.
        close(pipes[i][0]);
        pipes[i][0] = -1;
    }
}

// Runs the program with `args`; DISPLAY is removed and HOME (and any `env` given) set. `on_line` sees
// each standard output line as it arrives and may return true once to have the plan's signals sent (SIGINT
// by default), at once or after the plan's delay. `launcher` comes before the program's path (such as a
// shell that sets a limit and then runs the program, its path and arguments being "$0" "$@"). `streams`
// says what standard output and error are; only collected ones are read.
inline RunResult run_program_process(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::function<bool(const std::string&)>& on_line = {},
                                     const SignalPlan& plan = {},
                                     const std::vector<std::string>& launcher = {},
                                     const StreamPlan& streams = {}) {
    std::vector<std::string> environment = program_environment(env);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = launcher;
    words.push_back(PLYVANDER_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    EXPECT_EQ(pipe(err_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    plan_streams(actions, streams, out_pipe, err_pipe);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (plan.blocked_at_start) {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        posix_spawnattr_setsigmask(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string pending;
    bool signalled = false;
    const auto send_signals = [&] {
        for (size_t k = 0; k < plan.signals.size(); ++k) {
            if (k > 0) usleep(2000);
            kill(pid, plan.signals[k]);
        }
        signalled = true;
    };
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool armed = !on_line && plan.delay_ms >= 0;  // counting down to the signals
    int open_pipes = (fds[0].fd >= 0 ? 1 : 0) + (fds[1].fd >= 0 ? 1 : 0);
    while (spawned == 0 && open_pipes > 0) {
        int timeout_ms = -1;
        if (armed && !signalled) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed_ms =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed_ms >= plan.delay_ms) {
                send_signals();
            } else {
                timeout_ms = static_cast<int>(plan.delay_ms - elapsed_ms);
            }
        }
        const int ready = poll(fds, 2, timeout_ms);
        if (ready < 0) break;
        if (ready == 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            if (i != 0 || !on_line) continue;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (signalled || armed || !on_line(line)) continue;
                if (plan.delay_ms < 0) {
                    send_signals();
                } else {
                    armed = true;
                    clock_gettime(CLOCK_MONOTONIC, &start);
                }
            }
        }
    }
    int wait_status = 0;
    if (spawned == 0) waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}
