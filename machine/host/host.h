// What the host program's machine files share among themselves (not part of the
// machine interface the core sees).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include <csignal>

#include <sys/stat.h>

#include "machine/common/clock.h"
#include "machine/common/live_machine.h"
#include "machine/common/memory_image.h"
#include "machine/common/run_end.h"
#include "table/vector_table.h"

// Room for a path name the system accepts (PATH_MAX, its terminating zero
// included), a machine's name among them.
constexpr std::size_t PathSize = MachineNameSize;


// The command line, joined and split again as DOS splits a command tail.
void SetArguments(int argc, char** argv);
// The command line as the shell gave it: each argument one word, as it is.
void SetShellArguments(int argc, char** argv);
// The program's entry once the process is ready (the signals, the standard
// handles): each program's main file calls it.
void PrepareProcess(int argc, char** argv);

// Called once at the start: makes sure file descriptors 0 to 2 exist, so no
// file the program opens can take the place of standard output.
void PrepareStandardHandles();

// Puts handler on each of the count signals, keeping in previous what was
// there (for sigaction to put back); a signal that whoever started the program
// ignores (nohup, a shell's background job) stays ignored. With holdTheOthers,
// the handler of one is not cut into by another of them: that one waits.
void CatchSignals(const int* signals, std::size_t count, void (*handler)(int), struct sigaction* previous,
                  bool holdTheOthers = false);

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
// The live-memory services are machine/common/live_machine.cpp's, on one of
// two kinds of machine, chosen by its name (image_location.cpp: BackendFor):
// the memory image, or the debugger port (machine/common/debugger_port.h).

// A memory image file (image_machine.cpp).
extern const MachineBackend ImageMachine;

// True when the file is the memory image in use (so no output may replace it).
bool IsMachineImage(const struct stat& st);
// Whether file is what standard output writes to, and the turn of standard
// output away from a machine image it would write into (files.cpp).
bool IsStandardOutput(const struct stat& file);
void TurnStandardOutputFrom(const struct stat& image);
// True when the file is a memory image the run reads as a source, or the one
// VEXTOOL_MACHINE names (memory_images.cpp): no output may replace either.
bool IsSourceImage(const struct stat& st);
