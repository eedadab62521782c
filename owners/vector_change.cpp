// The relation of a changed vector to its old value, and what VEXTOOL can set back.
// SPDX-License-Identifier: MIT
#include "owners/vector_change.h"

#include "machine/services.h"

Relation RelationOf(VectorEntry old, VectorEntry now, VectorRole role, const HandlerChain& chain)
{
    if (IsNullVector(old))
        return Relation::WasNull;
    if (IsNullVector(now))
        return Relation::NowNull;
    // A data vector or the CALL 5 jump is no handler: it has no chain to follow.
    return role == VectorRole::Code && ChainReaches(chain, old) ? Relation::Hooks : Relation::Replaces;
}

UndoBar UndoBarOf(std::uint8_t vector, VectorEntry old)
{
    if (IsNullVector(old))
        return UndoBar::OldNull;
    if (vector == 0x22)
        return UndoBar::ExitAddress;
    for (std::uint8_t n : LoadTimeVectorNumbers)
        if (n == vector)
            return UndoBar::LoadTime;
    return UndoBar::None;
}
