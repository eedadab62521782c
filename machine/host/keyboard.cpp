// WaitKey for the host program: one key press from standard input, where a
// person can answer it.
//
// A key is waited for only when standard input and standard output are both
// terminals; otherwise (a pipe, a file, a script) the wait returns at once.
// The terminal is put into non-canonical mode without echo for the wait and
// always put back, also when a signal ends or stops the program meanwhile; a
// stopped program that goes on sets the mode again and goes on waiting. Ctrl-C
// still interrupts, as Ctrl-Break does on DOS.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

#include "machine/host/host.h"
#include "machine/services.h"

namespace {

constexpr int Keyboard = STDIN_FILENO;
termios Saved;
termios Raw;

// Every signal that ends the process, and the stop and the going on.
constexpr std::size_t MaxHandled = MaxEndingSignals + 2;

// Only the terminal's foreground job may set its mode; a job in the
// background would be stopped for trying.
bool InForeground() { return tcgetpgrp(Keyboard) == getpgrp(); }

void SetMode(const termios& mode)
{
    if (InForeground())
        tcsetattr(Keyboard, TCSANOW, &mode);
}

void Unblock(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnSignal(int sig)
{
    int savedErrno = errno;
    if (sig == SIGCONT) {  // going on after a stop from outside (SIGSTOP)
        SetMode(Raw);
        errno = savedErrno;
        return;
    }
    SetMode(Saved);
    // The signal again with its default action, which the handler would
    // otherwise hold back until it returns: the process ends or stops here.
    struct sigaction standard = {}, mine;
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(sig, &standard, &mine);
    Unblock(sig);
    raise(sig);
    // Only a stop comes back here, once the job goes on.
    sigaction(sig, &mine, nullptr);
    SetMode(Raw);
    errno = savedErrno;
}

bool ReadByte(unsigned char& c)
{
    for (;;) {
        ssize_t n = read(Keyboard, &c, 1);
        if (n == 1)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace

void WaitKey()
{
    if (!isatty(Keyboard) || !isatty(STDOUT_FILENO) || tcgetattr(Keyboard, &Saved) != 0)
        return;  // nobody to press a key
    Raw = Saved;
    Raw.c_lflag &= ~(ICANON | ECHO);
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    MachineBeforeKeyWait();
    int handled[MaxHandled];
    std::size_t count = EndingSignals(handled);
    handled[count++] = SIGTSTP;
    handled[count++] = SIGCONT;
    struct sigaction previous[MaxHandled];
    CatchSignals(handled, count, OnSignal, previous);
    SetMode(Raw);

    unsigned char c = 0;
    if (ReadByte(c) && (c == 0x1B || (c >= 0xC2 && c <= 0xF4))) {
        // A key that sends several bytes is one key: an escape sequence
        // (arrows, function keys) or a character of more than one byte in
        // UTF-8 (é, €). Its bytes arrive together, so wait a tenth of a
        // second at most for each.
        termios quick = Raw;
        quick.c_cc[VMIN] = 0;
        quick.c_cc[VTIME] = 1;
        SetMode(quick);
        if (c != 0x1B) {
            int following = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            while (following-- > 0 && ReadByte(c) && c >= 0x80 && c <= 0xBF) {
            }
        } else if (ReadByte(c) && (c == '[' || c == 'O')) {
            bool csi = c == '[';
            while (ReadByte(c) && csi && (c < 0x40 || c > 0x7E)) {
            }
        }
    }

    SetMode(Saved);
    for (std::size_t i = 0; i < count; ++i)
        sigaction(handled[i], &previous[i], nullptr);
}
