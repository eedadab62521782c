// What the host program's machine files share among themselves (not part of the
// machine interface the core sees).
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

// The command line, joined and split again as DOS splits a command tail.
void SetArguments(int argc, char** argv);

// Called once at the start: makes sure file descriptors 0 to 2 exist, so no
// file the program opens can take the place of standard output.
void PrepareStandardHandles();

// Flushes standard output's buffer (if any) and closes nothing.
void FlushStandardOutput();

// The memory image stands for the PC's memory: attached on first use, locked
// for the whole run.
void AttachMachine();
// True when the file is the memory image itself (so no output may replace it).
bool IsMachineImage(const struct stat& st);
// Releases the lock and the mapping; called at the end of the run.
void DetachMachine();

// Ends the run after a fault of the machine itself (no image, a bad image, a
// read-only image under a patch): the message on a line of its own, exit 255.
[[noreturn]] void MachineFault(const char* what, const char* path, const char* reason);

// An emulator's ELF core dump (QEMU's dump-guest-memory) as the machine. The
// real-mode address space, 0000:0000 to FFFF:FFFF, is all that a run can reach.
constexpr std::size_t RealModeSpan = 0xFFFF * 16 + 0xFFFF + 1;
// True when the file begins with the ELF magic number.
bool IsElfFile(const std::uint8_t* file, std::size_t size);
// Lays out the physical memory that the core's PT_LOAD segments hold (at their
// p_paddr) in memory: FFh where no segment lies, zero past a segment's file
// bytes. Returns null, or what is wrong with the file (a short or damaged core,
// one without the vector table).
const char* ReadElfCore(const std::uint8_t* file, std::size_t size, std::uint8_t (&memory)[RealModeSpan]);
// What a file is when it begins like one of the compressed dumps (kdump, a
// Windows crash dump), which hold no plain memory; else null.
const char* OtherDumpFormat(const std::uint8_t* file, std::size_t size);

// The built-in model of a PC after DOS boot, as the bytes of a memory image.
constexpr std::size_t SimulatedPcSize = 0x100000;
void BuildSimulatedPc(std::uint8_t* memory);
