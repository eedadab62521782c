// DUMPMEM.COM: writes the memory a real-mode program can address, linear
// 00000h to 10FFEFh (the first MiB and what FFFF:0010 to FFFF:FFFF reach), to
// MEMDUMP.BIN in the current directory. Byte N of the file is the byte at
// linear address N, as a memory image of the host program expects, so the
// host sees what the DOS program saw. Exit code 0, or 1 on any failure.
// SPDX-License-Identifier: MIT
#include "machine/dos/registers.h"
#include "machine/dos/start_up.h"
#include "tests/dos/dos_call.h"

namespace {

// Writes count bytes from segment:offset; false unless all were written.
bool WriteFar(std::uint16_t handle, std::uint16_t segment, std::uint16_t offset, std::uint16_t count)
{
    Registers r = NewRegisters();
    r.ah = 0x40;
    r.bx = handle;
    r.cx = count;
    r.ds = segment;
    r.dx = offset;
    return Dos(r) && r.ax == count;
}

}  // namespace

void StartUp()
{
    static const char name[] = "MEMDUMP.BIN";
    Registers r = NewRegisters();
    r.ah = 0x3C;
    r.dx = OffsetOf(name);
    if (!Dos(r))
        Exit(1);
    std::uint16_t handle = r.ax;
    // The first MiB in 32 KiB blocks, then the 64 KiB less 16 bytes above it.
    for (std::uint32_t segment = 0; segment < 0x10000; segment += 0x800)
        if (!WriteFar(handle, static_cast<std::uint16_t>(segment), 0, 0x8000))
            Exit(1);
    if (!WriteFar(handle, 0xFFFF, 0x0010, 0xFFF0))
        Exit(1);
    r = NewRegisters();
    r.ah = 0x3E;
    r.bx = handle;
    Exit(Dos(r) ? 0 : 1);
}
