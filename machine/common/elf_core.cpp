// Reads the ELF core that an emulator writes as a dump of a guest's memory
// (QEMU's dump-guest-memory): its PT_LOAD segments hold physical memory, each
// at the address in p_paddr. Only the real-mode address space is taken.
//
// The file is untrusted: every field that leads to a place in the file is
// checked against its size before anything is read there, in 64-bit
// arithmetic that cannot wrap, so a short or damaged file gives a message and
// never a read outside the file.
// SPDX-License-Identifier: MIT
#include <cstring>

#include "machine/common/memory_image.h"

namespace {

constexpr std::uint8_t ElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t IdentBytes = 16;
constexpr std::uint8_t Class32 = 1, Class64 = 2;
constexpr std::uint8_t LittleEndian = 1;
constexpr std::uint8_t CurrentVersion = 1;
constexpr std::uint16_t TypeCore = 4;
constexpr std::uint16_t MachineI386 = 3, MachineX86_64 = 62;
constexpr std::uint32_t TypeLoad = 1;
// e_phnum of a file with more program headers than fit in 16 bits: the count
// is then in sh_info of section header 0.
constexpr std::uint16_t ExtendedCount = 0xFFFF;

// The places of the fields that are used, in the two classes of ELF file.
struct Layout {
    std::size_t headerBytes, programHeaderBytes, sectionHeaderBytes;
    std::size_t phoff, shoff, phentsize, phnum, shentsize;  // in the file header
    std::size_t pOffset, pPaddr, pFilesz, pMemsz;           // in a program header
    std::size_t shInfo;                                     // in a section header
    std::size_t word;                                       // bytes of an address or offset
};

constexpr Layout Elf32 = {52, 32, 40, 28, 32, 42, 44, 46, 4, 12, 16, 20, 28, 4};
constexpr Layout Elf64 = {64, 56, 64, 32, 40, 54, 56, 58, 8, 24, 32, 40, 44, 8};

// Little-endian fields, whatever the host's byte order.
std::uint64_t Field(const std::uint8_t* at, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

// True when count bytes from offset lie inside a file of size bytes.
bool Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
{
    return offset <= size && count <= size - offset;
}

}  // namespace

bool IsElfFile(const std::uint8_t* file, std::size_t size)
{
    return size >= sizeof ElfMagic && std::memcmp(file, ElfMagic, sizeof ElfMagic) == 0;
}

const char* OtherDumpFormat(const std::uint8_t* file, std::size_t size)
{
    // The signatures at the start of the other forms that QEMU's
    // dump-guest-memory writes: compressed kdump (-z, -l, -s; flattened when
    // written to a stream) and the Windows crash dump (-w).
    struct Format {
        const char* signature;
        const char* fault;
    };
    static constexpr Format Formats[] = {
        {"KDUMP   ", "a compressed kdump file, not memory: dump without -z, -l or -s"},
        {"makedumpfile", "a compressed kdump file, not memory: dump without -z, -l or -s"},
        {"PAGEDU64", "a Windows crash dump, not memory: dump without -w"},
        {"PAGEDUMP", "a Windows crash dump, not memory: dump without -w"},
    };
    for (const Format& f : Formats) {
        std::size_t n = std::strlen(f.signature);
        if (size >= n && std::memcmp(file, f.signature, n) == 0)
            return f.fault;
    }
    return nullptr;
}

const char* const ElfBytesMissing = "ELF core: bytes not read yet";

const char* ReadElfCore(const ElfFile& source, std::uint8_t (&memory)[RealModeSpan])
{
    const std::uint64_t size = source.size;
    if (size < IdentBytes)
        return "ELF core truncated: the file ends inside its header";
    const std::uint8_t* file = source.bytes(source.context, 0, IdentBytes);
    if (file == nullptr)
        return ElfBytesMissing;
    const Layout* layout;
    switch (file[4]) {
    case Class32: layout = &Elf32; break;
    case Class64: layout = &Elf64; break;
    default: return "not an ELF core of a PC: neither a 32-bit nor a 64-bit ELF file";
    }
    const Layout& L = *layout;
    if (file[5] != LittleEndian)
        return "not an ELF core of a PC: not little-endian";
    if (file[6] != CurrentVersion)
        return "malformed ELF core: unknown ELF version";
    if (size < L.headerBytes)
        return "ELF core truncated: the file ends inside its header";
    if ((file = source.bytes(source.context, 0, L.headerBytes)) == nullptr)
        return ElfBytesMissing;
    if (Field(file + 16, 2) != TypeCore)
        return "not an ELF core: an ELF file of another type (not a memory dump)";
    std::uint64_t machine = Field(file + 18, 2);
    if (machine != MachineI386 && machine != MachineX86_64)
        return "not an ELF core of a PC: made for another processor than the x86";

    std::uint64_t phoff = Field(file + L.phoff, L.word);
    std::uint64_t phentsize = Field(file + L.phentsize, 2);
    std::uint64_t phnum = Field(file + L.phnum, 2);
    if (phnum == ExtendedCount) {
        std::uint64_t shoff = Field(file + L.shoff, L.word);
        if (Field(file + L.shentsize, 2) != L.sectionHeaderBytes || shoff == 0)
            return "malformed ELF core: no section header with the count of program headers";
        if (!Inside(shoff, L.sectionHeaderBytes, size))
            return "ELF core truncated: the section headers lie past the end of the file";
        const std::uint8_t* sh = source.bytes(source.context, shoff, L.sectionHeaderBytes);
        if (sh == nullptr)
            return ElfBytesMissing;
        phnum = Field(sh + L.shInfo, 4);
    }
    if (phnum == 0)
        return "malformed ELF core: no program headers, so no memory";
    if (phentsize != L.programHeaderBytes)
        return "malformed ELF core: program headers of a wrong size";
    if (!Inside(phoff, phnum * phentsize, size))  // phnum < 2^32, phentsize < 2^16: no wrap
        return "ELF core truncated: the program headers lie past the end of the file";

    std::memset(memory, 0xFF, sizeof memory);  // nothing there
    bool tableCovered[VectorTableBytes] = {};
    for (std::uint64_t k = 0; k < phnum; ++k) {
        const std::uint8_t* ph = source.bytes(source.context, phoff + k * phentsize, L.programHeaderBytes);
        if (ph == nullptr)
            return ElfBytesMissing;
        if (Field(ph, 4) != TypeLoad)
            continue;
        std::uint64_t offset = Field(ph + L.pOffset, L.word);
        std::uint64_t paddr = Field(ph + L.pPaddr, L.word);
        std::uint64_t filesz = Field(ph + L.pFilesz, L.word);
        std::uint64_t memsz = Field(ph + L.pMemsz, L.word);
        if (filesz > memsz)
            return "malformed ELF core: a segment holds more bytes than its memory size";
        if (!Inside(offset, filesz, size))
            return "ELF core truncated: a segment's bytes lie past the end of the file";
        // The last byte, paddr + memsz - 1, may be the last address of all.
        if (memsz != 0 && memsz - 1 > ~std::uint64_t{0} - paddr)
            return "malformed ELF core: a segment runs past the end of the address space";
        if (paddr >= RealModeSpan)
            continue;
        // The part of the segment that real mode can address: file bytes, then
        // zero bytes up to the memory size, as ELF defines. (paddr + memsz may
        // be 2^64 here: compare the size, not the sum.)
        std::uint64_t end = memsz < RealModeSpan - paddr ? paddr + memsz : RealModeSpan;
        std::uint64_t fromFile = filesz < end - paddr ? filesz : end - paddr;
        if (fromFile != 0) {
            const std::uint8_t* bytes = source.bytes(source.context, offset, fromFile);
            if (bytes == nullptr)
                return ElfBytesMissing;
            std::memcpy(memory + paddr, bytes, fromFile);
        }
        std::memset(memory + paddr + fromFile, 0, end - paddr - fromFile);
        for (std::uint64_t a = paddr; a < end && a < VectorTableBytes; ++a)
            tableCovered[a] = true;
    }
    for (bool covered : tableCovered)
        if (!covered)
            return "ELF core without a vector table: no segment holds physical addresses 0 to 3FFh";
    return nullptr;
}

namespace {

// A file that is all in memory: every byte the reader asks for is there.
const std::uint8_t* WholeFileBytes(const void* context, std::uint64_t offset, std::size_t)
{
    return static_cast<const std::uint8_t*>(context) + offset;
}

}  // namespace

const char* ReadElfCore(const std::uint8_t* file, std::size_t size, std::uint8_t (&memory)[RealModeSpan])
{
    return ReadElfCore(ElfFile{WholeFileBytes, file, size}, memory);
}
