// The owner map: the memory chain found and walked, its blocks named, the
// option ROMs and the multiplex programs found, and the owner of an address.
// SPDX-License-Identifier: MIT
#include "owners/owner_map.h"

#include "table/hex.h"
#include "table/text.h"

using namespace std::string_view_literals;

namespace {

// One read buffer for the scans and the environments: the map is built once
// at a time, and nothing of it is kept.
constexpr std::uint16_t ScratchSize = 4096;
std::uint8_t Scratch[ScratchSize];

// A scan for a chain checks many candidates; this many block headers in all
// are read for the checks of one map, so that random memory costs a bounded time.
constexpr int CheckBudget = 16384;

constexpr std::uint16_t ConventionalEnd = 0xA000;  // segment of the video memory
constexpr std::uint16_t RomStart = 0xC000;
constexpr std::uint16_t BiosStart = 0xF000;
constexpr std::uint32_t HmaStart = 0x100000;

struct Header {
    char type;
    std::uint16_t owner;
    std::uint16_t size;
    std::uint8_t name[8];
};

Header ReadHeader(const MemorySource& memory, std::uint16_t segment)
{
    std::uint8_t b[16];
    ReadMemory(memory, segment * 16u, b, sizeof b);
    Header h{static_cast<char>(b[0]), WordAt(b + 1), WordAt(b + 3), {}};
    for (int i = 0; i < 8; ++i)
        h.name[i] = b[8 + i];
    return h;
}

bool IsBlockType(char c) { return c == 'M' || c == 'Z'; }

// The number of blocks of a chain from segment on that is whole: every header
// an M or a Z, each the next one's predecessor, ending in a Z; 0 when it is not.
int WholeChainLength(const MemorySource& memory, std::uint16_t segment, int& budget)
{
    std::uint32_t at = segment;
    for (int count = 1; count <= MaxBlocks && budget > 0; ++count, --budget) {
        if (at == 0 || at > 0xFFFF)
            return 0;
        Header h = ReadHeader(memory, static_cast<std::uint16_t>(at));
        if (!IsBlockType(h.type))
            return 0;
        if (h.type == 'Z')
            return count;
        at += h.size + 1u;
    }
    return 0;
}

bool Printable(std::uint8_t c) { return c > 0x20 && c < 0x7F; }

// The printable name of an MCB's name field: characters, then only NULs or
// spaces; empty when the field is anything else (DOS 2 and 3 leave garbage there).
ShortName BlockName(const std::uint8_t (&field)[8])
{
    ShortName n;
    int length = 0;
    while (length < 8 && Printable(field[length]))
        ++length;
    for (int i = length; i < 8; ++i)
        if (field[i] != 0 && field[i] != ' ')
            return n;
    n.Set(std::string_view(reinterpret_cast<const char*>(field), static_cast<std::size_t>(length)));
    return n;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

const MemoryBlock* BlockAtSegment(const OwnerMap& map, std::uint16_t segment)
{
    for (int i = 0; i < map.blockCount; ++i)
        if (map.blocks[i].segment == segment)
            return &map.blocks[i];
    return nullptr;
}

// "PSP0A1B", "ROMC800": three letters and a segment in 4 hexadecimal digits.
[[gnu::noinline]] ShortName NameWithNumber(const char (&prefix)[4], std::uint16_t number)
{
    ShortName n;
    for (int i = 0; i < 3; ++i)
        n.chars[i] = prefix[i];
    PutHexDigits(n.chars + 3, number, 4);
    n.length = 7;
    return n;
}

// The fixed name of each kind of owner (a program and an option ROM have their own).
constexpr std::string_view KindNames[] = {"?"sv, "NULL"sv, ""sv, "DOS"sv, "BIOS"sv, "VIDEO"sv, ""sv, "EMULATOR"sv, "FREE"sv};

[[gnu::noinline]] Owner Named(OwnerKind kind)
{
    Owner o;
    o.kind = kind;
    o.name.Set(KindNames[static_cast<int>(kind)]);
    return o;
}

// --- Finding the chain ----------------------------------------------------------

bool TakeListOfLists(OwnerMap& map, VectorEntry lol, ChainFound how, int& budget)
{
    std::uint16_t first = ReadMemoryWord(map.memory, Linear(lol) - 2);
    if (WholeChainLength(map.memory, first, budget) == 0) {
        // A chain broken further on still starts here: its first header will do.
        if (first == 0 || !IsBlockType(ReadHeader(map.memory, first).type))
            return false;
    }
    map.found = how;
    map.listOfLists = lol;
    map.firstBlock = first;
    return true;
}

// Asks DOS: INT 21h function 52h for the list of lists, 30h for the version.
bool AskDos(OwnerMap& map, int& budget)
{
    InterruptRegisters r{};
    r.ax = 0x3000;
    if (!CallMachine(map.memory, 0x21, r))
        return false;
    std::uint8_t major = static_cast<std::uint8_t>(r.ax);
    std::uint8_t minor = static_cast<std::uint8_t>(r.ax >> 8);
    r = InterruptRegisters{};
    r.ax = 0x5200;
    if (!CallMachine(map.memory, 0x21, r))
        return false;
    map.dosMajor = major;
    map.dosMinor = minor;
    map.namesTrusted = major >= 4;
    if (!TakeListOfLists(map, VectorEntry{r.bx, r.es}, ChainFound::DosCall, budget))
        return false;
    if (major >= 5) {
        std::uint16_t root = ReadMemoryWord(map.memory, Linear(map.listOfLists) + 0x66);
        map.upperRoot = root == 0xFFFF ? 0 : root;  // FFFFh: no upper memory
        map.upperLinked = ReadMemoryByte(map.memory, Linear(map.listOfLists) + 0x63) != 0;
    }
    return true;
}

// Whether any of the 8 bytes at p is c: the bytes that equal c become zero,
// and a zero byte is found by the borrow it leaves in its top bit.
bool HasByte(const std::uint8_t* p, std::uint8_t c)
{
    std::uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    v ^= 0x0101010101010101ull * c;
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Whether the scratch buffer is all zero, as most of the memory the searches
// pass over is (and all of it in a RAM file QEMU did not share): such a part
// holds no device header and no block header, and is passed over at once.
// One OR of every word, with no early exit: a loop the host compiler turns
// into vector instructions, and a few bytes of code on DOS.
bool ScratchIsZero()
{
    std::uint32_t any = 0;
    for (std::uint16_t i = 0; i < ScratchSize; i = static_cast<std::uint16_t>(i + sizeof any)) {
        std::uint32_t word;
        __builtin_memcpy(&word, Scratch + i, sizeof word);
        any |= word;
    }
    return any == 0;
}

// Whether the 8 bytes at p are the NUL device's name, with its attribute
// 8004h six bytes before them.
bool IsNulName(const std::uint8_t* p)
{
    static constexpr std::uint8_t Name[] = {'N', 'U', 'L', ' ', ' ', ' ', ' ', ' '};
    if (WordAt(p - 6) != 0x8004)
        return false;
    for (std::uint16_t k = 0; k < sizeof Name; ++k)
        if (p[k] != Name[k])
            return false;
    return true;
}

// Takes the list of lists whose NUL device header is at header, in the first
// of the places each DOS version keeps it that leads to a chain.
bool TakeNulDevice(OwnerMap& map, std::uint32_t header, int& budget)
{
    // Where the NUL header lies in the list: DOS 3.1 and later, 3.0, 2.x.
    static constexpr std::uint16_t Offsets[] = {0x22, 0x28, 0x17};
    for (std::uint16_t offset : Offsets) {
        std::uint32_t lol = header - offset;
        VectorEntry at{static_cast<std::uint16_t>(lol & 0xF), static_cast<std::uint16_t>(lol >> 4)};
        if (!TakeListOfLists(map, at, ChainFound::NulDevice, budget))
            continue;
        if (offset == 0x22) {
            // The upper-memory root of DOS 5 and later: believed only where a
            // block header is there (DOS 3 has no such field).
            std::uint16_t root = ReadMemoryWord(map.memory, lol + 0x66);
            if (root >= 0x9000 && root != 0xFFFF && IsBlockType(ReadHeader(map.memory, root).type)) {
                map.upperRoot = root;
                map.upperLinked = ReadMemoryByte(map.memory, lol + 0x63) != 0;
            }
        }
        return true;
    }
    return false;
}

// Without a processor to ask: the NUL device header (its attribute 8004h,
// then strategy and interrupt words, then the name), which lies at a known
// place in the list of lists of each DOS version. Searched in the first
// 64 KiB, where DOS keeps its data (a kernel loaded high keeps it there too),
// eight bytes at a time past those that hold no 'N' (most of memory). empty
// says whether all of that memory was zero: then no DOS has been there.
bool FindNulDevice(OwnerMap& map, int& budget, bool& empty)
{
    empty = true;
    constexpr std::uint32_t Start = 0x500;
    constexpr std::uint32_t End = 0x10000;
    constexpr std::uint16_t Overlap = 16;  // a name that starts in one part is whole in the next
    for (std::uint32_t base = Start; base < End; base += ScratchSize - Overlap) {
        ReadMemory(map.memory, base, Scratch, ScratchSize);
        if (ScratchIsZero())
            continue;
        empty = false;
        for (std::uint16_t i = 8; i + 16 <= ScratchSize; i = static_cast<std::uint16_t>(i + 8)) {
            if (!HasByte(Scratch + i, 'N'))
                continue;
            for (std::uint16_t k = i; k < i + 8; ++k)
                if (Scratch[k] == 'N' && IsNulName(Scratch + k) && TakeNulDevice(map, base + k - 10, budget))
                    return true;
        }
    }
    return false;
}

// A whole chain is believed only where it looks like DOS's: two blocks at
// least, one of them DOS's own or a program's own (its owner the PSP just after it).
bool LooksLikeDosChain(const MemorySource& memory, std::uint16_t segment, int& budget)
{
    int length = WholeChainLength(memory, segment, budget);
    if (length < 2)
        return false;
    std::uint16_t at = segment;
    for (int i = 0; i < length; ++i) {
        Header h = ReadHeader(memory, at);
        if (h.owner == 8 || h.owner == at + 1)
            return true;
        at = static_cast<std::uint16_t>(at + h.size + 1);
    }
    return false;
}

// The lowest paragraph from segment up to (not including) end where a block
// header starts a chain that checks; 0 when there is none.
std::uint16_t ScanForChain(const MemorySource& memory, std::uint32_t segment, std::uint32_t end, int& budget)
{
    constexpr std::uint16_t Paragraphs = ScratchSize / 16;
    for (std::uint32_t base = segment; base < end && budget > 0; base += Paragraphs) {
        ReadMemory(memory, base * 16u, Scratch, ScratchSize);
        if (ScratchIsZero())
            continue;
        for (std::uint16_t p = 0; p < Paragraphs && base + p < end; ++p) {
            if (!IsBlockType(static_cast<char>(Scratch[p * 16u])))
                continue;
            auto candidate = static_cast<std::uint16_t>(base + p);
            if (LooksLikeDosChain(memory, candidate, budget))
                return candidate;
            if (budget <= 0)
                return 0;
        }
    }
    return 0;
}

// --- Walking it -----------------------------------------------------------------

void AddFault(OwnerMap& map, std::uint16_t brokenAt, std::uint16_t resumedAt)
{
    if (map.faultCount < MaxFaults)
        map.faults[map.faultCount++] = ChainFault{brokenAt, resumedAt};
}

// Walks the chain from segment, taking it up again after a break where a
// whole chain starts further on (the block before a break is marked damaged:
// its size led nowhere). Stops at a Z, at a block already taken, at the end
// of the address space or when the map is full.
void Walk(OwnerMap& map, std::uint16_t segment, int& budget)
{
    MemoryBlock* previous = nullptr;
    std::uint32_t at = segment;
    while (map.blockCount < MaxBlocks && at != 0 && at <= 0xFFFF) {
        auto here = static_cast<std::uint16_t>(at);
        if (BlockAtSegment(map, here) != nullptr)
            return;
        Header h = ReadHeader(map.memory, here);
        if (!IsBlockType(h.type)) {
            if (map.faultCount >= MaxFaults)
                return;
            std::uint32_t from = here + 1u;
            if (previous != nullptr) {
                previous->damaged = true;
                previous->named = Named(OwnerKind::Unknown);
                from = previous->segment + 1u;
            }
            std::uint32_t end = here < ConventionalEnd ? ConventionalEnd : 0x10000;
            std::uint16_t resumed = ScanForChain(map.memory, from, end, budget);
            AddFault(map, here, resumed);
            if (resumed == 0 || resumed <= (previous != nullptr ? previous->segment : 0))
                return;
            previous = nullptr;
            at = resumed;
            continue;
        }
        MemoryBlock& b = map.blocks[map.blockCount++];
        b = MemoryBlock{here, h.owner, h.size, h.type, false, BlockName(h.name), Owner{}};
        previous = &b;
        if (h.type == 'Z')
            return;
        at = here + h.size + 1u;
    }
}

void FindChain(OwnerMap& map)
{
    int budget = CheckBudget;
    bool empty = false;
    if (!AskDos(map, budget) && !FindNulDevice(map, budget, empty)) {
        // The first block lies just above the kernel and its buffers, in the
        // first 128 KiB; where the kernel's 64 KiB are all zero (a RAM file
        // QEMU did not share, a machine that has not booted DOS) a chain
        // further up would be no DOS's, and none is looked for.
        std::uint16_t first = empty ? 0 : ScanForChain(map.memory, 0x40, 0x2000, budget);
        if (first == 0)
            return;
        map.found = ChainFound::Scan;
        map.firstBlock = first;
    }
    Walk(map, map.firstBlock, budget);
    // With the link off, the conventional chain ends in a Z and the upper one
    // starts at the root; with it on, the walk has been there already.
    if (map.upperRoot == 0 && map.found == ChainFound::Scan && map.blockCount > 0) {
        const MemoryBlock& last = map.blocks[map.blockCount - 1];
        std::uint32_t next = last.segment + last.size + 1u;
        if (last.type == 'Z' && next >= 0x9000 && next < 0xFFFF && LooksLikeDosChain(map.memory, static_cast<std::uint16_t>(next), budget))
            map.upperRoot = static_cast<std::uint16_t>(next);
    }
    if (map.upperRoot != 0 && map.upperRoot != 0xFFFF)
        Walk(map, map.upperRoot, budget);
}

// --- Names ----------------------------------------------------------------------

// The file name at the end of a program's environment (DOS 3 and later put its
// path after the strings and a word count), without its extension; empty when
// the environment is not the program's own block or holds no such path.
ShortName EnvironmentName(const OwnerMap& map, std::uint16_t psp)
{
    ShortName none;
    std::uint16_t env = ReadMemoryWord(map.memory, psp * 16u + 0x2C);
    if (env == 0)
        return none;
    const MemoryBlock* block = BlockAtSegment(map, static_cast<std::uint16_t>(env - 1));
    if (block == nullptr || block->owner != psp || block->damaged)
        return none;
    std::uint32_t bytes = block->size * 16u;
    auto n = static_cast<std::uint16_t>(bytes < ScratchSize ? bytes : ScratchSize);
    ReadMemory(map.memory, env * 16u, Scratch, n);
    std::uint16_t i = 0;
    while (i < n && Scratch[i] != 0) {  // the strings, each ended by a NUL
        while (i < n && Scratch[i] != 0)
            ++i;
        ++i;
    }
    i = static_cast<std::uint16_t>(i + 3);  // the NUL that ends them, and the word count
    std::uint16_t start = i;
    std::uint16_t nameStart = i;
    for (; i < n && Scratch[i] != 0; ++i) {
        if (Scratch[i] < 0x20 || Scratch[i] >= 0x7F)
            return none;
        if (Scratch[i] == '\\' || Scratch[i] == '/' || Scratch[i] == ':')
            nameStart = static_cast<std::uint16_t>(i + 1);
    }
    if (i >= n || i == start)
        return none;  // no end within the block, or no path
    std::uint16_t nameEnd = i;
    for (std::uint16_t k = nameStart; k < i; ++k)
        if (Scratch[k] == '.') {
            nameEnd = k;
            break;
        }
    if (nameEnd == nameStart || nameEnd - nameStart > 8)
        return none;
    char upper[8];
    for (std::uint16_t k = nameStart; k < nameEnd; ++k) {
        if (!Printable(Scratch[k]))
            return none;
        upper[k - nameStart] = UpperChar(static_cast<char>(Scratch[k]));
    }
    ShortName name;
    name.Set(std::string_view(upper, static_cast<std::size_t>(nameEnd - nameStart)));
    return name;
}

Owner ProgramOwner(const OwnerMap& map, std::uint16_t psp)
{
    Owner o;
    o.kind = OwnerKind::Program;
    o.psp = psp;
    std::uint8_t start[2];
    ReadMemory(map.memory, psp * 16u, start, 2);
    if (start[0] == 0xCD && start[1] == 0x20) {  // INT 20h: a PSP
        ShortName fromEnvironment = EnvironmentName(map, psp);
        const MemoryBlock* own = BlockAtSegment(map, static_cast<std::uint16_t>(psp - 1));
        if (own != nullptr && own->owner == psp && !own->damaged && own->blockName.length > 0) {
            // DOS 4 and later name a program's block; DOS 2 and 3 leave garbage,
            // so without the version a name is believed where it agrees with
            // the environment's path, or where there is none.
            bool believed = map.dosMajor >= 4 ||
                            (map.dosMajor == 0 && (fromEnvironment.length == 0 ||
                                                   SameName(own->blockName.View(), fromEnvironment.View())));
            if (believed) {
                o.name = own->blockName;
                o.source = NameSource::BlockName;
                return o;
            }
        }
        if (fromEnvironment.length > 0) {
            o.name = fromEnvironment;
            o.source = NameSource::EnvironmentPath;
            return o;
        }
    }
    o.name = NameWithNumber("PSP", psp);
    o.source = NameSource::PspNumber;
    return o;
}

void NameBlocks(OwnerMap& map)
{
    for (int i = 0; i < map.blockCount; ++i) {
        MemoryBlock& b = map.blocks[i];
        if (b.damaged)
            continue;
        if (b.owner == 0)
            b.named = Named(OwnerKind::Free);
        else if (b.owner == 8 && b.blockName.View() == "SC"sv && b.segment >= ConventionalEnd - 1)
            b.named = Named(OwnerKind::Unknown);  // over the video and ROM area: not DOS's code
        else if (b.owner == 8)
            b.named = Named(OwnerKind::Dos);
        else if (b.owner < 0x40)
            b.named = Named(OwnerKind::Unknown);  // reserved by a memory manager
        else
            b.named = ProgramOwner(map, b.owner);
    }
}

// --- ROMs and multiplex programs --------------------------------------------------

// Scans for option ROMs from where the last scan ended up to the segment.
void FindRoms(const OwnerMap& map, std::uint32_t upTo)
{
    constexpr std::uint16_t Step = 0x80;  // option ROMs start on 2 KiB boundaries
    std::uint32_t segment = map.romsScannedTo == 0 ? RomStart : map.romsScannedTo;
    while (segment <= upTo && segment < BiosStart && map.romCount < MaxRoms) {
        std::uint8_t b[3];
        ReadMemory(map.memory, segment * 16u, b, 3);
        if (b[0] == 0x55 && b[1] == 0xAA && b[2] != 0) {
            std::uint16_t paragraphs = static_cast<std::uint16_t>(b[2] * 32u);  // 512-byte units
            if (segment + paragraphs > BiosStart)
                paragraphs = static_cast<std::uint16_t>(BiosStart - segment);
            map.roms[map.romCount++] = OptionRom{static_cast<std::uint16_t>(segment), paragraphs};
            segment += (paragraphs + Step - 1u) / Step * Step;
        } else {
            segment += Step;
        }
    }
    map.romsScannedTo = static_cast<std::uint16_t>(segment < BiosStart ? segment : BiosStart);
}

// Only a machine whose processor can be asked has multiplex programs to ask,
// and only where INT 2Dh has a handler to take the calls.
void FindAmisPrograms(OwnerMap& map)
{
    if (map.found != ChainFound::DosCall)
        return;
    std::uint8_t vector[4];
    ReadMemory(map.memory, 0x2D * 4u, vector, 4);
    if (IsNullVector(FarPointerAt(vector)))
        return;
    for (unsigned multiplex = 0; multiplex < 256 && map.amisCount < MaxAmisPrograms; ++multiplex) {
        InterruptRegisters r{};
        r.ax = static_cast<std::uint16_t>(multiplex << 8);
        if (!CallMachine(map.memory, 0x2D, r) || (r.ax & 0xFF) != 0xFF)
            continue;
        AmisProgram& p = map.amis[map.amisCount++];
        p = AmisProgram{};
        p.multiplex = static_cast<std::uint8_t>(multiplex);
        p.segment = r.dx;
        std::uint8_t names[16];
        ReadMemory(map.memory, r.dx * 16u + r.di, names, sizeof names);
        for (int i = 0; i < 8; ++i) {
            p.manufacturer[i] = Printable(names[i]) ? static_cast<char>(names[i]) : ' ';
            p.product[i] = Printable(names[8 + i]) ? static_cast<char>(names[8 + i]) : ' ';
        }
        r = InterruptRegisters{};
        r.ax = static_cast<std::uint16_t>(multiplex << 8 | 0x04);
        if (!CallMachine(map.memory, 0x2D, r) || (r.ax & 0xFF) != 0x04)
            continue;
        std::uint8_t list[32 * 3];
        ReadMemory(map.memory, r.dx * 16u + r.bx, list, sizeof list);
        for (int i = 0; i < 32; ++i) {
            p.hooks[i] = AmisProgram::Hook{list[i * 3], WordAt(list + i * 3 + 1)};
            p.hookCount = static_cast<std::uint8_t>(i + 1);
            if (list[i * 3] == 0x2D)
                break;  // the list ends with the multiplex interrupt's own entry
        }
    }
}

bool HasEmulatorStub(const std::uint8_t* b, std::uint16_t n, std::uint16_t& callback)
{
    if (n == 0 || b[0] == 0xCF)
        return false;
    for (std::uint16_t i = 0; i + 4 <= n; ++i)
        if (b[i] == 0xFE && b[i + 1] == 0x38) {
            callback = WordAt(b + i + 2);
            return true;
        }
    return false;
}

}  // namespace

void ShortName::Set(std::string_view s)
{
    length = static_cast<std::uint8_t>(s.size() < sizeof chars ? s.size() : sizeof chars);
    for (std::uint8_t i = 0; i < length; ++i)
        chars[i] = s[i];
}

void BuildOwnerMap(OwnerMap& map, const MemorySource& memory)
{
    static std::uint32_t builds = 0;
    map = OwnerMap{};
    map.memory = memory;
    map.build = ++builds;
    FindChain(map);
    NameBlocks(map);
    FindAmisPrograms(map);
}

Owner OwnerOfAddress(const OwnerMap& map, std::uint32_t address)
{
    if (address >= RomStart * 16u && address < BiosStart * 16u && address >= map.romsScannedTo * 16u)
        FindRoms(map, address >> 4);
    for (int i = 0; i < map.romCount; ++i) {
        std::uint32_t start = map.roms[i].segment * 16u;
        if (address >= start && address < start + map.roms[i].paragraphs * 16u) {
            if (map.roms[i].segment == RomStart)
                return Named(OwnerKind::VideoBios);
            Owner o;
            o.kind = OwnerKind::OptionRom;
            o.name = NameWithNumber("ROM", map.roms[i].segment);
            return o;
        }
    }
    if (address >= BiosStart * 16u && address < HmaStart)
        return Named(OwnerKind::Bios);
    for (int i = 0; i < map.blockCount; ++i) {
        const MemoryBlock& b = map.blocks[i];
        std::uint32_t start = (b.segment + 1u) * 16u;
        if (address >= start - 16 && address < start)
            return Named(OwnerKind::Unknown);  // the header itself
        if (address >= start && address < start + b.size * 16u)
            return b.named;
    }
    bool dos = map.found != ChainFound::NotFound;
    if (address >= HmaStart)
        return dos ? Named(OwnerKind::Dos) : Named(OwnerKind::Unknown);
    if (address < 0x400)
        return Named(OwnerKind::Unknown);  // the vector table itself
    if (address < 0x500)
        return Named(OwnerKind::Bios);  // the BIOS data area
    if (dos && address < map.firstBlock * 16u)
        return Named(OwnerKind::Dos);
    return Named(OwnerKind::Unknown);
}

Owner OwnerOfHandler(const OwnerMap& map, VectorEntry handler)
{
    if (IsNullVector(handler))
        return Named(OwnerKind::Null);
    Owner o = OwnerOfAddress(map, Linear(handler));
    // An emulator's stubs lie in its own memory (ROM, the DOS area), never in
    // a program's block, where FE 38 could be the bytes of a constant.
    if (o.kind != OwnerKind::Program && o.kind != OwnerKind::Free) {
        std::uint8_t b[16];  // the first bytes, where a stub may follow a jump or an STI
        ReadMemory(map.memory, Linear(handler), b, sizeof b);
        std::uint16_t callback = 0;
        if (HasEmulatorStub(b, sizeof b, callback)) {
            o = Named(OwnerKind::Emulator);
            o.callback = callback;
        }
    }
    return o;
}

const AmisProgram* AmisProgramAt(const OwnerMap& map, std::uint32_t address)
{
    if (map.amisCount == 0)
        return nullptr;
    Owner o = OwnerOfAddress(map, address);
    for (int i = 0; i < map.amisCount; ++i) {
        if (o.kind != OwnerKind::Program)
            break;
        Owner p = OwnerOfAddress(map, map.amis[i].segment * 16u);
        if (p.kind == OwnerKind::Program && p.psp == o.psp)
            return &map.amis[i];
    }
    return nullptr;
}

VectorRole RoleOf(const OwnerMap& map, std::uint8_t vector)
{
    switch (vector) {
    case 0x1D: case 0x1E: case 0x1F: case 0x41: case 0x43: case 0x46: return VectorRole::Data;
    case 0x30: case 0x31:
        if (ReadMemoryByte(map.memory, 0xC0) == 0xEA)
            return vector == 0x30 ? VectorRole::Call5Jump : VectorRole::Call5Rest;
        return VectorRole::Code;
    default: return VectorRole::Code;
    }
}

VectorEntry Call5Target(const OwnerMap& map)
{
    std::uint8_t b[4];
    ReadMemory(map.memory, 0xC1, b, 4);
    return FarPointerAt(b);
}
