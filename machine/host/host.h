// What the host program's machine files share among themselves (not part of the
// machine interface the core sees).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <csignal>

#include <sys/stat.h>

#include "machine/common/memory_image.h"
#include "table/vector_table.h"

// Room for a path name the system accepts (PATH_MAX, its terminating zero included).
constexpr std::size_t PathSize = 4096;

// Milliseconds on a clock that only goes forward: for the bounded waits.
inline long long MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The command line, joined and split again as DOS splits a command tail.
void SetArguments(int argc, char** argv);
// The command line as the shell gave it: each argument one word, as it is.
void SetShellArguments(int argc, char** argv);
// The run only reads the machine (VEXMAP): no load-time vectors are kept, so
// the machine is attached only where the run reads it.
void SetReadOnlyRun();
// The program's entry once the process is ready (the signals, the standard
// handles): each program's main file calls it.
void PrepareProcess(int argc, char** argv);

// Called once at the start: makes sure file descriptors 0 to 2 exist, so no
// file the program opens can take the place of standard output.
void PrepareStandardHandles();

// Flushes standard output's buffer (if any) and closes nothing.
void FlushStandardOutput();

// Puts handler on each of the count signals, keeping in previous what was
// there (for sigaction to put back); a signal that whoever started the program
// ignores (nohup, a shell's background job) stays ignored.
void CatchSignals(const int* signals, std::size_t count, void (*handler)(int), struct sigaction* previous);

// The signals that can be caught and whose default action ends the process,
// the real-time ones included: each lets go of what the run holds (a guest,
// the terminal's mode) before it ends the run. SIGBUS is not among them (the
// image machine reports a cut-short image by it), nor SIGPIPE and SIGXFSZ,
// which the program ignores. Fills out (room for MaxEndingSignals); returns
// the count.
constexpr std::size_t MaxEndingSignals = 64;
std::size_t EndingSignals(int* out);

// --- The machine ---------------------------------------------------------------
//
// The live-memory services (machine.cpp) work on one kind of machine, the
// backend, chosen by the name of the machine and attached on first use. A
// vector is the far pointer as the table holds it: the offset in the low word.

struct MachineBackend {
    // Attaches to the machine the name stands for; a fault ends the run.
    void (*attach)(const char* name);
    // Lets go of the machine: the lock, the mapping or the connection.
    void (*detach)();
    // Takes the machine for changes until detach, after waiting a bounded time
    // for another run that holds it; so two runs that change the machine
    // never interleave.
    void (*lock)();
    // The 256 vectors, each read whole.
    void (*readTable)(std::uint32_t (&vectors)[VectorCount]);
    std::uint32_t (*readVector)(std::uint8_t n);
    // The byte at a linear address; FFh where the machine has no memory.
    std::uint8_t (*readByte)(std::uint32_t address);
    // The count bytes from a linear address on (FFh where the machine has no
    // memory), fetched at once where the machine is slow to ask.
    void (*readBytes)(std::uint32_t address, std::uint8_t* buffer, std::size_t count);
    // Writes vector n whole; a machine that cannot take it ends the run with
    // a message naming the vector NOT set (or, where nobody can tell, one
    // that may or may not be set).
    void (*writeVector)(std::uint8_t n, std::uint32_t value);
    // Sets vector n to desired only if it still holds expected, in one step
    // that nobody else's change can come between; false when it did not.
    bool (*compareAndSwap)(std::uint8_t n, std::uint32_t expected, std::uint32_t desired);
    // Before a key wait, which may be long: the machine is left to itself.
    // (Nothing is needed after it: a backend that let go attaches again on
    // its next use.)
    void (*beforeKeyWait)();
};

// A memory image file (image_machine.cpp).
extern const MachineBackend ImageMachine;
// The PC behind a debugger stub, named gdb:HOST:PORT or gdb:/PATH (gdb_machine.cpp).
extern const MachineBackend DebuggerPortMachine;
bool IsDebuggerPortName(const char* name);

// The name of the machine: VEXTOOL_MACHINE as given, else the default simulated
// PC, which is made on first use (image_location.cpp).
void LocateMachine(char (&name)[PathSize]);

// Whether VEXTOOL_MACHINE names the machine (else it is the simulated PC).
bool MachineNamedByUser();

// Releases the machine; called at the end of the run.
void DetachMachine();
// Called by the key wait before it waits.
void MachineBeforeKeyWait();
// True when the file is the memory image in use (so no output may replace it).
bool IsMachineImage(const struct stat& st);

// Ends the run after a fault of the machine itself (no image, a bad image, a
// read-only image under a patch): the message on a line of its own, exit 255.
[[noreturn]] void MachineFault(const char* what, const char* path, const char* reason);
