// The owner map: who owns which memory, found from the DOS memory chain, the
// ROMs and the emulator's stubs, and the name of the owner of any address.
// Built once per memory; everything after reads only the map and that memory.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "owners/memory_source.h"
#include "table/vector_table.h"

// A name of at most 8 characters, kept in place (the map holds many).
struct ShortName {
    char chars[8] = {};
    std::uint8_t length = 0;
    constexpr std::string_view View() const { return {chars, length}; }
    void Set(std::string_view s);
};

enum class OwnerKind : std::uint8_t {
    Unknown,    // ?: nothing known, a gap of a broken chain, a damaged block
    Null,       // the vector is 0000:0000
    Program,    // a program's memory: its name, or PSPxxxx
    Dos,        // the kernel: below the first block, its system blocks, the HMA
    Bios,       // the ROM at F0000h, the BIOS data area
    VideoBios,  // the option ROM at C0000h
    OptionRom,  // another ROM found by its 55 AAh header: ROMxxxx
    Emulator,   // an emulator's callback stub
    Free,       // a free block: nothing owns it now
};

// Where a program's name came from.
enum class NameSource : std::uint8_t { None, BlockName, EnvironmentPath, PspNumber };

struct Owner {
    OwnerKind kind = OwnerKind::Unknown;
    ShortName name;              // what a listing shows: "MOUSE", "PSP0A1B", "DOS", "?"
    std::uint16_t psp = 0;       // Program: the PSP segment that owns the memory
    std::uint16_t callback = 0;  // Emulator: the callback number
    NameSource source = NameSource::None;
};

// One memory control block as the chain holds it.
struct MemoryBlock {
    std::uint16_t segment = 0;  // of the MCB; the block's memory starts one paragraph on
    std::uint16_t owner = 0;    // 0 free, 8 DOS, else a PSP segment
    std::uint16_t size = 0;     // in paragraphs, the MCB not counted
    char type = 0;              // 'M' or 'Z'
    bool damaged = false;       // the chain broke right after it: its size is not believed
    ShortName blockName;    // the printable part of the MCB's name field, as it is
    Owner named;            // the owner that addresses in the block get
};

// A break in the chain: where a block header was expected, and where the chain
// was taken up again (0: it was not).
struct ChainFault {
    std::uint16_t brokenAt = 0;
    std::uint16_t resumedAt = 0;
};

enum class ChainFound : std::uint8_t {
    NotFound,   // no DOS memory chain in this memory
    DosCall,    // INT 21h function 52h gave the list of lists
    NulDevice,  // the list of lists found in memory by its NUL device header
    Scan,       // a scan for a chain of blocks that reaches its last one
};

struct OptionRom {
    std::uint16_t segment = 0;
    std::uint16_t paragraphs = 0;
};

// A resident program that answers the alternate multiplex interrupt (INT 2Dh).
struct AmisProgram {
    std::uint8_t multiplex = 0;
    std::uint16_t segment = 0;  // of its signature and its hook list
    char manufacturer[8] = {};
    char product[8] = {};
    std::uint8_t hookCount = 0;
    struct Hook {
        std::uint8_t vector = 0;
        std::uint16_t offset = 0;  // of the handler's interrupt-sharing header
    } hooks[32];
};

constexpr int MaxBlocks = 160;
constexpr int MaxFaults = 8;
constexpr int MaxRoms = 16;
constexpr int MaxAmisPrograms = 8;

struct OwnerMap {
    MemorySource memory;
    std::uint32_t build = 0;       // this map's own number, so that what is kept about it is known as its
    ChainFound found = ChainFound::NotFound;
    VectorEntry listOfLists{};     // where it was found (DosCall, NulDevice)
    std::uint8_t dosMajor = 0;     // by the version call; 0: not asked
    std::uint8_t dosMinor = 0;
    bool namesTrusted = false;     // DOS 4 or later said so: block names are names
    std::uint16_t firstBlock = 0;  // the first MCB's segment (0: none found)
    std::uint16_t upperRoot = 0;   // the first upper-memory MCB (0: none)
    bool upperLinked = false;      // the link flag of the list of lists
    int blockCount = 0;
    MemoryBlock blocks[MaxBlocks];
    int faultCount = 0;
    ChainFault faults[MaxFaults];
    // The option ROMs are looked for when an address in their area is named,
    // from C000h up to that address (over a debugger port every block of
    // memory read costs a request): these grow as names are asked for.
    mutable std::uint16_t romsScannedTo = 0;  // segment; 0: not yet
    mutable int romCount = 0;
    mutable OptionRom roms[MaxRoms];
    int amisCount = 0;
    AmisProgram amis[MaxAmisPrograms];
};

// Finds the memory chain (by the machine's DOS where its processor can be
// asked, else in memory), names each block's owner, and finds the option ROMs
// and the multiplex programs. Never fails: what it cannot find stays unknown.
void BuildOwnerMap(OwnerMap& map, const MemorySource& memory);

// The owner of the memory at a linear address.
Owner OwnerOfAddress(const OwnerMap& map, std::uint32_t address);
// The owner of a handler: an emulator's stub by its first bytes, else the
// owner of its memory; NULL for the null vector.
Owner OwnerOfHandler(const OwnerMap& map, VectorEntry handler);
// The multiplex program whose memory holds the address, or nullptr.
const AmisProgram* AmisProgramAt(const OwnerMap& map, std::uint32_t address);

// What a vector of the table holds by its number.
enum class VectorRole : std::uint8_t { Code, Data, Call5Jump, Call5Rest };
// Data for 1Dh, 1Eh, 1Fh, 41h, 43h, 46h; 30h and 31h are the CALL 5 far jump
// where memory holds its EAh at 0000:00C0.
VectorRole RoleOf(const OwnerMap& map, std::uint8_t vector);
// The target of the CALL 5 far jump at 0000:00C0.
VectorEntry Call5Target(const OwnerMap& map);
