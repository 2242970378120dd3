// A command run through /bin/sh: its exit status, its own process group, no terminal to wait on, and an
// end asked from elsewhere (as the stop signal handler asks it) that reaches it even when it ignores
// SIGTERM.
#include "platform/shell_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "support/test_support.h"

namespace {

// Asks the running command to end `times` times, once the file `started` exists (the command makes it).
std::thread end_when_started(const std::string& started, int times) {
    return std::thread([started, times] {
        while (!std::filesystem::exists(started)) sleep_ms(5);
        for (int i = 0; i < times; ++i) {
            end_running_shell_command();
            sleep_ms(50);
        }
    });
}

}  // namespace

TEST(ShellCommand, ExitStatusGroupAndInput) {
    EXPECT_EQ(run_shell_command("exit 7").status, 7);
    EXPECT_TRUE(run_shell_command("true").started);
    TempDir dir;
    const std::string out = dir.file("out");
    // Its own process group (the shell leads it); standard input is empty and ends at once.
    const ShellCommandResult r =
        run_shell_command("ps -o pgid= -p $$ | tr -d ' ' > '" + out + "'; echo $$ >> '" + out + "'; cat");
    EXPECT_EQ(r.status, 0);
    const std::string text = read_file_bytes(out);
    const size_t line = text.find('\n');
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, line) + "\n", text.substr(line + 1)) << "the group is the shell's own";
    EXPECT_NE(text.substr(0, line), std::to_string(::getpgrp()));
}

TEST(ShellCommand, AnEndRequestEndsTheWholeGroup) {
    TempDir dir;
    const std::string started = dir.file("started");
    std::thread ender = end_when_started(started, 1);
    // The shell waits for a child of its own: both belong to the group that is ended.
    const ShellCommandResult r = run_shell_command("touch '" + started + "'; sleep 600; exit 0");
    ender.join();
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST(ShellCommand, ACommandThatIgnoresTheFirstEndIsKilledByTheNext) {
    TempDir dir;
    const std::string started = dir.file("started");
    std::thread ender = end_when_started(started, 3);
    const ShellCommandResult r =
        run_shell_command("trap '' TERM; touch '" + started + "'; sleep 600; exit 0");
    ender.join();
    EXPECT_EQ(r.status, 128 + SIGKILL);
    end_running_shell_command();  // no command runs: nothing happens
}
