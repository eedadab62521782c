// The key waits of the host program on a terminal: they wait only where a
// person can answer them (standard input and output both terminals), and a
// job stopped with Ctrl-Z in the middle of one gives the terminal back and,
// continued, waits on. (The waits on a terminal themselves, one per listing
// line and one for the usage screen, are in listing_test and usage_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"

using e2e::Eventually;
using e2e::InLineMode;
using e2e::ProcessState;
using e2e::expect::SampleMachineListingSize;
using e2e::Options;
using e2e::Result;
using e2e::Sandbox;
using support::LineCount;

namespace {

bool WaitingForAKey(int master)
{
    termios t{};
    return tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

// What the terminal has shown meanwhile, added to out; false once the
// program has ended (the terminal's other side is closed).
bool TakeOutput(int master, std::string& out)
{
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

TEST(KeyWaits, OnlyWhereStandardInputAndOutputAreTerminals)
{
    // On a terminal, with standard input or standard output elsewhere: no
    // key is waited for (the terminal gets none), and the run ends at once.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("KEYS", "kkkkkkkk");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Options options;
        int code;
    };
    const Case cases[] = {
        {"listing, input from /dev/null", {"mem", "con", "more"}, {.stdinPath = "/dev/null"}, 0},
        {"listing, input from a file of keys", {"mem", "con", "more"}, {.stdinPath = s.Path("KEYS")}, 0},
        {"listing, output to a file", {"mem", "con", "more"}, {.stdoutPath = s.Path("OUT")}, 0},
        {"usage screen, input from /dev/null", {}, {.stdinPath = "/dev/null"}, 255},
        {"usage screen, output to a file", {}, {.stdoutPath = s.Path("OUT")}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int taken = -1;
        Result r = s.RunOnTerminal(c.args, 0, &taken, nullptr, c.options);
        EXPECT_EQ(r.code, c.code) << "-2: it waited for a key";
        std::string shown = c.options.stdoutPath.empty() ? r.out : s.Read("OUT");
        if (c.code == 0) {
            EXPECT_EQ(shown.size(), SampleMachineListingSize);
        } else {
            EXPECT_TRUE(shown.ends_with(" to continue...\r\n")) << support::Shown(shown);  // the terminal runner drops every "k"
        }
    }
}

TEST(KeyWaits, CtrlZStopsTheJobAndFgGoesOnWaiting)
{
    // A "more" listing as a job of a shell: at its first key wait Ctrl-Z
    // stops it, with the terminal in its line mode again; continued (what
    // fg does), it sets its mode again and takes the rest of its 256 keys.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    int master = -1;
    pid_t job = -1;
    pid_t shell = s.StartOnTerminal({"mem", "con", "more"}, master, {}, &job);
    ASSERT_GT(job, 0);
    struct Reaper {  // whatever happens, no process of the test is left behind
        pid_t job, shell;
        ~Reaper()
        {
            if (waitpid(shell, nullptr, WNOHANG) == 0) {
                kill(job, SIGKILL);
                e2e::ExitCode(shell);
            }
        }
    } reaper{job, shell};
    std::string out;
    ASSERT_TRUE(Eventually([&] { return TakeOutput(master, out) && LineCount(out) >= 3 && WaitingForAKey(master); }, 10))
        << "no key wait after the first line: " << out;

    ASSERT_EQ(write(master, "\x1A", 1), 1);  // Ctrl-Z
    ASSERT_TRUE(Eventually([&] { return ProcessState(job) == 'T'; }, 10)) << "not stopped; state " << ProcessState(job);
    EXPECT_TRUE(InLineMode(master)) << "the terminal was left without echo";
    EXPECT_EQ(LineCount(out), 3u);

    ASSERT_EQ(kill(job, SIGCONT), 0);
    ASSERT_TRUE(Eventually([&] { return TakeOutput(master, out) && WaitingForAKey(master); }, 10))
        << "the key wait did not go on; state " << ProcessState(job);
    // One key per line shown, until the program ends.
    int sent = 0;
    bool running = true;
    for (int quiet = 0; running && quiet < 1000; ++quiet) {
        running = TakeOutput(master, out);
        if (sent < static_cast<int>(LineCount(out)) - 2 && WaitingForAKey(master)) {
            ASSERT_EQ(write(master, "k", 1), 1);
            ++sent;
            quiet = 0;
        }
    }
    EXPECT_EQ(e2e::ExitCode(shell), 0);
    EXPECT_EQ(sent, 256);
    EXPECT_EQ(out.size(), SampleMachineListingSize);
    EXPECT_TRUE(InLineMode(master));
    close(master);
}

TEST(KeyWaits, AKeyOfSeveralBytesIsOneKey)
{
    // Keys whose bytes arrive together, each one key: every one of them
    // shows exactly one more line of a "more" listing, and none leaves a
    // byte behind for the next wait (or, after the usage screen, the shell).
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    int master = -1;
    pid_t program = s.StartOnTerminal({"mem", "con", "more"}, master);
    struct Reaper {
        pid_t pid;
        int master;
        ~Reaper()
        {
            kill(pid, SIGKILL);
            e2e::ExitCode(pid);
            close(master);
        }
    } reaper{program, master};
    std::string out;
    ASSERT_TRUE(Eventually([&] { return TakeOutput(master, out) && LineCount(out) >= 3 && WaitingForAKey(master); }, 10))
        << "no key wait after the first line: " << out;
    const std::string keys[] = {
        "\x1B[A",            // up arrow
        "\x1BOB",            // down arrow, application mode
        "\x1B[15~",          // F5
        "\x1B",              // Escape alone
        "\xC3\xA9",          // é in UTF-8
        "\xE2\x82\xAC",      // €
        "\xF0\x9F\x98\x80",  // an emoji
        "k",
    };
    std::size_t lines = LineCount(out);
    for (const std::string& key : keys) {
        SCOPED_TRACE(support::Shown(key));
        ASSERT_EQ(write(master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
        ++lines;
        ASSERT_TRUE(Eventually([&] { return TakeOutput(master, out) && LineCount(out) >= lines && WaitingForAKey(master); }, 10));
        usleep(300000);  // a byte left over would show a further line meanwhile
        ASSERT_TRUE(TakeOutput(master, out));
        EXPECT_EQ(LineCount(out), lines);
        lines = LineCount(out);
    }
}

TEST(KeyWaits, RunsWaitingForKeysHoldNoLock)
{
    // A mistyped command at its usage screen and a "more" listing, both
    // waiting for a key, keep no other run from the machine: a patch run
    // goes through meanwhile.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("P.IVT", support::InterruptLine(0x60, 0x1234, 0x5678));
    int masters[2] = {-1, -1};
    pid_t waiting[2] = {s.StartOnTerminal({"mem"}, masters[0]), s.StartOnTerminal({"mem", "con", "more"}, masters[1])};
    for (int i = 0; i < 2; ++i) {
        std::string out;
        EXPECT_TRUE(Eventually([&] { return TakeOutput(masters[i], out) && WaitingForAKey(masters[i]); }, 10)) << out;
    }
    for (pid_t pid : waiting)
        EXPECT_EQ(e2e::LocksOf(pid), std::vector<std::string>{}) << "locks of " << pid;

    Result r = s.Run({"p.ivt", "mem"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(e2e::VectorOf(s.Machine(), 0x60), 0x12345678u);
    for (int i = 0; i < 2; ++i) {
        kill(waiting[i], SIGKILL);
        e2e::ExitCode(waiting[i]);
        close(masters[i]);
    }
}
