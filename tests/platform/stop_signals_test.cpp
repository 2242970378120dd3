// Signals and the files a run leaves: each case runs in a child process of its own (a signal there ends
// that process, not the tests), with a save under way when the signal comes. Whatever the signal does to
// the process, the temporary file of the save is gone and the file under the save's name is as it was.
// Also the standard streams that a starter closed.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/file_replacement.h"
#include "platform/standard_streams.h"
#include "support/test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerReportsFaults = true;
#else
constexpr bool kSanitizerReportsFaults = false;
#endif

// The cancel flag of the child's run.
std::atomic<bool> child_cancel{false};

// What became of a child that began a save of `target` (its temporary file written and flushed) and then
// had `signal_number` sent to itself, after `prepare` set up its signals.
struct ChildEnd {
    bool exited = false;
    int status = -1;   // the exit status, or the signal that ended it
    std::string said;  // its standard error
};

ChildEnd signal_a_save(const std::string& target, int signal_number, const std::function<void()>& prepare) {
    int err_pipe[2];
    EXPECT_EQ(pipe(err_pipe), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // No core file from the faults.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(err_pipe[1], STDERR_FILENO);
        close(err_pipe[0]);
        prepare();
        FileReplacement save(target);
        if (save.file() == nullptr) _exit(90);
        std::fputs("new bytes", save.file());
        std::fflush(save.file());
        kill(getpid(), signal_number);
        // A signal that only asks (or is ignored) lets the save go on: it commits, and says whether a stop
        // was recorded (10) or not (0).
        if (!save.commit()) _exit(91);
        _exit(stop_signal_number() == signal_number && child_cancel.load() ? 10 : 0);
    }
    close(err_pipe[1]);
    ChildEnd end;
    char buffer[512];
    for (ssize_t got; (got = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, static_cast<size_t>(got));
    close(err_pipe[0]);
    int wait_status = 0;
    EXPECT_EQ(waitpid(pid, &wait_status, 0), pid);
    end.exited = WIFEXITED(wait_status);
    end.status = end.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
    return end;
}

}  // namespace

// In a run that ends at once on a stop signal, the signal is named, the temporary file goes and the run
// ends with its own status; SIGPIPE and SIGXFSZ leave the save alone.
TEST(StopSignals, AStopEndsTheRunAtOnceWithoutItsTemporaryFile) {
    TempDir dir;
    const std::string target = dir.file("out.gcode");
    const struct {
        int signal_number;
        const char* said;
    } rows[] = {
        {SIGHUP, "Canceled by SIGHUP.\n"},   {SIGTERM, "Canceled by SIGTERM.\n"},
        {SIGQUIT, "Canceled by SIGQUIT.\n"}, {SIGUSR1, "Canceled by SIGUSR1.\n"},
        {SIGXCPU, "Canceled by SIGXCPU.\n"}, {SIGRTMAX, "Canceled by SIGRTMIN+"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(write_file_bytes(target, "older"));
        const ChildEnd end = signal_a_save(target, row.signal_number, [] {
            install_stop_signals(&child_cancel, 3);
            set_stop_response(StopResponse::exit_now);
        });
        EXPECT_TRUE(end.exited) << row.said;
        EXPECT_EQ(end.status, 3) << row.said;
        EXPECT_EQ(end.said.rfind(row.said, 0), 0u) << end.said;
        EXPECT_EQ(read_file_bytes(target), "older");
        EXPECT_TRUE(replacement_files_in(dir.path()).empty()) << row.said;
    }
    for (const int ignored : {SIGPIPE, SIGXFSZ}) {
        const ChildEnd end = signal_a_save(target, ignored, [] {
            install_stop_signals(&child_cancel, 3);
            set_stop_response(StopResponse::exit_now);
        });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0) << strsignal(ignored);
        EXPECT_EQ(read_file_bytes(target), "new bytes");
    }
}

// A fault ends the process by its own signal, in a run and in a window alike, and so does a stop signal
// in a window (the actions it was started with given back): the temporary file goes first.
TEST(StopSignals, FaultsAndAWindowsStopsEndByTheSignalWithoutTheTemporaryFile) {
    TempDir dir;
    const std::string target = dir.file("out.gcode");
    const auto in_a_run = [] { install_stop_signals(&child_cancel, 3); };
    const auto in_a_window = [] {
        install_stop_signals(&child_cancel, 3);
        remove_stop_signals();
    };
    const struct {
        int signal_number;
        bool window;
    } rows[] = {
        {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false}, {SIGILL, false},  {SIGABRT, false},
        {SIGTRAP, false}, {SIGSYS, false}, {SIGSEGV, true}, {SIGABRT, true},  {SIGHUP, true},
        {SIGINT, true},   {SIGTERM, true}, {SIGUSR1, true}, {SIGRTMIN, true}, {SIGALRM, true},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(write_file_bytes(target, "older"));
        const ChildEnd end = signal_a_save(target, row.signal_number,
                                           row.window ? std::function<void()>(in_a_window) : in_a_run);
        // The address sanitizer ends the process with its own report for the faults it watches.
        const bool reported_by_sanitizer =
            kSanitizerReportsFaults &&
            (row.signal_number == SIGSEGV || row.signal_number == SIGBUS || row.signal_number == SIGFPE);
        if (!reported_by_sanitizer) {
            EXPECT_FALSE(end.exited) << strsignal(row.signal_number) << " " << end.status;
            EXPECT_EQ(end.status, row.signal_number) << strsignal(row.signal_number);
        }
        EXPECT_EQ(read_file_bytes(target), "older");
        EXPECT_TRUE(replacement_files_in(dir.path()).empty()) << strsignal(row.signal_number);
    }
}

// While a slice and its save run, a stop signal only asks them to end: it is recorded, sets the cancel
// flag, and the save goes on to decide for itself.
TEST(StopSignals, ACancelIsRecordedAndTheSaveDecides) {
    TempDir dir;
    const std::string target = dir.file("out.gcode");
    ASSERT_TRUE(write_file_bytes(target, "older"));
    const ChildEnd end = signal_a_save(target, SIGHUP, [] {
        install_stop_signals(&child_cancel, 3);
        set_stop_response(StopResponse::cancel);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 10);  // recorded with the cancel flag set; this save went on and committed
    EXPECT_EQ(end.said, "");
    EXPECT_EQ(read_file_bytes(target), "new bytes");
}

// A standard stream that the starter closed is given /dev/null, so that no file takes its number.
TEST(StandardStreams, AClosedStreamNeverLendsItsNumberToAFile) {
    TempDir dir;
    struct stat null_device {};
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        std::fflush(nullptr);
        const int kept = dup(stream);
        ASSERT_GE(kept, 0);
        close(stream);
        keep_standard_streams_open();
        struct stat now {};
        const bool open_on_null = fstat(stream, &now) == 0 && now.st_rdev == null_device.st_rdev;
        const int file = open(dir.file("file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        dup2(kept, stream);
        close(kept);
        EXPECT_TRUE(open_on_null) << stream;
        EXPECT_GT(file, STDERR_FILENO) << stream;
        if (file >= 0) close(file);
    }
    // Open streams are left as they are.
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    keep_standard_streams_open();
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}
