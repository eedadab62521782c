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

// By DOS's own full names of the two (INT 21h function 60h): drive,
// directory and name, upper case, "." and ".." gone.
bool SameFile(const Text& a, const Text& b)
{
    static char full[2][128];
    const Text* names[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Registers r = NewRegisters();
        r.di = OffsetOf(full[k]);
        if (!CallDosOnName(0x60, *names[k], r))
            return false;
    }
    const char* x = full[0];
    const char* y = full[1];
    while (*x == *y && *x != '\0')
        ++x, ++y;
    return *x == *y;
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
