// The builder of small PC memories for the owner map's tests.
// SPDX-License-Identifier: MIT
#include "fake_pc.h"

namespace fake {

// Writes real-mode DOS structures into a caller's byte vector. Every write ends in Byte, whose
// bounds check throws past the vector's end, and words go in low byte first. Chain works on top of
// Pc: each block is written at next_ and its fields are kept, so that End can write the last one
// again with its closing type.
void Pc::Word(std::uint32_t at, std::uint16_t v)
{
    Byte(at, static_cast<std::uint8_t>(v));
    Byte(at + 1, static_cast<std::uint8_t>(v >> 8));
}

void Pc::Bytes(std::uint32_t at, std::initializer_list<std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        Byte(at++, b);
}

void Pc::Chars(std::uint32_t at, const std::string& s)
{
    for (char c : s)
        Byte(at++, static_cast<std::uint8_t>(c));
}

void Pc::Vector(int n, std::uint16_t segment, std::uint16_t offset)
{
    // Four bytes per vector, offset before segment: vector 21h starts at 84h.
    Word(n * 4u, offset);
    Word(n * 4u + 2, segment);
}

void Pc::Mcb(std::uint16_t segment, char type, std::uint16_t owner, std::uint16_t size, const std::string& name)
{
    std::uint32_t at = At(segment, 0);
    Byte(at, static_cast<std::uint8_t>(type));
    Word(at + 1, owner);
    Word(at + 3, size);
    // A name longer than 8 characters is cut; bytes 5 to 7 of the block stay as they were.
    for (int i = 0; i < 8; ++i)
        Byte(at + 8 + i, i < static_cast<int>(name.size()) ? static_cast<std::uint8_t>(name[i]) : 0);
}

void Pc::Psp(std::uint16_t psp, std::uint16_t environment)
{
    Bytes(At(psp, 0), {0xCD, 0x20});
    Word(At(psp, 0x2C), environment);
}

void Pc::Environment(std::uint16_t segment, const std::string& path)
{
    // The NULs are joined as single characters, since a literal converted to a string would stop
    // at the first one.
    std::string e = std::string("PATH=C:\\DOS") + '\0' + '\0' + '\1' + '\0' + path + '\0';
    Chars(At(segment, 0), e);
}

void Pc::ListOfLists(std::uint16_t segment, std::uint16_t offset, std::uint16_t firstMcb, std::uint16_t upperRoot,
                     bool linked, std::uint16_t nulAt)
{
    std::uint32_t lol = At(segment, offset);
    // This word lies just below the list's own address, so that address must be at least 2.
    Word(lol - 2, firstMcb);
    std::uint32_t nul = lol + nulAt;
    Bytes(nul, {0xFF, 0xFF, 0xFF, 0xFF});
    Word(nul + 4, 0x8004);
    Chars(nul + 10, "NUL     ");
    // With any other nulAt, upperRoot and linked are ignored.
    if (nulAt == 0x22) {
        Byte(lol + 0x63, linked ? 1 : 0);
        Word(lol + 0x66, upperRoot);
    }
}

void Pc::Iisp(std::uint16_t segment, std::uint16_t offset, std::uint16_t nextSegment, std::uint16_t nextOffset)
{
    std::uint32_t at = At(segment, offset);
    // The short jump counts from offset 2, so it lands at 12h.
    Bytes(at, {0xEB, 0x10});
    Word(at + 2, nextOffset);
    Word(at + 4, nextSegment);
    Word(at + 6, 0x424B);
    Bytes(at + 8, {0x00, 0xEB, 0x01, 0xCB});
}

void Pc::FarJump(std::uint16_t segment, std::uint16_t offset, std::uint16_t toSegment, std::uint16_t toOffset)
{
    std::uint32_t at = At(segment, offset);
    Byte(at, 0xEA);
    Word(at + 1, toOffset);
    Word(at + 3, toSegment);
}

void Pc::Rom(std::uint16_t segment, std::uint8_t units) { Bytes(At(segment, 0), {0x55, 0xAA, units}); }

std::uint16_t Chain::Block(std::uint16_t owner, std::uint16_t size, const std::string& name)
{
    std::uint16_t at = next_;
    pc_.Mcb(at, 'M', owner, size, name);
    mcbs_.push_back(at);
    owners_.push_back(owner);
    sizes_.push_back(size);
    names_.push_back(name);
    // The MCB itself takes one paragraph: a block at 1000h of size 10h puts the next at 1011h.
    next_ = static_cast<std::uint16_t>(at + size + 1);
    return at;
}

std::uint16_t Chain::Program(const std::string& blockName, const std::string& path, std::uint16_t size)
{
    // The PSP follows the environment block: its segment is known before either is made.
    constexpr std::uint16_t EnvironmentSize = 0x10;
    std::uint16_t environment = static_cast<std::uint16_t>(next_ + 1);
    // With next_ at 1000h, the environment is at 1001h, the program's MCB at 1011h and the PSP at
    // 1012h.
    std::uint16_t psp = static_cast<std::uint16_t>(next_ + EnvironmentSize + 2);
    if (path.empty()) {
        psp = static_cast<std::uint16_t>(next_ + 1);
        Block(psp, size, blockName);
        pc_.Psp(psp, 0);
        return psp;
    }
    Block(psp, EnvironmentSize);
    // The block holds 256 bytes, 16 of them fixed text, so a path over 240 characters would run
    // into the MCB written next.
    pc_.Environment(environment, path);
    Block(psp, size, blockName);
    pc_.Psp(psp, environment);
    return psp;
}

void Chain::End()
{
    // Needs at least one block, or the index wraps.
    std::size_t last = mcbs_.size() - 1;
    pc_.Mcb(mcbs_[last], 'Z', owners_[last], sizes_[last], names_[last]);
}

}  // namespace fake
