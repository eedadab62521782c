// The one interface between the program and its machine: live memory, keyboard,
// command line, files and the end of the process. One implementation per platform
// (machine/dos/, machine/host/), chosen by the build; nothing else touches the platform.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "table/text.h"
#include "table/vector_table.h"

// --- Live memory -----------------------------------------------------------

// Copies the 1024 bytes at 0000:0000 into the table, in one pass.
void ReadLiveTable(VectorEntry (&table)[VectorCount]);
// The value live vector n holds now.
VectorEntry ReadLiveVector(std::uint8_t n);
// The byte at segment:offset as memory holds it now.
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);
// Takes the live table for changes, before the first vector read for a patch
// line: from here to the end of the run no other run changes it (the host
// program locks its machine; under DOS nothing else runs meanwhile).
void ClaimLiveTable();
// Sets live vector n the way the operating system does (INT 21h, AH=25h).
void SetVector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset);
// Puts live vector n back to its load-time value, at the start and the end of
// a run. DOS sets it as SetVector does. The host program writes only a vector
// that this run set, and only while it still holds what the run set, so that a
// change made meanwhile by the machine's own software or another run is kept.
void RestoreVector(std::uint8_t n, VectorEntry loadTime);

// The count bytes from segment:offset on, as memory holds them now, in one
// pass where the machine allows (a debugger port fetches each 4 KiB block it
// touches once); FFh where the machine has no memory. The read does not wrap
// at the end of the segment: offset + count is at most 10000h.
void ReadLiveBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t* buffer, std::uint16_t count);

// The registers of a software interrupt asked of the machine's own software.
struct InterruptRegisters {
    std::uint16_t ax, bx, cx, dx, si, di, ds, es;
    std::uint16_t flags;
};
// Runs INT number on the machine's processor with these registers, and gives
// back the ones its handler returns; false where the machine has no processor
// to ask (a memory image, a port, the simulated PC): regs are then as they were.
bool CallInterrupt(std::uint8_t number, InterruptRegisters& regs);

// What the live machine is, for a header that names it.
enum class MachineKind : std::uint8_t { ThisPc, SimulatedPc, MemoryImage, DebuggerPort };
// The kind of the live machine and its name (the image's path, the port),
// without attaching to it; the name stays valid for the run.
MachineKind LiveMachine(std::string_view& name);

// Memory images other than the live machine, read-only (the host program's
// sources: a raw dump, an emulator's shared RAM file, an ELF core). Up to
// MaxMemoryImages per run; DOS has none.
using MemoryImage = std::int16_t;
constexpr int MaxMemoryImages = 2;
// Opens the image; false with the reason (a short text of the system's) when
// it cannot be read as one.
bool OpenMemoryImage(const Text& name, MemoryImage& image, Text& reason);
// Like ReadLiveBytes, from an open image at a linear address.
void ReadImageBytes(MemoryImage image, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count);

// True when the two names stand for one file that exists, whatever their
// spelling (another case, a path, a link): VEXMAP never writes over a source.
bool SameFile(const Text& a, const Text& b);

// The vectors whose load-time values are put back at start-up and at the end
// of every run.
constexpr std::size_t LoadTimeVectorCount = 19;
inline constexpr std::uint8_t LoadTimeVectorNumbers[LoadTimeVectorCount] = {
    0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75,
};
// The vectors saved before the program's first step, in the order of
// LoadTimeVectorNumbers.
VectorEntry LoadTimeVector(std::size_t k);
// Puts them back into the live table, in that order, through RestoreVector. The
// one implementation is the core's (machine/live_table.cpp): the start-up step
// and every platform's Terminate call it.
void RestoreLoadTimeVectors();

// --- Keyboard and command line ---------------------------------------------

// Waits for one key press and discards it; nothing is echoed.
void WaitKey();
// The command tail split at every run of characters 0 to 32, no quoting.
int ArgumentCount();
// Argument n (from 1) as typed, or the empty text when there are fewer.
Text Argument(int n);

// --- Files -----------------------------------------------------------------

using FileHandle = std::int16_t;

FileHandle StandardOutput();
// Each returns false on failure; LastError() then gives the error number.
bool OpenForReading(const Text& name, FileHandle& handle);
bool CreateFile(const Text& name, FileHandle& handle);
bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got);
// Writes all count bytes, or fails. A write that the system cuts short (DOS
// takes fewer bytes than it was given) or cannot finish (the host's disk is
// full, a quota or the file-size limit is reached) fails with DiskFullError;
// any other refusal with the system's own error number. Bytes taken before
// the failure stay written.
bool WriteFile(FileHandle handle, const void* data, std::uint16_t count);
// Hands everything written so far to the system (a platform may hold writes back).
bool FlushFile(FileHandle handle);
bool CloseFile(FileHandle handle);
// Removes the file of that name (closed), as CreateFile would have found it.
bool RemoveFile(const Text& name);
std::uint16_t LastError();

// The error number of a write cut short: the disk took fewer bytes than it was given.
constexpr std::uint16_t DiskFullError = 101;

// --- End of the run --------------------------------------------------------

// The program location of a code address, as the report of a runtime error shows it.
void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset);

// Ends the process with the exit code: flushes standard output, writes the
// load-time vectors back, writes lastWords (if any) to standard output
// unbuffered, and exits.
[[noreturn]] void Terminate(std::uint8_t code, std::string_view lastWords = {});
