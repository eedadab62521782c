// The built-in model of a PC after DOS boot: the host program's default machine.
//
// A 1 MiB image: the vector table with BIOS vectors in F000, DOS and
// COMMAND.COM vectors in low memory, several vectors whose handler is a lone
// IRET (CFh), user and unused vectors null; the BIOS data area; DOS's list of
// lists with its NUL device and the memory chain it leads to (DOS's own block,
// COMMAND.COM with its environment, the free rest of the 640 KiB); a ROM tail
// with its reset jump, date and model byte. The handlers are only their first
// byte, and nothing of the chain lies where a vector points.
// SPDX-License-Identifier: MIT
#include <cstring>

#include "machine/common/memory_image.h"

namespace {

struct ModelVector {
    std::uint8_t number;
    std::uint16_t segment;
    std::uint16_t offset;
};

constexpr std::uint8_t Iret = 0xCF;
constexpr std::uint8_t Sti = 0xFB;

// Handlers that return at once.
constexpr std::uint32_t IretTargets[] = {0x0070 * 16 + 0x06F4, 0xF000 * 16 + 0xFF53, 0x0116 * 16 + 0x1449};

constexpr ModelVector Vectors[] = {
    {0x00, 0x0116, 0x1060}, {0x01, 0x0070, 0x06F4}, {0x02, 0xF000, 0xE2C3}, {0x03, 0x0070, 0x06F4},
    {0x04, 0x0070, 0x06F4}, {0x05, 0xF000, 0xFF54}, {0x06, 0xF000, 0xFF53}, {0x07, 0xF000, 0xFF53},
    {0x08, 0xF000, 0xFEA5}, {0x09, 0xF000, 0xE987}, {0x0A, 0xF000, 0xFF53}, {0x0B, 0xF000, 0xE6DD},
    {0x0C, 0xF000, 0xE6DD}, {0x0D, 0xF000, 0xE6DD}, {0x0E, 0xF000, 0xEF57}, {0x0F, 0xF000, 0xE6DD},
    {0x10, 0xF000, 0xF065}, {0x11, 0xF000, 0xF84D}, {0x12, 0xF000, 0xF841}, {0x13, 0xF000, 0xEC59},
    {0x14, 0xF000, 0xE739}, {0x15, 0xF000, 0xF859}, {0x16, 0xF000, 0xE82E}, {0x17, 0xF000, 0xEFD2},
    {0x18, 0xF600, 0x0000}, {0x19, 0xF000, 0xE6F2}, {0x1A, 0xF000, 0xFE6E}, {0x1B, 0x0070, 0x0140},
    {0x1C, 0xF000, 0xFF53}, {0x1D, 0xF000, 0xF0A4}, {0x1E, 0x0000, 0x0522}, {0x20, 0x0116, 0x1094},
    {0x21, 0x0116, 0x109E}, {0x22, 0x0A1B, 0x0145}, {0x23, 0x0A1B, 0x0150}, {0x24, 0x0A1B, 0x0160},
    {0x25, 0x0116, 0x10E6}, {0x26, 0x0116, 0x10F4}, {0x27, 0x0116, 0x10FE}, {0x28, 0x0116, 0x1449},
    {0x29, 0x0070, 0x0755}, {0x2A, 0x0116, 0x1449}, {0x2B, 0x0116, 0x1449}, {0x2C, 0x0116, 0x1449},
    {0x2D, 0x0116, 0x1449}, {0x2E, 0x0A1B, 0x0172}, {0x2F, 0x0116, 0x1442}, {0x40, 0xF000, 0xEC59},
    {0x41, 0xF000, 0xE401}, {0x4A, 0xF000, 0xFF53}, {0x70, 0xF000, 0xFE93}, {0x71, 0xF000, 0xE8F1},
    {0x72, 0xF000, 0xE6DD}, {0x73, 0xF000, 0xE6DD}, {0x74, 0xF000, 0xE6DD}, {0x75, 0xF000, 0xE2C3},
    {0x76, 0xF000, 0xE6DD}, {0x77, 0xF000, 0xE6DD},
};

void Put16(std::uint8_t* memory, std::uint32_t at, std::uint16_t v)
{
    memory[at] = static_cast<std::uint8_t>(v);
    memory[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// DOS's list of lists, in its data segment (at 0116:0026) beside the code the
// DOS vectors point at: the first block's segment just before it, the NUL
// device's header at 22h in it, and no upper memory (FFFFh at 66h).
constexpr std::uint32_t ListOfLists = 0x0116 * 16 + 0x0026;
constexpr std::uint16_t ShellPsp = 0x0A1B;  // COMMAND.COM, whose vectors 22h to 24h and 2Eh point into it
constexpr std::uint16_t ShellEnvironment = 0x0ADC;

struct ModelBlock {
    std::uint16_t segment;  // of its header
    char type;
    std::uint16_t owner;
    std::uint16_t size;  // paragraphs after the header
    char name[8];
};

// The chain from just above the kernel to the end of conventional memory,
// each block ending where the next begins.
constexpr ModelBlock Blocks[] = {
    {0x0260, 'M', 0x0008, ShellPsp - 1 - 0x0260 - 1, {'S', 'C'}},
    {ShellPsp - 1, 'M', ShellPsp, ShellEnvironment - ShellPsp - 1, {'C', 'O', 'M', 'M', 'A', 'N', 'D'}},
    {ShellEnvironment - 1, 'M', ShellPsp, 0x0010, {}},
    {ShellEnvironment + 0x0010, 'Z', 0x0000, 0x9FFF - (ShellEnvironment + 0x0010), {}},
};

// The shell's environment: its strings, ended by an empty one (the first
// shell's environment names no program after them).
constexpr char Environment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0PROMPT=$P$G\0";

void BuildDos(std::uint8_t* memory)
{
    Put16(memory, ListOfLists - 2, Blocks[0].segment);
    const std::uint32_t nul = ListOfLists + 0x22;
    Put16(memory, nul, 0xFFFF);  // the next device: none in this model
    Put16(memory, nul + 2, 0xFFFF);
    Put16(memory, nul + 4, 0x8004);  // character device, the NUL device
    std::memcpy(memory + nul + 10, "NUL     ", 8);
    Put16(memory, ListOfLists + 0x66, 0xFFFF);
    for (const ModelBlock& b : Blocks) {
        std::uint32_t at = b.segment * 16u;
        memory[at] = static_cast<std::uint8_t>(b.type);
        Put16(memory, at + 1, b.owner);
        Put16(memory, at + 3, b.size);
        std::memcpy(memory + at + 8, b.name, sizeof b.name);
    }
    // The shell's PSP: INT 20h at its start, its environment's segment at 2Ch.
    const std::uint32_t psp = ShellPsp * 16u;
    memory[psp] = 0xCD;
    memory[psp + 1] = 0x20;
    Put16(memory, psp + 0x2C, ShellEnvironment);
    std::memcpy(memory + ShellEnvironment * 16u, Environment, sizeof Environment);
}

}  // namespace

void BuildSimulatedPc(std::uint8_t* memory)
{
    std::memset(memory, 0, SimulatedPcSize);

    for (const ModelVector& v : Vectors) {
        Put16(memory, v.number * 4u, v.offset);
        Put16(memory, v.number * 4u + 2, v.segment);
        std::uint32_t target = v.segment * 16u + v.offset;
        if (memory[target] == 0)
            memory[target] = Sti;  // the first byte of a handler that does some work
    }
    for (std::uint32_t target : IretTargets)
        memory[target] = Iret;

    BuildDos(memory);

    // BIOS data area: COM1, LPT1, equipment word, 640 KiB of memory.
    Put16(memory, 0x400, 0x03F8);
    Put16(memory, 0x408, 0x0378);
    Put16(memory, 0x410, 0x4427);
    Put16(memory, 0x413, 640);

    // The ROM's last 16 bytes: JMP F000:E05B, the BIOS date and the AT model byte.
    static const std::uint8_t RomTail[16] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0, '0', '1', '/',
                                             '1',  '0',  '/',  '9',  '2',  0x00, 0xFC, 0x00};
    std::memcpy(memory + 0xFFFF0, RomTail, sizeof RomTail);
}
