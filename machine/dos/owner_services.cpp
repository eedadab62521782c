// The machine services that only VEXMAP.COM uses: reads of memory ranges, the
// calls it asks of DOS and the resident programs, and the memory images DOS
// does not have.
// SPDX-License-Identifier: MIT
#include "machine/dos/far_memory.h"
#include "machine/dos/registers.h"
#include "machine/services.h"

void ReadLiveBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t* buffer, std::uint16_t count)
{
    set_fs(segment);
    for (std::uint16_t i = 0; i < count; ++i)
        buffer[i] = rdfs8(static_cast<std::uint16_t>(offset + i));
}

bool CallInterrupt(std::uint8_t number, InterruptRegisters& regs)
{
    Registers r = NewRegisters();
    r.ax = regs.ax;
    r.bx = regs.bx;
    r.cx = regs.cx;
    r.dx = regs.dx;
    r.si = regs.si;
    r.di = regs.di;
    r.ds = regs.ds;
    r.es = regs.es;
    IntCall(number, r, r);
    regs = InterruptRegisters{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags};
    return true;
}

MachineKind LiveMachine(std::string_view& name)
{
    name = {};
    return MachineKind::ThisPc;
}

// DOS reads no memory images: VEXMAP.COM takes its tables from .DAT files.
bool OpenMemoryImage(const Text&, MemoryImage&, Text& reason)
{
    reason = "not a .DAT file (memory images are read by the host program)";
    return false;
}

void ReadImageBytes(MemoryImage, std::uint32_t, std::uint8_t* buffer, std::uint16_t count)
{
    for (std::uint16_t i = 0; i < count; ++i)
        buffer[i] = 0xFF;
}
