#include "platform/stop_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_replacement.h"
#include "platform/shell_command.h"

namespace {

std::atomic<bool> installed{false};
std::atomic<int> first_signal{0};
std::atomic<StopResponse> response{StopResponse::record};
std::atomic<std::atomic<bool>*> cancel_target{nullptr};
std::atomic<int> exit_status_on_stop{1};
std::atomic<int> lowest_realtime_signal{0};

static_assert(std::atomic<StopResponse>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handlers read these");

// The signals whose default action ends the process and that say nothing about the program's own state,
// besides the real-time ones.
constexpr int kFixedStopSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The program itself went wrong (or was told it did, as abort() tells it).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// A failed write says more than the end of the program.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

template <class Visit>
void for_each_stop_signal(Visit visit) {
    for (const int signal_number : kFixedStopSignals) visit(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) visit(signal_number);
}

// Per signal number: the action the program was started with (known from the first installation on) and
// the action that `end_by_signal` gives back before the signal ends the process.
struct SignalRecord {
    struct sigaction started_with;
    struct sigaction given_back;
    bool started_known;
};
SignalRecord records[NSIG];

// Writes a text on standard error with the one call a signal handler may make.
void say(const char* text, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(STDERR_FILENO, text + written, length - written);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) written += static_cast<std::size_t>(n);
    }
}

// Appends `text` to the buffer at `length`, within `capacity` bytes.
void append(char* buffer, std::size_t& length, std::size_t capacity, const char* text) {
    while (*text != '\0' && length + 1 < capacity) buffer[length++] = *text++;
}

// "Canceled by SIGHUP.", "Canceled by SIGRTMIN.", "Canceled by SIGRTMIN+3.", built without allocating.
void say_canceled(int signal_number) {
    char text[64];
    std::size_t length = 0;
    append(text, length, sizeof text, "Canceled by SIG");
    const int lowest_realtime = lowest_realtime_signal.load();
    if (const char* name = sigabbrev_np(signal_number); name != nullptr) {
        append(text, length, sizeof text, name);
    } else if (lowest_realtime > 0 && signal_number >= lowest_realtime) {
        append(text, length, sizeof text, "RTMIN");
        char digits[12];
        int count = 0;
        for (int n = signal_number - lowest_realtime; n > 0; n /= 10)
            digits[count++] = static_cast<char>('0' + n % 10);
        if (count > 0) append(text, length, sizeof text, "+");
        while (count > 0 && length + 1 < sizeof text) text[length++] = digits[--count];
    } else {
        append(text, length, sizeof text, "NAL");
    }
    append(text, length, sizeof text, ".\n");
    say(text, length);
}

[[noreturn]] void exit_at_once(int signal_number) {
    say_canceled(signal_number);
    remove_unfinished_replacements();
    ::_exit(exit_status_on_stop.load());
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    first_signal.compare_exchange_strong(none, signal_number);
    if (std::atomic<bool>* cancel = cancel_target.load()) cancel->store(true);
    end_running_shell_command();
    if (response.load() == StopResponse::exit_now) exit_at_once(signal_number);
    errno = saved_errno;
}

// Removes the temporary file of a save under way, gives the signal its earlier action back and lets that
// action end the process. A fault that the processor made comes again when the handler returns (the
// instruction runs again); every other signal is raised again, and arrives once the handler returns.
void end_by_signal(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    remove_unfinished_replacements();
    sigaction(signal_number, &records[signal_number].given_back, nullptr);
    const bool faults_again = (signal_number == SIGSEGV || signal_number == SIGBUS ||
                               signal_number == SIGFPE || signal_number == SIGILL) &&
                              info != nullptr && info->si_code > 0;
    if (!faults_again) ::raise(signal_number);
    errno = saved_errno;
}

bool is_default(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool is_ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool is_ours(const struct sigaction& action) {
    if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction == end_by_signal;
    return action.sa_handler == on_stop_signal;
}

// The signal's action now; the first time, it is also the action the program was started with.
struct sigaction current_action(int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    SignalRecord& record = records[signal_number];
    if (!record.started_known) {
        record.started_with = action;
        record.started_known = true;
    }
    return action;
}

void set_stop_handler(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits returns, so that the program can see the stop.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// `end_by_signal` for the signal; it gives `given_back` back.
void set_ending_handler(int signal_number, const struct sigaction& given_back) {
    records[signal_number].given_back = given_back;
    struct sigaction action {};
    action.sa_sigaction = end_by_signal;
    sigemptyset(&action.sa_mask);
    // On the spare stack where there is one: a fault may come from a stack that overflowed.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
}

struct sigaction default_action() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return action;
}

// A spare stack for the handlers of the installing thread, unless it has one (a sanitizer sets its own).
void keep_spare_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    static char spare[64 * 1024];
    stack_t spare_stack{};
    spare_stack.ss_sp = spare;
    spare_stack.ss_size = sizeof spare;
    sigaltstack(&spare_stack, nullptr);
}

}  // namespace

void install_stop_signals(std::atomic<bool>* cancel_flag, int exit_status) {
    cancel_target.store(cancel_flag);
    exit_status_on_stop.store(exit_status);
    lowest_realtime_signal.store(SIGRTMIN);
    response.store(StopResponse::record);
    installed.store(true);
    keep_spare_stack();
    sigset_t handled;
    sigemptyset(&handled);
    for_each_stop_signal([&handled](int signal_number) {
        const struct sigaction now = current_action(signal_number);
        const bool always = signal_number == SIGINT || signal_number == SIGTERM;
        if (!always && !is_ours(now) && !is_default(now)) return;  // ignored, or someone else's handler
        set_stop_handler(signal_number);
        sigaddset(&handled, signal_number);
    });
    for (const int signal_number : kFaultSignals) {
        const struct sigaction now = current_action(signal_number);
        if (is_ignored(now)) continue;
        set_ending_handler(signal_number, is_ours(now) ? records[signal_number].given_back : now);
        sigaddset(&handled, signal_number);
    }
    for (const int signal_number : kIgnoredSignals) {
        current_action(signal_number);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(signal_number, &ignore, nullptr);
    }
    // A parent may have started the program with these signals blocked; they must still reach it.
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void set_stop_response(StopResponse next) {
    response.store(next);
    // A signal that came before the switch is answered now.
    if (next == StopResponse::exit_now && installed.load() && first_signal.load() != 0)
        exit_at_once(first_signal.load());
}

StopResponse stop_response() {
    return response.load();
}

int stop_signal_number() {
    return first_signal.load();
}

void remove_stop_signals() {
    installed.store(false);
    response.store(StopResponse::record);
    for_each_stop_signal([](int signal_number) {
        const SignalRecord& record = records[signal_number];
        if (!record.started_known) return;
        struct sigaction now {};
        sigaction(signal_number, nullptr, &now);
        if (!is_ours(now)) return;
        if (is_default(record.started_with)) {
            set_ending_handler(signal_number, default_action());
        } else {
            sigaction(signal_number, &record.started_with, nullptr);
        }
    });
    // Raised again under the action the program was started with: the default one ends it.
    if (const int recorded = first_signal.exchange(0)) ::raise(recorded);
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_stop_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

sigset_t signals_at_default_in_started_programs() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    for (const int signal_number : kIgnoredSignals) {
        const SignalRecord& record = records[signal_number];
        if (!record.started_known || !is_ignored(record.started_with)) sigaddset(&set, signal_number);
    }
    return set;
}

StopResponseScope::StopResponseScope(StopResponse next) : previous_(stop_response()) {
    if (installed.load()) set_stop_response(next);
}

StopResponseScope::~StopResponseScope() {
    if (installed.load()) set_stop_response(previous_);
}
