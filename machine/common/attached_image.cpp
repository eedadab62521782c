// The image machine's accesses to the attached image, the same on every
// platform that holds the PC's memory in its own address space.
// SPDX-License-Identifier: MIT
#include "machine/common/memory_image.h"

#include "machine/common/run_end.h"
#include "table/hex.h"

AttachedImage Attached;

void AttachedReadTable(std::uint32_t (&vectors)[VectorCount]) { LoadTable(Attached.memory, vectors); }

std::uint32_t AttachedReadVector(std::uint8_t n) { return LoadVector(Attached.memory, n); }

std::uint8_t AttachedReadByte(std::uint32_t address) { return LoadByte(Attached.memory, Attached.size, address); }

void AttachedReadBytes(std::uint32_t address, std::uint8_t* buffer, std::size_t count)
{
    CopyImageBytes(Attached.memory, Attached.size, address, buffer, count);
}

void AttachedWriteVector(std::uint8_t n, std::uint32_t value)
{
    if (Attached.readOnly) {
        Text reason(Attached.refusal);
        reason += ": vector ";
        AppendHexByte(reason, n);
        reason += "h NOT set";
        MachineFault("machine image ", Attached.name, reason);
    }
    // One aligned store: whatever stops the run, the image holds whole vectors.
    StoreVector(Attached.memory, n, value);
}

bool AttachedCompareAndSwap(std::uint8_t n, std::uint32_t expected, std::uint32_t desired)
{
    return !Attached.readOnly && SwapVector(Attached.memory, n, expected, desired);
}

void AttachedKeepDuringKeyWait() {}
