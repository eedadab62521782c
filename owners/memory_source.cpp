// The owner map's reads, on the live machine or an image.
// SPDX-License-Identifier: MIT
#include "owners/memory_source.h"

void ReadMemory(const MemorySource& memory, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    // What lies past FFFF:FFFF is not in reach of real-mode code.
    std::uint16_t inReach = count;
    if (address >= RealModeEnd)
        inReach = 0;
    else if (RealModeEnd - address < count)
        inReach = static_cast<std::uint16_t>(RealModeEnd - address);
    for (std::uint16_t i = inReach; i < count; ++i)
        buffer[i] = 0xFF;
    if (inReach == 0)
        return;
    if (memory.fromImage) {
        ReadImageBytes(memory.image, address, buffer, inReach);
        return;
    }
    // As segment:offset with the offset as small as it can be, so that the read
    // stays within one segment; past FFFF0h the segment is FFFFh.
    std::uint16_t segment = static_cast<std::uint16_t>(address < 0xFFFF0 ? address >> 4 : 0xFFFF);
    auto offset = static_cast<std::uint16_t>(address - segment * 16u);
    ReadLiveBytes(segment, offset, buffer, inReach);
}

std::uint8_t ReadMemoryByte(const MemorySource& memory, std::uint32_t address)
{
    std::uint8_t b;
    ReadMemory(memory, address, &b, 1);
    return b;
}

std::uint16_t ReadMemoryWord(const MemorySource& memory, std::uint32_t address)
{
    std::uint8_t b[2];
    ReadMemory(memory, address, b, 2);
    return WordAt(b);
}

bool CallMachine(const MemorySource& memory, std::uint8_t number, InterruptRegisters& regs)
{
    return !memory.fromImage && CallInterrupt(number, regs);
}
