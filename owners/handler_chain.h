// Handler chains followed statically: from a handler's first bytes to the
// handler it passes on to, hop by hop, each with its owner.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "owners/owner_map.h"

// How a handler passes on, or why the chain ends at it.
enum class PassOn : std::uint8_t {
    Iisp,             // an interrupt-sharing header: EB 10, the next handler at +2, 424Bh at +6
    FarJump,          // EA oooo ssss
    JumpFarIndirect,  // 2E FF 2E m16: JMP FAR CS:[m]
    CallFarIndirect,  // 9C 2E FF 1E m16: PUSHF; CALL FAR CS:[m]
    AmisHook,         // the multiplex program's declared interrupt-sharing header for the vector
    // Ends:
    Returns,          // IRET (or RETF) before any way on was found
    Callback,         // an emulator's callback stub
    Unknown,          // none of the ways on within the first bytes
    Null,             // the handler is 0000:0000
};

constexpr bool PassesOn(PassOn p) { return p <= PassOn::AmisHook; }

struct ChainHop {
    VectorEntry handler;
    Owner owner;
    PassOn passOn;
};

// The vector's own handler and at most 16 hops after it.
constexpr int MaxHops = 16;

enum class ChainEnd : std::uint8_t {
    Ends,     // the last hop's passOn says why
    Loop,     // the last hop passes on to a handler already in the chain (loopsTo)
    TooLong,  // the last hop passes on, but MaxHops were followed
};

struct HandlerChain {
    ChainHop hops[MaxHops + 1];
    std::uint8_t count = 0;
    ChainEnd end = ChainEnd::Ends;
    std::uint8_t loopsTo = 0;
};

// Follows the handler of vector from its value in the table.
void FollowChain(const OwnerMap& map, std::uint8_t vector, VectorEntry handler, HandlerChain& chain);
// True when some hop after the first is the handler (a hook that passes on to it).
bool ChainReaches(const HandlerChain& chain, VectorEntry handler);
// The bytes of a handler looked at for its ways on.
constexpr std::uint16_t HandlerWindow = 32;
