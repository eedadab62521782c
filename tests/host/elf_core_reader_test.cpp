// The ELF core reader on its own: where each byte of a core lands in the
// real-mode address space, and which damaged files it refuses.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "dumps/elf_builder.h"
#include "machine/common/memory_image.h"

namespace {

using Memory = std::uint8_t[RealModeSpan];

struct Reader {
    std::vector<std::uint8_t> space = std::vector<std::uint8_t>(RealModeSpan, 0x5A);
    Memory& memory = *reinterpret_cast<Memory*>(space.data());
    // The file in a buffer of exactly its size, so that a read past its end
    // is a fault under the sanitizers.
    const char* Read(const std::string& file)
    {
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[file.size() + 1]);
        std::memcpy(exact.get(), file.data(), file.size());
        return ReadElfCore(exact.get(), file.size(), memory);
    }
    std::uint8_t operator[](std::size_t address) const { return space[address]; }
};

std::string Pattern(std::size_t n, std::uint8_t seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return s;
}

// Memory below video memory, the ROM area with a zero-filled tail, a segment
// that runs past FFFF:FFFF, and one far above it (a BIOS flash at 4 GiB - 256 KiB).
std::vector<elf::Segment> PcSegments()
{
    return {
        {.paddr = 0, .bytes = Pattern(0xA0000, 1)},
        {.paddr = 0xC0000, .bytes = Pattern(0x20000, 2), .memsz = 0x30000, .vaddr = 0x12345},
        {.paddr = 0x108000, .bytes = Pattern(0x10000, 3)},
        {.paddr = 0xFFFC0000, .bytes = std::string(0x100, '\xCF')},
    };
}

TEST(ElfCoreReader, PlacesSegmentsAtTheirPhysicalAddresses)
{
    for (int elfClass : {32, 64}) {
        SCOPED_TRACE(elfClass);
        std::vector<elf::Segment> segments = PcSegments();
        Reader r;
        ASSERT_EQ(r.Read(elf::Core(elfClass, segments)), nullptr);
        struct Probe {
            std::size_t address;
            int expected;  // -1: the byte of the segment's file data
            std::size_t segment, at;
        };
        const Probe probes[] = {
            {0, -1, 0, 0},           {0x3FF, -1, 0, 0x3FF},      {0x9FFFF, -1, 0, 0x9FFFF},
            {0xA0000, 0xFF},         {0xBFFFF, 0xFF},            // video memory: not in the core
            {0xC0000, -1, 1, 0},     {0xDFFFF, -1, 1, 0x1FFFF},  // p_paddr, not p_vaddr
            {0xE0000, 0x00},         {0xEFFFF, 0x00},            // memory size past the file bytes
            {0xF0000, 0xFF},         {0x107FFF, 0xFF},
            {0x108000, -1, 2, 0},    {RealModeSpan - 1, -1, 2, RealModeSpan - 1 - 0x108000},
        };
        for (const Probe& p : probes) {
            int want = p.expected >= 0 ? p.expected : static_cast<std::uint8_t>(segments[p.segment].bytes[p.at]);
            EXPECT_EQ(r[p.address], want) << std::hex << "at " << p.address;
        }
    }
}

TEST(ElfCoreReader, LaterSegmentWinsAndNotesAreSkipped)
{
    std::vector<elf::Segment> segments = {
        {.paddr = 0, .bytes = std::string(0x800, 'a')},
        {.paddr = 0x400, .bytes = std::string(0x100, '\xCF'), .type = 4},  // a note, not memory
        {.paddr = 0x200, .bytes = std::string(0x10, 'b')},
    };
    Reader r;
    ASSERT_EQ(r.Read(elf::Core(64, segments)), nullptr);
    EXPECT_EQ(r[0x1FF], 'a');
    EXPECT_EQ(r[0x200], 'b');
    EXPECT_EQ(r[0x20F], 'b');
    EXPECT_EQ(r[0x400], 'a');
    EXPECT_EQ(r[0x800], 0xFF);
}

TEST(ElfCoreReader, CountOfProgramHeadersInSectionHeaderZero)
{
    // More program headers than e_phnum can count: e_phnum is FFFFh and the
    // count stands in sh_info of the first section header.
    for (int elfClass : {32, 64}) {
        SCOPED_TRACE(elfClass);
        const elf::Layout& L = elfClass == 64 ? elf::Elf64 : elf::Elf32;
        std::string file = elf::Core(elfClass, {{.paddr = 0, .bytes = std::string(1024, 'v')}});
        std::size_t shoff = elf::PutExtendedCount(file, elfClass, 2);  // the note and one segment
        Reader r;
        ASSERT_EQ(r.Read(file), nullptr);
        EXPECT_EQ(r[0x3FF], 'v');

        elf::Put(file, L.shoff, 0, L.word);
        EXPECT_STREQ(Reader().Read(file), "malformed ELF core: no section header with the count of program headers");
        elf::Put(file, L.shoff, shoff + 1, L.word);
        EXPECT_STREQ(Reader().Read(file), "ELF core truncated: the section headers lie past the end of the file");
    }
}

TEST(ElfCoreReader, RefusesDamagedFiles)
{
    const std::string table(1024, '\x11');
    for (int elfClass : {32, 64}) {
        SCOPED_TRACE(elfClass);
        const elf::Layout& L = elfClass == 64 ? elf::Elf64 : elf::Elf32;
        const std::string good = elf::Core(elfClass, {{.paddr = 0, .bytes = table}});
        const std::size_t load = elf::ProgramHeader(L, 1);
        struct Case {
            const char* what;
            std::size_t at;
            std::uint64_t value;
            std::size_t bytes;
            const char* message;
        };
        const Case cases[] = {
            {"class", 4, 3, 1, "not an ELF core of a PC: neither a 32-bit nor a 64-bit ELF file"},
            {"big-endian", 5, 2, 1, "not an ELF core of a PC: not little-endian"},
            {"version", 6, 0, 1, "malformed ELF core: unknown ELF version"},
            {"executable", 16, 2, 2, "not an ELF core: an ELF file of another type (not a memory dump)"},
            {"ARM", 18, 40, 2, "not an ELF core of a PC: made for another processor than the x86"},
            {"no headers", L.phnum, 0, 2, "malformed ELF core: no program headers, so no memory"},
            {"header size", L.phentsize, L.programHeader + 8, 2, "malformed ELF core: program headers of a wrong size"},
            {"headers past end", L.phoff, good.size() - L.programHeader, L.word,
             "ELF core truncated: the program headers lie past the end of the file"},
            {"header count", L.phnum, 0xFFFE, 2, "ELF core truncated: the program headers lie past the end of the file"},
            {"huge phoff", L.phoff, ~std::uint64_t{0} >> (64 - 8 * L.word), L.word,
             "ELF core truncated: the program headers lie past the end of the file"},
            {"segment offset", load + L.pOffset, good.size() - 1023, L.word,
             "ELF core truncated: a segment's bytes lie past the end of the file"},
            {"huge segment offset", load + L.pOffset, ~std::uint64_t{0} >> (64 - 8 * L.word), L.word,
             "ELF core truncated: a segment's bytes lie past the end of the file"},
            {"filesz over memsz", load + L.pMemsz, 1023, L.word,
             "malformed ELF core: a segment holds more bytes than its memory size"},
            {"segment not at 0", load + L.pPaddr, 0x10, L.word,
             "ELF core without a vector table: no segment holds physical addresses 0 to 3FFh"},
            {"segment not memory", load, 6, 4,
             "ELF core without a vector table: no segment holds physical addresses 0 to 3FFh"},
        };
        for (const Case& c : cases) {
            std::string file = good;
            elf::Put(file, c.at, c.value, c.bytes);
            EXPECT_STREQ(Reader().Read(file), c.message) << c.what;
        }
        if (elfClass == 64) {
            std::string file = good;
            elf::Put(file, load + L.pPaddr, ~std::uint64_t{0} - 10, 8);
            EXPECT_STREQ(Reader().Read(file), "malformed ELF core: a segment runs past the end of the address space");
        }
        // A vector table half in the file, half beyond its bytes, is still a table (of zeros).
        std::string half = elf::Core(elfClass, {{.paddr = 0, .bytes = table.substr(512), .memsz = 1024}});
        EXPECT_EQ(Reader().Read(half), nullptr);
    }
}

TEST(ElfCoreReader, SegmentsUpToTheLastAddressOfAll)
{
    // A segment whose last byte is at 2^64 - 1 fits; one byte more does not.
    const std::uint64_t top = ~std::uint64_t{0};
    std::vector<elf::Segment> segments = elf::SegmentsToTheTop();
    Reader r;
    ASSERT_EQ(r.Read(elf::Core(64, segments)), nullptr);
    EXPECT_EQ(r[0x4FF], 0xFF);
    EXPECT_EQ(r[0x500], 'w');
    EXPECT_EQ(r[0x503], 'w');
    EXPECT_EQ(r[0x504], 0);
    EXPECT_EQ(r[RealModeSpan - 1], 0);

    for (std::size_t k : {1, 2}) {
        std::vector<elf::Segment> over = segments;
        over[k].memsz = k == 1 ? 17 : top - 0x500 + 2;
        EXPECT_STREQ(Reader().Read(elf::Core(64, over)),
                     "malformed ELF core: a segment runs past the end of the address space")
            << k;
    }
}

TEST(ElfCoreReader, EveryTruncationIsRefused)
{
    // A dump cut short at any byte, as by a full disk or an interrupted copy.
    for (int elfClass : {32, 64}) {
        SCOPED_TRACE(elfClass);
        const std::string good = elf::Core(elfClass, {{.paddr = 0, .bytes = std::string(1024, 'v')}});
        ASSERT_EQ(Reader().Read(good), nullptr);
        for (std::size_t n = 0; n < good.size(); ++n) {
            const char* message = Reader().Read(good.substr(0, n));
            ASSERT_NE(message, nullptr) << n;
            EXPECT_EQ(std::string(message).rfind("ELF core truncated: ", 0), 0u) << n << ": " << message;
        }
    }
}

// A file that the reader gets a piece at a time (the page's way with a large
// dump): it holds only the pieces asked for so far, each in a buffer of its
// own exact size, and notes each request.
struct PieceSource {
    const std::string& file;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces;
    std::uint64_t missingOffset = 0;
    std::size_t missingCount = 0;

    static const std::uint8_t* Bytes(const void* context, std::uint64_t offset, std::size_t count)
    {
        auto& self = *static_cast<PieceSource*>(const_cast<void*>(context));
        EXPECT_LE(offset + count, self.file.size()) << "asked for bytes outside the file";
        for (auto& [at, bytes] : self.pieces)
            if (offset >= at && offset + count <= at + bytes.size())
                return bytes.data() + (offset - at);
        self.missingOffset = offset;
        self.missingCount = count;
        return nullptr;
    }
};

TEST(ElfCoreReader, PieceByPieceReadsOnlyWhatRealModeReaches)
{
    for (bool extended : {false, true}) {
        for (int elfClass : {32, 64}) {
            SCOPED_TRACE(testing::Message() << elfClass << (extended ? " extended count" : ""));
            std::string file = elf::Core(elfClass, PcSegments());
            if (extended)
                elf::PutExtendedCount(file, elfClass, static_cast<std::uint32_t>(PcSegments().size() + 1));
            Reader whole;
            ASSERT_EQ(whole.Read(file), nullptr);

            PieceSource source{file, {}};
            Reader pieces;
            const char* result = ElfBytesMissing;
            std::uint64_t asked = 0;
            for (int pass = 0; pass < 32 && result == ElfBytesMissing; ++pass) {
                result = ReadElfCore(ElfFile{PieceSource::Bytes, &source, file.size()}, pieces.memory);
                if (result == ElfBytesMissing) {
                    const auto* from = reinterpret_cast<const std::uint8_t*>(file.data()) + source.missingOffset;
                    source.pieces.emplace_back(source.missingOffset,
                                               std::vector<std::uint8_t>(from, from + source.missingCount));
                    asked += source.missingCount;
                }
            }
            ASSERT_EQ(result, nullptr);
            EXPECT_TRUE(pieces.space == whole.space) << "the pieces gave other memory than the whole file";
            // The segment at 4 GiB is never read.
            EXPECT_LT(asked, file.size() - 0x100 + 1);
            EXPECT_LE(asked, RealModeSpan + 4096);
        }
    }
    // Nothing held: the reader says what it lacks, never what is wrong.
    std::string file = elf::Core(64, PcSegments());
    PieceSource empty{file, {}};
    Reader r;
    EXPECT_EQ(ReadElfCore(ElfFile{PieceSource::Bytes, &empty, file.size()}, r.memory), ElfBytesMissing);
    EXPECT_EQ(empty.missingOffset, 0u);
}

}  // namespace
