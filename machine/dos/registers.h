// The one way the DOS program calls DOS and the BIOS: a software interrupt with
// every register it takes and gives back held in one struct.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "table/text.h"

// The general registers with their 32-, 16- and 8-bit views (the high halves
// of the 32-bit registers are named only to keep the views in step), then DS,
// ES and the flags. The layout is shared with intcall.S.
struct Registers {
    union {
        struct {
            std::uint32_t eax, ebx, ecx, edx, esi, edi;
        };
        struct {
            std::uint16_t ax, hax, bx, hbx, cx, hcx, dx, hdx, si, hsi, di, hdi;
        };
        struct {
            std::uint8_t al, ah, hax0, hax1, bl, bh, hbx0, hbx1, cl, ch, hcx0, hcx1, dl, dh, hdx0, hdx1;
        };
    };
    std::uint16_t ds, es;
    std::uint16_t flags;
};

static_assert(offsetof(Registers, eax) == 0 && offsetof(Registers, edi) == 20, "intcall.S loads these");
static_assert(offsetof(Registers, ds) == 24 && offsetof(Registers, es) == 26, "intcall.S loads these");
static_assert(offsetof(Registers, flags) == 28, "intcall.S stores the flags here");
static_assert(offsetof(Registers, ah) == 1 && offsetof(Registers, dh) == 13, "8-bit views overlay the words");

constexpr std::uint16_t CarryFlag = 0x0001;

// Registers for a call: all zero, DS and ES the program's own segment (a .COM
// has one segment for everything, so a near pointer is an offset in it).
inline Registers NewRegisters()
{
    Registers r{};
    asm("movw %%ds, %0" : "=rm"(r.ds));
    r.es = r.ds;
    return r;
}

// Runs INT number with the registers of in and stores those it returns in out
// (which may be in itself). The carry flag is set before the interrupt, so a
// handler that does nothing reads as a failure. Its arguments are on the
// stack, also in a program built to pass them in registers (VEXMAP.COM).
extern "C" [[gnu::regparm(0)]] void IntCall(std::uint8_t number, const Registers& in, Registers& out);

// DOS takes file names as ASCIIZ strings.
struct Asciiz {
    char chars[Text::Capacity + 1];
    explicit Asciiz(const Text& name)
    {
        for (std::size_t i = 0; i < name.Size(); ++i)
            chars[i] = name[i];
        chars[name.Size()] = '\0';
    }
};

// A DOS call (INT 21h function) on a file name, which it takes in DS:DX and,
// for the calls that take it there, in DS:SI; r holds the other registers.
// False with DOS's error kept for LastError when DOS refuses (files.cpp).
bool CallDosOnName(std::uint8_t function, const Text& name, Registers& r);

// A near pointer as the 16-bit offset DOS takes in DX, SI or DI.
inline std::uint16_t OffsetOf(const void* p)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}
