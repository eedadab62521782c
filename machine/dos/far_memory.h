// Memory outside the program's segment, read through FS: one tiny accessor per
// width. The asm is volatile and takes the segment as an operand, so the
// compiler can neither drop a read nor move it across a segment change.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

inline void set_fs(std::uint16_t segment)
{
    asm volatile("movw %0, %%fs" : : "rm"(segment));
}

inline std::uint16_t get_cs()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=rm"(segment));
    return segment;
}

// The offset goes in a 32-bit register: any of them can address memory with a
// 32-bit address size, and its high half is zero.
inline std::uint8_t rdfs8(std::uint16_t offset)
{
    std::uint8_t v;
    asm volatile("movb %%fs:(%1), %0" : "=q"(v) : "r"(static_cast<std::uint32_t>(offset)));
    return v;
}

// One aligned 32-bit read: a whole vector at once, never half of an old value
// and half of a new one.
inline std::uint32_t rdfs32(std::uint16_t offset)
{
    std::uint32_t v;
    asm volatile("movl %%fs:(%1), %0" : "=r"(v) : "r"(static_cast<std::uint32_t>(offset)));
    return v;
}
