// How a changed vector relates to its old value, and whether VEXTOOL can set
// it back: the two questions a comparison of two tables answers per vector.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "owners/handler_chain.h"

enum class Relation : std::uint8_t {
    Hooks,     // the new handler's chain, as far as it was followed, reaches the old value
    Replaces,  // no such chain was found (or the vector holds data, not a handler)
    WasNull,   // the old value is 0000:0000
    NowNull,   // the new value is 0000:0000
};

// The relation of a vector that differs; chain is the new handler's, followed
// in the new memory (unused where the new value is null or role not Code).
Relation RelationOf(VectorEntry old, VectorEntry now, VectorRole role, const HandlerChain& chain);

// Why VEXTOOL's patch of the live table cannot put a vector back to its old
// value (its IVT2MEM skips null entries, puts the 19 load-time vectors back
// when it ends, and DOS sets INT 22h from VEXTOOL's own PSP when it ends).
enum class UndoBar : std::uint8_t { None, OldNull, LoadTime, ExitAddress };

UndoBar UndoBarOf(std::uint8_t vector, VectorEntry old);
