// The live vector table, low memory and the keyboard for the DOS program.
//
// Memory is read through FS; the table is changed only through DOS (INT 21h,
// AH=25h), one vector at a time.
// SPDX-License-Identifier: MIT
#include "machine/dos/far_memory.h"
#include "machine/dos/registers.h"
#include "machine/dos/start_up.h"
#include "machine/services.h"

namespace {

constexpr std::uint16_t TableSegment = 0x0000;
VectorEntry LoadTimeVectors[LoadTimeVectorCount];
bool LoadTimeSaved;

VectorEntry ToVector(std::uint32_t farPointer)
{
    return VectorEntry{static_cast<std::uint16_t>(farPointer), static_cast<std::uint16_t>(farPointer >> 16)};
}

}  // namespace

void ReadLiveTable(VectorEntry (&table)[VectorCount])
{
    set_fs(TableSegment);
    for (int i = 0; i < VectorCount; ++i)
        table[i] = ToVector(rdfs32(static_cast<std::uint16_t>(i * 4)));
}

VectorEntry ReadLiveVector(std::uint8_t n)
{
    set_fs(TableSegment);
    return ToVector(rdfs32(static_cast<std::uint16_t>(n * 4)));
}

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset)
{
    set_fs(segment);
    return rdfs8(offset);
}

void SetVector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset)
{
    Registers r = NewRegisters();
    r.ah = 0x25;
    r.al = n;
    r.ds = segment;
    r.dx = offset;
    IntCall(0x21, r, r);
}

// DOS runs one program at a time: nothing else changes the table meanwhile.
void ClaimLiveTable() {}

// A program that kept no load-time vectors (VEXMAP) sets none back.
void RestoreVector(std::uint8_t n, VectorEntry loadTime)
{
    if (LoadTimeSaved)
        SetVector(n, loadTime.segment, loadTime.offset);
}

void SaveLoadTimeVectors()
{
    LoadTimeSaved = true;
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k)
        LoadTimeVectors[k] = ReadLiveVector(LoadTimeVectorNumbers[k]);
}

VectorEntry LoadTimeVector(std::size_t k) { return LoadTimeVectors[k]; }

void WaitKey()
{
    Registers r = NewRegisters();
    r.ah = 0x00;  // BIOS: wait for a key and take it from the buffer
    IntCall(0x16, r, r);
}
