// MINCOPY.COM SOURCE TARGET [INPUT]: the least a DOS program can do to write
// a file: reads SOURCE and writes its bytes to TARGET in blocks of 4 KiB (the
// block size of VEXTOOL.COM's output buffer); with INPUT, first reads that
// file to its end, as a conversion reads its source. The floor of the DOS
// benchmark. Exit code 1 on any failure.
// SPDX-License-Identifier: MIT
#include "machine/dos/registers.h"
#include "tests/dos/dos_call.h"

namespace {

constexpr std::uint16_t BlockSize = 4096;
char Block[BlockSize];
char Names[3][128];

void SplitTail()
{
    std::string_view tail = CommandTail();
    std::size_t i = 0;
    for (char* name : Names) {
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= ' ')
            ++i;
        std::size_t k = 0;
        while (i < tail.size() && static_cast<unsigned char>(tail[i]) > ' ' && k < sizeof Names[0] - 1)
            name[k++] = tail[i++];
        name[k] = '\0';
    }
}

std::uint16_t Handle(std::uint8_t function, const char* name)
{
    Registers r = NewRegisters();
    r.ah = function;
    r.dx = OffsetOf(name);
    if (!Dos(r))
        Exit(1);
    return r.ax;
}

// One block read from the file open as handle: the count read, 0 at its end.
std::uint16_t ReadBlock(std::uint16_t handle)
{
    Registers r = NewRegisters();
    r.ah = 0x3F;
    r.bx = handle;
    r.cx = BlockSize;
    r.dx = OffsetOf(Block);
    if (!Dos(r))
        Exit(1);
    return r.ax;
}

void Close(std::uint16_t handle)
{
    Registers r = NewRegisters();
    r.ah = 0x3E;
    r.bx = handle;
    if (!Dos(r))
        Exit(1);
}

}  // namespace

void StartUp()
{
    SplitTail();
    if (Names[2][0] != '\0') {
        std::uint16_t input = Handle(0x3D, Names[2]);
        while (ReadBlock(input) != 0) {
        }
        Close(input);
    }
    std::uint16_t from = Handle(0x3D, Names[0]);
    std::uint16_t to = Handle(0x3C, Names[1]);
    for (std::uint16_t got; (got = ReadBlock(from)) != 0;) {
        Registers r = NewRegisters();
        r.ah = 0x40;
        r.bx = to;
        r.cx = got;
        r.dx = OffsetOf(Block);
        if (!Dos(r) || r.ax != got)
            Exit(1);
    }
    Close(from);
    Close(to);
    Exit(0);
}
