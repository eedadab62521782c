// Memory images, as every platform that keeps a PC's memory in a file reads
// them: the vector table at their start, read and written a whole vector at a
// time; an emulator's ELF core laid out into the real-mode address space; and
// the built-in simulated PC. Plain C++, no system calls.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "table/vector_table.h"

// The bytes of the vector table at 0000:0000.
constexpr std::size_t VectorTableBytes = sizeof VectorTable;

// --- Vectors in shared memory ------------------------------------------------
//
// An image may be the RAM of an emulator that runs meanwhile, or be changed by
// another run: vectors are read and written as whole aligned 32-bit words (the
// offset in the low word), so nobody ever sees half of one.

inline std::uint32_t* VectorSlot(std::uint8_t* memory, std::uint8_t n)
{
    return reinterpret_cast<std::uint32_t*>(memory) + n;
}

inline std::uint32_t LoadVector(std::uint8_t* memory, std::uint8_t n)
{
    return __atomic_load_n(VectorSlot(memory, n), __ATOMIC_RELAXED);
}

// The whole table, vector by vector, each one whole.
inline void LoadTable(std::uint8_t* memory, std::uint32_t (&vectors)[VectorCount])
{
    for (int n = 0; n < VectorCount; ++n)
        vectors[n] = LoadVector(memory, static_cast<std::uint8_t>(n));
}

inline void StoreVector(std::uint8_t* memory, std::uint8_t n, std::uint32_t value)
{
    __atomic_store_n(VectorSlot(memory, n), value, __ATOMIC_RELAXED);
}

// Sets vector n to desired only if it still holds expected, in one step.
inline bool SwapVector(std::uint8_t* memory, std::uint8_t n, std::uint32_t expected, std::uint32_t desired)
{
    return __atomic_compare_exchange_n(VectorSlot(memory, n), &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// The byte at a linear address of an image of size bytes; FFh past its end.
inline std::uint8_t LoadByte(const std::uint8_t* memory, std::size_t size, std::uint32_t address)
{
    return address < size ? __atomic_load_n(memory + address, __ATOMIC_RELAXED) : 0xFF;
}

// The count bytes from a linear address of an image of size bytes on; FFh
// past its end.
inline void CopyImageBytes(const std::uint8_t* memory, std::size_t size, std::uint32_t address, std::uint8_t* buffer,
                           std::size_t count)
{
    std::size_t inImage = address < size ? size - address : 0;
    if (inImage > count)
        inImage = count;
    if (inImage > 0)
        std::memcpy(buffer, memory + address, inImage);
    std::memset(buffer + inImage, 0xFF, count - inImage);  // nothing there
}

// --- The attached image ----------------------------------------------------------
//
// Where a platform holds the PC's memory in its own address space (a file's
// mapping, a laid-out ELF core, the simulated PC, the page's copy of a dump),
// its image machine reads and writes it the same way: through the image that
// its attach sets here, with these accessors in its backend.
struct AttachedImage {
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    bool readOnly = false;
    const char* name = "";  // the machine's name, for a message
    // Why a read-only image may not be written, where the system knows more.
    const char* refusal = "read-only";
};
extern AttachedImage Attached;

void AttachedReadTable(std::uint32_t (&vectors)[VectorCount]);
std::uint32_t AttachedReadVector(std::uint8_t n);
std::uint8_t AttachedReadByte(std::uint32_t address);
void AttachedReadBytes(std::uint32_t address, std::uint8_t* buffer, std::size_t count);
// Writes vector n whole; a read-only image ends the run with a message that
// names the vector NOT set.
void AttachedWriteVector(std::uint8_t n, std::uint32_t value);
// False also where the image is read-only: nothing was set.
bool AttachedCompareAndSwap(std::uint8_t n, std::uint32_t expected, std::uint32_t desired);
// The attached image costs the machine nothing while the program waits for a key.
void AttachedKeepDuringKeyWait();

// Takes an image file for changes, so that two runs that change it never
// interleave: tryLock (true when the lock is taken, false when another run
// holds it; any other failure ends the run itself) is asked again and again,
// with a pause of a few milliseconds between, until it is taken or the wait
// of a few seconds is over, which ends the run with a message. The lock is
// polled, never waited for inside the system: such a wait, broken by a
// signal the run inherited blocked, would never end (mapped_image.cpp).
// From then on until EndChanges, an ending of the process from outside (a
// signal, Ctrl-C: GuardEnding) first puts the load-time vectors back as the
// end of the run would (PutBackAtOnce), then calls letGo, which lets the
// image go with only calls that a signal handler may make.
void TakeForChanges(bool (*tryLock)(), void (*pause)(), void (*letGo)());
// In the detach, before the image goes: the guard ends, if taken.
void EndChanges();

// Once a platform has mapped an image file into Attached (its guard against a
// page that cannot be read already set): an ELF core is laid out into memory
// of its own, read-only (a patch could not reach the file), and unmap lets the
// mapping go; a compressed dump, or a file too short for the table, ends the
// run with a message that names path (mapped_image.cpp).
void TakeMappedImage(const char* path, void (*unmap)());

// --- ELF cores and other dumps ---------------------------------------------------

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
// The same for a file read a piece at a time (a page holds only the parts of
// a large dump that a run needs): bytes gives the count bytes at offset, which
// the reader has checked lie inside the file of size bytes, or null when the
// source does not hold them; the reader then returns ElfBytesMissing.
struct ElfFile {
    const std::uint8_t* (*bytes)(const void* context, std::uint64_t offset, std::size_t count);
    const void* context;
    std::uint64_t size;
};
extern const char* const ElfBytesMissing;
const char* ReadElfCore(const ElfFile& file, std::uint8_t (&memory)[RealModeSpan]);
// What a file is when it begins like one of the compressed dumps (kdump, a
// Windows crash dump), which hold no plain memory; else null.
const char* OtherDumpFormat(const std::uint8_t* file, std::size_t size);

// --- The simulated PC --------------------------------------------------------------

// The built-in model of a PC after DOS boot, as the bytes of a memory image.
constexpr std::size_t SimulatedPcSize = 0x100000;
void BuildSimulatedPc(std::uint8_t* memory);
