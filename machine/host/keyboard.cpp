// WaitKey for the host program: one key press from the controlling terminal.
//
// The terminal is put into non-canonical mode without echo for the wait and
// always put back, also when a signal ends or stops the program meanwhile.
// Ctrl-C still interrupts, as Ctrl-Break does on DOS. Without a terminal there
// is no keyboard to wait for, and the wait returns at once.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "machine/services.h"

namespace {

int Terminal = -1;
bool NoTerminal;
termios Saved;
termios Raw;

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

void OnSignal(int sig)
{
    if (sig == SIGCONT) {
        tcsetattr(Terminal, TCSANOW, &Raw);
        return;
    }
    tcsetattr(Terminal, TCSANOW, &Saved);
    signal(sig, SIG_DFL);
    raise(sig);  // for SIGTSTP the program stops here, and goes on after SIGCONT
    if (sig == SIGTSTP)
        signal(sig, OnSignal);
}

bool OpenTerminal()
{
    if (Terminal >= 0)
        return true;
    if (NoTerminal)
        return false;
    Terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Terminal < 0 || tcgetattr(Terminal, &Saved) != 0) {
        if (Terminal >= 0)
            close(Terminal);
        Terminal = -1;
        NoTerminal = true;
        return false;
    }
    Raw = Saved;
    Raw.c_lflag &= ~(ICANON | ECHO);
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    return true;
}

bool ReadByte(unsigned char& c)
{
    for (;;) {
        ssize_t n = read(Terminal, &c, 1);
        if (n == 1)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace

void WaitKey()
{
    if (!OpenTerminal())
        return;
    struct sigaction action = {}, previous[sizeof HandledSignals / sizeof HandledSignals[0]];
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof HandledSignals / sizeof HandledSignals[0]; ++i)
        sigaction(HandledSignals[i], &action, &previous[i]);
    tcsetattr(Terminal, TCSANOW, &Raw);

    unsigned char c = 0;
    if (ReadByte(c) && c == 0x1B) {
        // A key that sends an escape sequence (arrows, function keys) is one
        // key: its bytes arrive together, so wait a tenth of a second at most.
        termios quick = Raw;
        quick.c_cc[VMIN] = 0;
        quick.c_cc[VTIME] = 1;
        tcsetattr(Terminal, TCSANOW, &quick);
        if (ReadByte(c) && (c == '[' || c == 'O')) {
            bool csi = c == '[';
            while (ReadByte(c) && csi && (c < 0x40 || c > 0x7E)) {
            }
        }
    }

    tcsetattr(Terminal, TCSANOW, &Saved);
    for (std::size_t i = 0; i < sizeof HandledSignals / sizeof HandledSignals[0]; ++i)
        sigaction(HandledSignals[i], &previous[i], nullptr);
}
