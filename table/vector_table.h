// The one in-memory interrupt vector table and the null check of its entries.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// One far pointer as the processor stores an interrupt vector: offset, then
// segment, each a little-endian word.
struct [[gnu::packed]] VectorEntry {
    std::uint16_t offset;
    std::uint16_t segment;
};

constexpr int VectorCount = 256;

// The table of the whole program, byte for byte the layout of the real table at
// 0000:0000. All zero at start; every reader fills it and every writer reads it
// in place.
extern VectorEntry VectorTable[VectorCount];

static_assert(sizeof(VectorEntry) == 4, "a vector is a 4-byte far pointer");
static_assert(sizeof(VectorTable) == 1024, "the table is 256 vectors, no padding");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "table bytes are copied to and from files and memory without conversion");

constexpr bool IsNullVector(VectorEntry e) { return e.segment == 0 && e.offset == 0; }
