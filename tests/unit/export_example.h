// The worked example of the export tests, loaded into the in-memory machine.
#pragma once

#include "expected_exports.h"
#include "fake_machine.h"
#include "table/vector_table.h"

// 00h = 0294:10A8, 01h = 0070:06F4, 08h = F000:FEA5, the rest null, on a
// machine whose byte at 0070:06F4 is an IRET; with iretAtZero the byte at
// 0000:0000 is one too, so every null vector points at an IRET.
inline expected::Table LoadExample(bool iretAtZero)
{
    fake::Reset();
    VectorTable[0x00] = {0x10A8, 0x0294};
    VectorTable[0x01] = {0x06F4, 0x0070};
    VectorTable[0x08] = {0xFEA5, 0xF000};
    fake::PokeByte(0x0070, 0x06F4, 0xCF);
    if (iretAtZero)
        fake::PokeByte(0x0000, 0x0000, 0xCF);
    expected::Table t{fake::TableBytes(), {}};
    for (int i = 0; i < 256; ++i)
        t.iret[i] = i == 0x01 || (iretAtZero && i != 0x00 && i != 0x08);
    return t;
}
