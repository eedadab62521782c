// The host programs' process: its preparation, the command line, the end of the run.
// SPDX-License-Identifier: MIT
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "machine/common/command_words.h"
#include "machine/host/host.h"
#include "machine/services.h"

namespace {

// The arguments as DOS would have split the command tail: the host arguments
// joined with single spaces, split again at every run of characters 0 to 32.
// A joining space is such a character, so no word spans two host arguments:
// the words are found in the host arguments themselves, with nothing copied.
int HostArgumentCount;
char** HostArguments;
bool ShellWords;  // each host argument is one word, as it is

void WriteRaw(const char* s, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w <= 0)
            return;  // the last words of a run: nothing more can be done
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Word n (from 1) of the command line; the empty word, with count the number
// of all words, when there are fewer than n.
std::string_view Word(int n, int& count)
{
    if (ShellWords) {
        count = HostArgumentCount - 1;
        return n >= 1 && n < HostArgumentCount ? std::string_view(HostArguments[n]) : std::string_view();
    }
    return CommandWord(HostArguments + 1, HostArgumentCount - 1, n, count);
}

}  // namespace

void SetArguments(int argc, char** argv)
{
    HostArgumentCount = argc;
    HostArguments = argv;
}

void SetShellArguments(int argc, char** argv)
{
    SetArguments(argc, argv);
    ShellWords = true;
}

int ArgumentCount()
{
    int count = 0;
    Word(0, count);
    return count;
}

Text Argument(int n)
{
    int count = 0;
    return n < 1 ? Text() : Text(Word(n, count));  // cut to 255 characters
}

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // The place within the program, as a 32-bit offset from its first code byte.
    extern const char __executable_start[];
    auto at = static_cast<std::uint32_t>(static_cast<const char*>(address) - __executable_start);
    segment = static_cast<std::uint16_t>(at >> 16);
    offset = static_cast<std::uint16_t>(at);
}

void Terminate(std::uint8_t code, std::string_view lastWords)
{
    FlushStandardOutput();
    RestoreLoadTimeVectors();
    WriteRaw(lastWords.data(), lastWords.size());
    DetachMachine();
    _exit(code);
}

// A machine fault does not end the run through Terminate: Terminate would put
// the load-time vectors back into the very machine that has just failed, and a
// patch's vectors set before the fault stay as they are, as the message says
// (a debugger port whose stub refused a write, its link still working, puts
// them back itself first).
void MachineFault(const char* what, const char* path, const char* reason)
{
    FlushStandardOutput();
    char message[PathSize + 512];  // the longest name, with room for any reason
    int n = snprintf(message, sizeof message, "\r\nFATAL ERROR: %s%s: %s", what, path, reason);
    if (n > 0)
        WriteRaw(message, std::strlen(message));
    DetachMachine();
    _exit(255);
}

void CatchSignals(const int* signals, std::size_t count, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < count; ++i) {
        sigaction(signals[i], &action, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN)
            sigaction(signals[i], &previous[i], nullptr);
    }
}

std::size_t EndingSignals(int* out)
{
    static constexpr int Standard[] = {
        SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT, SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
        SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
    };
    std::size_t n = 0;
    for (int sig : Standard)
        out[n++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && n < MaxEndingSignals; ++sig)
        out[n++] = sig;
    return n;
}

void PrepareProcess(int argc, char** argv)
{
    // A closed pipe or the file-size limit is an ordinary failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    PrepareStandardHandles();
    SetArguments(argc, argv);
}
