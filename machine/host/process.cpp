// The host programs' process: its preparation, the command line, the end of the run.
// SPDX-License-Identifier: MIT
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "machine/common/command_words.h"
#include "machine/common/port_platform.h"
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

}  // namespace

std::string_view CommandLineWord(int n, int& count)
{
    if (ShellWords) {
        count = HostArgumentCount - 1;
        return n >= 1 && n < HostArgumentCount ? std::string_view(HostArguments[n]) : std::string_view();
    }
    return CommandWord(HostArguments + 1, HostArgumentCount - 1, n, count);
}

void WriteLastWords(std::string_view s)
{
    const char* at = s.data();
    std::size_t n = s.size();
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, at, n);
        if (w <= 0)
            return;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
}

void EndProcess(std::uint8_t code) { _exit(code); }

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

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // The place within the program, as a 32-bit offset from its first code byte.
    extern const char __executable_start[];
    auto at = static_cast<std::uint32_t>(static_cast<const char*>(address) - __executable_start);
    segment = static_cast<std::uint16_t>(at >> 16);
    offset = static_cast<std::uint16_t>(at);
}

void CatchSignals(const int* signals, std::size_t count, void (*handler)(int), struct sigaction* previous,
                  bool holdTheOthers)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; holdTheOthers && i < count; ++i)
        sigaddset(&action.sa_mask, signals[i]);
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

namespace {

// The guard of an attached debugger port, or of an image that a run changes:
// every ending signal calls the farewell, then ends the process by the same
// signal. Another ending signal meanwhile waits until the farewell is done,
// which runs once.
int Guarded[MaxEndingSignals];
std::size_t GuardedCount;
struct sigaction Previous[MaxEndingSignals];
void (*volatile Farewell)();

void OnEndingSignal(int sig)
{
    if (void (*farewell)() = __atomic_exchange_n(&Farewell, nullptr, __ATOMIC_SEQ_CST))
        farewell();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void GuardEnding(void (*farewell)())
{
    GuardedCount = EndingSignals(Guarded);
    CatchSignals(Guarded, GuardedCount, OnEndingSignal, Previous, true);
    Farewell = farewell;
}

void UnguardEnding()
{
    Farewell = nullptr;
    for (std::size_t i = 0; i < GuardedCount; ++i)
        sigaction(Guarded[i], &Previous[i], nullptr);
    GuardedCount = 0;
}

void PrepareProcess(int argc, char** argv)
{
    // A closed pipe or the file-size limit is an ordinary failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    PrepareStandardHandles();
    SetArguments(argc, argv);
}
