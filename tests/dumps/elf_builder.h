// Builds ELF core files of the shape an emulator's memory dump has (a note
// segment, then PT_LOAD segments of physical memory), for the tests of the
// ELF core reader; the tests then damage them field by field.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elf {

struct Segment {
    std::uint64_t paddr = 0;
    std::string bytes;            // the file bytes
    std::uint64_t memsz = 0;      // 0: as many as there are bytes
    std::uint64_t vaddr = 0;
    std::uint32_t type = 1;       // PT_LOAD
};

// Where the fields lie, for the tests that change them.
struct Layout {
    std::size_t header, programHeader;
    std::size_t phoff, shoff, phentsize, phnum, shentsize;
    std::size_t pOffset, pPaddr, pFilesz, pMemsz;
    std::size_t word;
};
inline constexpr Layout Elf32 = {52, 32, 28, 32, 42, 44, 46, 4, 12, 16, 20, 4};
inline constexpr Layout Elf64 = {64, 56, 32, 40, 54, 56, 58, 8, 24, 32, 40, 8};

inline void Put(std::string& file, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        file[at + i] = static_cast<char>(value >> (8 * i));
}

// Offset of program header k (0 is the note; the segments follow from 1).
inline std::size_t ProgramHeader(const Layout& L, std::size_t k) { return L.header + k * L.programHeader; }

// A little-endian x86 core (machine 62 for 64-bit, 3 for 32-bit) holding the segments.
inline std::string Core(int elfClass, const std::vector<Segment>& segments)
{
    const Layout& L = elfClass == 64 ? Elf64 : Elf32;
    const std::string note = std::string("\5\0\0\0\4\0\0\0\1\0\0\0CORE\0\0\0\0....", 24);
    std::string file(L.header + (segments.size() + 1) * L.programHeader, '\0');
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F';
    file[4] = elfClass == 64 ? 2 : 1;
    file[5] = 1;  // little-endian
    file[6] = 1;  // version
    Put(file, 16, 4, 2);                       // ET_CORE
    Put(file, 18, elfClass == 64 ? 62 : 3, 2); // EM_X86_64, EM_386
    Put(file, 20, 1, 4);
    Put(file, L.phoff, L.header, L.word);
    Put(file, L.phentsize - 2, L.header, 2);   // e_ehsize
    Put(file, L.phentsize, L.programHeader, 2);
    Put(file, L.phnum, segments.size() + 1, 2);

    auto header = [&](std::size_t k, std::uint32_t type, std::uint64_t offset, std::uint64_t vaddr,
                      std::uint64_t paddr, std::uint64_t filesz, std::uint64_t memsz) {
        std::size_t at = ProgramHeader(L, k);
        Put(file, at, type, 4);
        Put(file, at + L.pOffset, offset, L.word);
        Put(file, at + L.pOffset + L.word, vaddr, L.word);
        Put(file, at + L.pPaddr, paddr, L.word);
        Put(file, at + L.pFilesz, filesz, L.word);
        Put(file, at + L.pMemsz, memsz, L.word);
    };
    header(0, 4, file.size(), 0, 0, note.size(), note.size());  // PT_NOTE
    file += note;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        header(k + 1, s.type, file.size(), s.vaddr, s.paddr, s.bytes.size(), s.memsz ? s.memsz : s.bytes.size());
        file += s.bytes;
    }
    return file;
}

// Gives the core the extended count of program headers: e_phnum FFFFh, and
// count in sh_info of a section header 0 appended to the file. Returns where
// that section header lies.
inline std::size_t PutExtendedCount(std::string& file, int elfClass, std::uint32_t count)
{
    const Layout& L = elfClass == 64 ? Elf64 : Elf32;
    std::size_t shoff = file.size(), shentsize = elfClass == 64 ? 64 : 40;
    file += std::string(shentsize, '\0');
    Put(file, shoff + (elfClass == 64 ? 44 : 28), count, 4);
    Put(file, L.shoff, shoff, L.word);
    Put(file, L.shentsize, shentsize, 2);
    Put(file, L.phnum, 0xFFFF, 2);
    return shoff;
}

// The segments of a core that reaches the last address of all, 2^64 - 1: the
// table, 16 bytes of CFh that end there, and a segment from 500h to that end
// (its file bytes "wwww", then zeros through all of real mode).
inline std::vector<Segment> SegmentsToTheTop()
{
    const std::uint64_t top = ~std::uint64_t{0};
    return {
        {.paddr = 0, .bytes = std::string(1024, 'v')},
        {.paddr = top - 15, .bytes = std::string(16, '\xCF')},
        {.paddr = 0x500, .bytes = "wwww", .memsz = top - 0x500 + 1},
    };
}

}  // namespace elf
