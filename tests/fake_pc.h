// Builds the smallest PC memory that shows a rule of the owner map: vectors,
// memory control blocks, PSPs and environments, the list of lists with its
// NUL device, interrupt-sharing headers, ROM headers and emulator stubs.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fake {

class Pc {
public:
    explicit Pc(std::vector<std::uint8_t>& memory) : m_(memory) {}

    void Byte(std::uint32_t at, std::uint8_t v) { m_.at(at) = v; }
    void Word(std::uint32_t at, std::uint16_t v);
    void Bytes(std::uint32_t at, std::initializer_list<std::uint8_t> bytes);
    void Chars(std::uint32_t at, const std::string& s);
    static std::uint32_t At(std::uint16_t segment, std::uint16_t offset) { return segment * 16u + offset; }

    void Vector(int n, std::uint16_t segment, std::uint16_t offset);
    // One memory control block; the name as given, padded with NULs to 8 bytes.
    void Mcb(std::uint16_t segment, char type, std::uint16_t owner, std::uint16_t size, const std::string& name = "");
    // A PSP (CD 20) with its environment segment.
    void Psp(std::uint16_t psp, std::uint16_t environment);
    // An environment: one string, the end of the strings, a count of 1 and the path.
    void Environment(std::uint16_t segment, const std::string& path);
    // The list of lists at segment:offset (the layout of DOS 3.1 and later, or
    // nulAt for the NUL device header's place in older ones), with its first
    // MCB and, for 3.1 and later, the upper-memory root and link flag.
    void ListOfLists(std::uint16_t segment, std::uint16_t offset, std::uint16_t firstMcb, std::uint16_t upperRoot = 0xFFFF,
                     bool linked = false, std::uint16_t nulAt = 0x22);
    // An interrupt-sharing header at segment:offset chaining to next.
    void Iisp(std::uint16_t segment, std::uint16_t offset, std::uint16_t nextSegment, std::uint16_t nextOffset);
    // EA oooo ssss.
    void FarJump(std::uint16_t segment, std::uint16_t offset, std::uint16_t toSegment, std::uint16_t toOffset);
    // An option ROM header: 55 AA and its size in 512-byte units.
    void Rom(std::uint16_t segment, std::uint8_t units);

private:
    std::vector<std::uint8_t>& m_;
};

// A DOS memory chain laid out block after block from a first segment.
class Chain {
public:
    Chain(Pc& pc, std::uint16_t first) : pc_(pc), next_(first) {}
    // A block with this owner; returns its MCB's segment.
    std::uint16_t Block(std::uint16_t owner, std::uint16_t size, const std::string& name = "");
    // A program: its environment block (with the path, or none when empty),
    // then its own block with the name and the PSP; returns the PSP segment.
    std::uint16_t Program(const std::string& blockName, const std::string& path, std::uint16_t size = 0x40);
    // The last block made so far becomes the Z.
    void End();
    std::uint16_t Next() const { return next_; }

private:
    Pc& pc_;
    std::uint16_t next_;
    std::vector<std::uint16_t> mcbs_;
    std::vector<std::uint16_t> owners_;
    std::vector<std::uint16_t> sizes_;
    std::vector<std::string> names_;
};

}  // namespace fake
