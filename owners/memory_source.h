// Where the owner map reads memory from: the live machine, or a memory image
// opened beside it, so that one run can look at two memories.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "machine/services.h"

// All zero is the live machine, so that a map in .bss starts as one.
struct MemorySource {
    bool fromImage = false;  // else the live machine
    MemoryImage image = 0;
};

constexpr MemorySource LiveMemorySource() { return MemorySource{}; }
constexpr MemorySource ImageMemorySource(MemoryImage image) { return MemorySource{true, image}; }

// The highest linear address real-mode code can reach (FFFF:FFFF) and one past it.
constexpr std::uint32_t RealModeEnd = 0x10FFF0;

// The count bytes at the linear address; FFh where the memory has none (also
// past FFFF:FFFF).
void ReadMemory(const MemorySource& memory, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count);
std::uint8_t ReadMemoryByte(const MemorySource& memory, std::uint32_t address);
std::uint16_t ReadMemoryWord(const MemorySource& memory, std::uint32_t address);
// Runs a software interrupt on the memory's own processor; false where there
// is none (every image, and a live machine without a processor to ask).
bool CallMachine(const MemorySource& memory, std::uint8_t number, InterruptRegisters& regs);

// The little-endian words and far pointers of a buffer read from memory.
constexpr std::uint16_t WordAt(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
constexpr VectorEntry FarPointerAt(const std::uint8_t* p) { return VectorEntry{WordAt(p), WordAt(p + 2)}; }
constexpr std::uint32_t Linear(VectorEntry e) { return e.segment * 16u + e.offset; }
