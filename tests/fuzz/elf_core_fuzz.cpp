// Fuzz target: the ELF core reader against a plain model of an ELF core.
//
// The input is the whole file. The model reads the headers by the ELF
// definitions, in 128-bit arithmetic so that no sum can wrap, and then puts
// the memory together one byte at a time: every address starts as FFh, and
// each PT_LOAD segment in header order writes its file bytes and then zeros
// up to its memory size (a later segment wins). The reader must accept
// exactly the files the model accepts and, for those, give the same memory,
// byte for byte; a refusal must say why.
// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "machine/common/memory_image.h"

namespace {

using Wide = unsigned __int128;

struct Model {
    const std::uint8_t* file;
    std::size_t size;

    // A little-endian field of the given width; a field beyond the file is a fault.
    bool Read(Wide at, unsigned bytes, std::uint64_t& value) const
    {
        if (at + bytes > size)
            return false;
        value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value |= std::uint64_t{file[static_cast<std::size_t>(at) + i]} << (8 * i);
        return true;
    }

    // True, with the memory laid out, when the file is a core the machine can use.
    bool Accepts(std::vector<std::uint8_t>& memory) const
    {
        std::uint64_t elfClass = 0, data = 0, version = 0, type = 0, machine = 0;
        if (!Read(4, 1, elfClass) || !Read(5, 1, data) || !Read(6, 1, version))
            return false;
        if ((elfClass != 1 && elfClass != 2) || data != 1 || version != 1)
            return false;
        const bool is64 = elfClass == 2;
        const unsigned word = is64 ? 8 : 4;
        const std::uint64_t headerSize = is64 ? 64 : 52;
        const std::uint64_t programHeaderSize = is64 ? 56 : 32;
        const std::uint64_t sectionHeaderSize = is64 ? 64 : 40;
        if (size < headerSize)
            return false;
        if (!Read(16, 2, type) || type != 4 || !Read(18, 2, machine) || (machine != 3 && machine != 62))
            return false;

        std::uint64_t phoff = 0, phentsize = 0, phnum = 0;
        Read(is64 ? 32 : 28, word, phoff);
        Read(is64 ? 54 : 42, 2, phentsize);
        Read(is64 ? 56 : 44, 2, phnum);
        if (phnum == 0xFFFF) {
            // The real count is sh_info of section header 0.
            std::uint64_t shoff = 0, shentsize = 0;
            Read(is64 ? 40 : 32, word, shoff);
            Read(is64 ? 58 : 46, 2, shentsize);
            if (shoff == 0 || shentsize != sectionHeaderSize || Wide{shoff} + sectionHeaderSize > size)
                return false;
            Read(Wide{shoff} + (is64 ? 44 : 28), 4, phnum);
        }
        if (phnum == 0 || phentsize != programHeaderSize || Wide{phoff} + Wide{phnum} * phentsize > size)
            return false;

        memory.assign(RealModeSpan, 0xFF);
        std::vector<bool> held(1024, false);
        for (std::uint64_t k = 0; k < phnum; ++k) {
            Wide ph = Wide{phoff} + Wide{k} * phentsize;
            std::uint64_t segmentType = 0, offset = 0, paddr = 0, filesz = 0, memsz = 0;
            Read(ph, 4, segmentType);
            if (segmentType != 1)
                continue;
            Read(ph + (is64 ? 8 : 4), word, offset);
            Read(ph + (is64 ? 24 : 12), word, paddr);
            Read(ph + (is64 ? 32 : 16), word, filesz);
            Read(ph + (is64 ? 40 : 20), word, memsz);
            // Its bytes in the file, and its memory within the 2^64 addresses.
            if (filesz > memsz || Wide{offset} + filesz > size || Wide{paddr} + memsz > Wide{1} << 64)
                return false;
            for (Wide a = paddr; a < Wide{paddr} + memsz && a < RealModeSpan; ++a) {
                std::uint64_t i = static_cast<std::uint64_t>(a - paddr);
                memory[static_cast<std::size_t>(a)] = i < filesz ? file[offset + i] : 0;
                if (a < 1024)
                    held[static_cast<std::size_t>(a)] = true;
            }
        }
        for (bool h : held)
            if (!h)
                return false;
        return true;
    }
};

// What every refusal begins with: the kind of fault, for the message a user sees.
bool SaysWhy(const char* message)
{
    static const char* const Kinds[] = {"ELF core truncated: ", "malformed ELF core: ", "not an ELF core",
                                        "ELF core without a vector table: "};
    for (const char* kind : Kinds)
        if (std::strncmp(message, kind, std::strlen(kind)) == 0)
            return true;
    return false;
}

std::uint8_t Memory[RealModeSpan];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The machine reads a core only after it saw the ELF magic number.
    if (!IsElfFile(data, size))
        return 0;
    // The input in a buffer of exactly its size, so that a read past its end
    // is a fault under AddressSanitizer also in the corpus replay.
    std::vector<std::uint8_t> file(data, data + size);
    std::memset(Memory, 0x5A, sizeof Memory);
    const char* fault = ReadElfCore(file.data(), file.size(), Memory);

    std::vector<std::uint8_t> want;
    bool accepted = Model{file.data(), file.size()}.Accepts(want);
    FUZZ_CHECK(accepted == (fault == nullptr),
               std::string(accepted ? "the model accepts the core, the reader says: " : "the model refuses the core, ") +
                   (fault ? fault : "the reader accepts it"));
    if (fault) {
        FUZZ_CHECK(SaysWhy(fault), std::string("a refusal without its kind: ") + fault);
        return 0;
    }
    if (std::memcmp(Memory, want.data(), RealModeSpan) != 0) {
        std::size_t a = 0;
        while (Memory[a] == want[a])
            ++a;
        FUZZ_CHECK(Memory[a] == want[a], "address " + std::to_string(a) + ": the reader has " +
                                             std::to_string(Memory[a]) + ", the model " + std::to_string(want[a]));
    }
    return 0;
}
