// Writes the hand-made seeds of the ELF core fuzz target into a directory:
// small cores of both classes that reach each rule of the reader (zero tails,
// overlaps, notes, the end of the address space, the extended header count)
// and a few it refuses. The real core beside them comes from QEMU
// (tests/dumps/qemu_bios_dump.py --seed). Use: elf_core_seeds DIRECTORY
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dumps/elf_builder.h"

namespace {

constexpr std::uint64_t RealModeEnd = 0x10FFF0;

std::string Table() { return std::string(1024, '\x11'); }

// The extended count of program headers (the note and one segment).
std::string ExtendedCount(int elfClass)
{
    std::string file = elf::Core(elfClass, {{.paddr = 0, .bytes = std::string(64, 'v'), .memsz = 1024}});
    elf::PutExtendedCount(file, elfClass, 2);
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: elf_core_seeds DIRECTORY\n");
        return 2;
    }
    const std::string good = elf::Core(64, {{.paddr = 0, .bytes = Table()}});
    const struct {
        const char* name;
        std::string file;
    } seeds[] = {
        {"table64", good},
        {"table32", elf::Core(32, {{.paddr = 0, .bytes = Table()}})},
        {"zero_tail", elf::Core(32, {{.paddr = 0, .bytes = "abcdefgh", .memsz = 0x1000}})},
        {"overlap_and_note", elf::Core(64, {{.paddr = 0, .bytes = std::string(0x800, 'a')},
                                            {.paddr = 0x400, .bytes = std::string(16, '\xCF'), .type = 4},
                                            {.paddr = 0x200, .bytes = std::string(16, 'b')}})},
        {"top_of_space", elf::Core(64, elf::SegmentsToTheTop())},
        {"past_real_mode", elf::Core(64, {{.paddr = 0, .bytes = Table()},
                                          {.paddr = RealModeEnd - 8, .bytes = std::string(16, 'e')},
                                          {.paddr = 0xFFFC0000, .bytes = std::string(16, '\xCF')}})},
        {"extended_count64", ExtendedCount(64)},
        {"extended_count32", ExtendedCount(32)},
        {"no_table", elf::Core(32, {{.paddr = 0x10, .bytes = Table()}})},
        {"truncated", good.substr(0, elf::Elf64.header + elf::Elf64.programHeader + 20)},
    };
    for (const auto& seed : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
        out << seed.file;
        if (!out.flush()) {
            std::fprintf(stderr, "%s/%s: cannot write\n", argv[1], seed.name);
            return 1;
        }
    }
    return 0;
}
