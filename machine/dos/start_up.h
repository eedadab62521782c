// What the DOS program's platform files share among themselves (not part of
// the machine interface the core sees).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The PSP that DOS builds in front of the program, at offset 0 of its segment
// (the linker script places Psp there).
struct ProgramSegmentPrefix {
    std::uint8_t header[0x80];
    std::uint8_t tailLength;  // the command tail, as typed after the program name
    char tail[127];           // ended by CR
};
static_assert(sizeof(ProgramSegmentPrefix) == 256, "the PSP is 256 bytes");
extern "C" const ProgramSegmentPrefix Psp;

// Called by start.S once the stack and .bss are ready: the rest of the
// start-up, then the program entry (each program's entry file has it).
extern "C" [[noreturn]] void StartUp();

// Keeps the load-time vectors as the table holds them now, before anything
// else runs. A program that never calls it (VEXMAP) puts no vector back.
void SaveLoadTimeVectors();

// Splits the command tail into the words Argument gives.
void SplitCommandTail();
