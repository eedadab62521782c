// Runs the built host program in a fresh temporary directory, as a user would.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support.h"

namespace e2e {

struct Result {
    int code = -1;       // exit code, or 128 + signal
    std::string out;     // standard output
};

// How long, in seconds, a program a test starts may take, unless the test
// says otherwise.
inline constexpr int TimeLimit = 30;

struct Options {
    std::string stdoutPath;   // standard output to this file instead of a capture
    bool closeStdout = false; // standard output closed (>&-)
    long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    bool brokenPipe = false;  // standard output a pipe whose reader has gone
    std::vector<std::string> env;  // extra NAME=VALUE
    std::string stdinPath;    // standard input from this file (else /dev/null, or the terminal)
    int uid = -1, gid = -1;   // run as this user and group instead of the test's own
    std::string program;      // this copy of the program instead of the build's
    int seconds = TimeLimit;  // how long a run may take before it is killed (its code is then -2)
    bool blockSignals = false;  // started with every signal blocked, as a parent may leave it
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // The memory image the program sees as the PC (VEXTOOL_MACHINE).
    void SetMachine(const std::vector<std::uint8_t>& image);
    std::vector<std::uint8_t> Machine() const;
    std::string MachinePath() const { return Path("pc.img"); }

    // The program with these words as its command line; code -2 when it had
    // not ended within options.seconds (it is then killed).
    Result Run(const std::vector<std::string>& args, const Options& options = {}) const;
    // The program started in the background with standard output on stdoutFd
    // (and standard input /dev/null); its process id, for ExitCode.
    pid_t Start(const std::vector<std::string>& args, int stdoutFd, const Options& options = {}) const;
    // The program started on a new terminal (a pty in its usual line mode,
    // with the usual control characters), as the foreground job of its
    // session; master is the terminal's other side. Standard input or output
    // goes to the file the options name instead, where they name one.
    // With job, the program is a job of a small shell that has given it the
    // terminal, as a shell with job control does (so that it can be stopped):
    // *job is the program's process id, and the one returned is the shell's,
    // which ends with the program's exit code.
    pid_t StartOnTerminal(const std::vector<std::string>& args, int& master, const Options& options = {},
                          pid_t* job = nullptr) const;
    // The same under a terminal (a pty). Up to `keys` keys are typed, one for
    // each vector line shown; code is -2 when the program was still waiting
    // after three quiet seconds, or still running after options.seconds (it
    // is then killed).
    Result RunOnTerminal(const std::vector<std::string>& args, int keys, int* keysTaken = nullptr,
                         bool* terminalRestored = nullptr, const Options& options = {}) const;

private:
    std::string dir_;
};

// The exit code of a started program once it ends, or 128 + signal. It is
// asked every few milliseconds; a program that has not ended within the
// seconds is killed (SIGKILL, by its process id) and reaped, and the code is
// -2. -1 when pid is no child of the test's, or has been reaped already.
int ExitCode(pid_t pid, int seconds = TimeLimit);
// Up to size bytes a started program writes to fd (the read end of its pipe),
// as read() returns them: 0 at the end, -1 when none came within the seconds.
ssize_t ReadSome(int fd, char* buf, std::size_t size, int seconds = TimeLimit);
// What a started program writes to fd until every writer has closed it, or
// what came within the seconds.
std::string ReadToEnd(int fd, int seconds = TimeLimit);
// What a started program writes to fd (left open) until its end, and then its
// exit code, both within the seconds; code -2 when it had not done so by
// then (it is then killed, as by ExitCode).
Result Finish(pid_t pid, int fd, int seconds = TimeLimit);

// A started program ended when the scope is left, unless it has been reaped
// already: killed by its process id and reaped, so that an assertion that
// ends a test early leaves no process behind.
class Reaped {
public:
    explicit Reaped(pid_t pid) : pid_(pid) {}
    ~Reaped();
    Reaped(const Reaped&) = delete;
    Reaped& operator=(const Reaped&) = delete;

private:
    pid_t pid_;
};

// The state letter of a process in /proc/PID/stat (S sleeping, T stopped,
// ...), '?' when there is none.
char ProcessState(pid_t pid);
// Whether the process sleeps (in a write to a full pipe, say) just now.
bool IsAsleep(pid_t pid);
// The lines of /proc/locks that name the process: the locks it holds, and
// those it waits for (marked "->").
std::vector<std::string> LocksOf(pid_t pid);
// Whether the terminal is in its usual line mode (canonical input, echo on).
bool InLineMode(int master);
// Asks test every 10 ms until it holds; false if it has not within the seconds.
bool Eventually(const std::function<bool()>& test, int seconds = 60);

// A 1 MiB PC image holding the sample table (tests/support.h) and its
// SampleLiveOnly vector, the byte at the sample's IRET CFh.
std::vector<std::uint8_t> SampleMachine();
void SetVector(std::vector<std::uint8_t>& image, int n, std::uint16_t segment, std::uint16_t offset);

std::string CrLf(const std::string& lfText);  // "\n" to "\r\n"

// What the program writes, as the tests expect it.
namespace expect {
// The four banner lines.
extern const std::string Banner;
// The banner and the three announcement lines; the names as the program
// aligns them (right-aligned name in 8 characters, then the extension).
std::string Announcement(const std::string& in, const std::string& out, const std::string& type);
// The line a patch run prints before and after its patches.
extern const std::string Warning;
// The listing of SampleDat on SampleMachine; with iretAtZero the byte at
// 0000:0000 is CFh, so every null vector carries both markers.
std::string SampleListing(bool iretAtZero);
// The size of the listing of SampleMachine's live table: a NULL marker on
// every vector but the sample's and SampleLiveOnly, and one IRET.
inline constexpr std::size_t SampleMachineListingSize =
    support::ListingSize(256 - std::size(support::SampleVectors) - 1 + 1);
}  // namespace expect

// The DAT image of the sample table: SampleMachine's without SampleLiveOnly.
std::string SampleDat();
// Vector n of an image as segment << 16 | offset.
std::uint32_t VectorOf(const std::vector<std::uint8_t>& image, int n);

}  // namespace e2e
