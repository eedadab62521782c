// The machine of the web platform: the dump the user dropped (a raw memory
// image or an ELF core), else the built-in simulated PC. The page cannot
// read a file synchronously, and a dump may be gigabytes, so it hands over
// only the pieces of the file that a run needs: web_plan names the next
// piece missing, the page reads it and puts it in (web_put_piece), until
// nothing is missing. A raw image needs its start, as far as real mode
// reaches; an ELF core its headers and the segments of the first megabyte
// and the HMA (found by the ELF reader itself, asking for what it lacks).
//
// The memory lives in the module: a patch changes it and nothing else, and
// the page may offer it as a patched copy.
// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <cstring>

#include "machine/common/live_machine.h"
#include "machine/common/memory_image.h"
#include "machine/services.h"
#include "table/hex.h"
#include "table/vector_table.h"
#include "machine/web/web.h"

namespace {

// A piece of the dropped file, at its offset.
struct Piece {
    double offset;  // a file may be larger than the module's address space
    std::size_t count;
    std::uint8_t* bytes;
};

constexpr int MaxPieces = 64;
Piece Pieces[MaxPieces];
int PieceCount;

char Name[MachineNameSize];  // empty: the simulated PC
double FileSize;
double MissingOffset;
std::size_t MissingCount;


const std::uint8_t* PieceBytes(const void*, std::uint64_t offset, std::size_t count)
{
    for (int i = 0; i < PieceCount; ++i) {
        const Piece& p = Pieces[i];
        auto start = static_cast<std::uint64_t>(p.offset);
        if (offset >= start && offset - start <= p.count && count <= p.count - (offset - start))
            return p.bytes + (offset - start);
    }
    MissingOffset = static_cast<double>(offset);
    MissingCount = count;
    return nullptr;
}

// The bytes of a raw image that a run can reach.
std::size_t RawSpan() { return FileSize < RealModeSpan ? static_cast<std::size_t>(FileSize) : RealModeSpan; }

// Null when the file's start is there, else asks for it.
const std::uint8_t* Start(std::size_t count) { return PieceBytes(nullptr, 0, count); }

// The first bytes that tell the kind of file: enough for the longest signature.
constexpr std::size_t KindBytes = 16;

void Attach(const char* name)
{
    if (*name == '\0') {
        alignas(4) static std::uint8_t simulated[SimulatedPcSize];
        BuildSimulatedPc(simulated);
        Attached = {simulated, SimulatedPcSize, false, name};
        return;
    }
    if (FileSize == 0)
        MachineFault("machine image ", name, "shorter than the 1024 bytes of a vector table");
    std::size_t span = RawSpan();
    std::size_t kind = span < KindBytes ? span : KindBytes;
    const std::uint8_t* start = Start(kind);
    if (start == nullptr)
        MachineFault("machine image ", name, "not read: the page did not hand it over");
    if (IsElfFile(start, kind)) {
        alignas(4) static std::uint8_t memory[RealModeSpan];
        const char* fault = ReadElfCore(ElfFile{PieceBytes, nullptr, static_cast<std::uint64_t>(FileSize)}, memory);
        if (fault != nullptr)
            MachineFault("machine image ", name, fault);
        Attached = {memory, RealModeSpan, true, name};
        return;
    }
    if (const char* fault = OtherDumpFormat(start, kind))
        MachineFault("machine image ", name, fault);
    if (FileSize < VectorTableBytes)
        MachineFault("machine image ", name, "shorter than the 1024 bytes of a vector table");
    auto* memory = const_cast<std::uint8_t*>(Start(span));
    if (memory == nullptr)
        MachineFault("machine image ", name, "not read: the page did not hand it over");
    Attached = {memory, span, false, name};
}

void Detach() {}
// Nothing else runs on the page's copy of the memory.
void Lock() {}

const MachineBackend WebMachine = {
    MachineKind::MemoryImage, Attach, Detach, Lock, AttachedReadTable, AttachedReadVector, AttachedReadByte,
    AttachedReadBytes, AttachedWriteVector, AttachedCompareAndSwap, AttachedKeepDuringKeyWait,
};

}  // namespace

void LocateMachine(char (&name)[MachineNameSize]) { std::memcpy(name, Name, sizeof Name); }

// --- What VEXMAP asks of the machine -------------------------------------------

void ReadLiveBytes(std::uint16_t segment, std::uint16_t offset, std::uint8_t* buffer, std::uint16_t count)
{
    // The memory is in the module: byte by byte costs nothing.
    for (std::uint16_t i = 0; i < count; ++i)
        buffer[i] = PeekByte(segment, static_cast<std::uint16_t>(offset + i));
}

// A dump has no processor to run code on.
bool CallInterrupt(std::uint8_t, InterruptRegisters&) { return false; }

MachineKind LiveMachine(std::string_view& name)
{
    // The simulated PC has no file here: the page names where it is.
    if (Name[0] == '\0') {
        name = "(built into the page)";
        return MachineKind::SimulatedPc;
    }
    name = Name;
    return MachineKind::MemoryImage;
}

// Memory images beside the machine, for VEXMAP's comparison of two dumps: the
// page hands over the memory of a dump it has read before (a raw image as far
// as real mode reaches, an ELF core laid out), under the dump's name.
struct NamedImage {
    char name[Text::Capacity + 1];
    std::uint8_t* memory;
    std::size_t size;
};
NamedImage Images[MaxMemoryImages];
int ImageCount;

bool OpenMemoryImage(const Text& name, MemoryImage& image, Text& reason)
{
    for (int i = 0; i < ImageCount; ++i)
        if (name == Images[i].name) {
            image = static_cast<MemoryImage>(i);
            return true;
        }
    reason = "not a dump the page has read";
    return false;
}

void ReadImageBytes(MemoryImage image, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    const NamedImage& slot = Images[image];
    for (std::uint16_t i = 0; i < count; ++i)
        buffer[i] = LoadByte(slot.memory, slot.size, address + i);
}

const MachineBackend& BackendFor(const char*) { return WebMachine; }

// --- For the page -------------------------------------------------------------

// The dropped file: its name (as the messages show it) and size.
WEB_EXPORT void web_set_machine(const char* name, double size)
{
    std::size_t n = std::strlen(name);
    if (n >= MachineNameSize)
        n = MachineNameSize - 1;
    std::memcpy(Name, name, n);
    Name[n] = '\0';
    FileSize = size;
}

// Room for the piece of the dropped file at offset; null when there is none.
WEB_EXPORT std::uint8_t* web_put_piece(double offset, std::size_t count)
{
    if (PieceCount == MaxPieces)
        return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(count == 0 ? 1 : count));
    if (bytes == nullptr)
        return nullptr;
    Pieces[PieceCount++] = {offset, count, bytes};
    return bytes;
}

// 1 when the run needs a piece that the page has not put in yet (then
// web_missing_offset and web_missing_count name it), else 0. What is wrong
// with the file is left to the run, which reports it as the host program does.
WEB_EXPORT int web_plan()
{
    if (Name[0] == '\0' || FileSize == 0)
        return 0;
    std::size_t span = RawSpan();
    std::size_t kind = span < KindBytes ? span : KindBytes;
    const std::uint8_t* start = Start(kind);
    if (start == nullptr)
        return 1;
    if (IsElfFile(start, kind)) {
        alignas(4) static std::uint8_t memory[RealModeSpan];
        return ReadElfCore(ElfFile{PieceBytes, nullptr, static_cast<std::uint64_t>(FileSize)}, memory) ==
               ElfBytesMissing;
    }
    if (OtherDumpFormat(start, kind) != nullptr || FileSize < VectorTableBytes)
        return 0;
    return Start(span) == nullptr;
}

WEB_EXPORT double web_missing_offset() { return MissingOffset; }
WEB_EXPORT std::size_t web_missing_count() { return MissingCount; }

// Room for the memory of a dump read before, as the image of that name
// (up to 255 characters); null when there is none.
WEB_EXPORT std::uint8_t* web_put_image(const char* name, std::size_t size)
{
    std::size_t n = std::strlen(name);
    if (ImageCount == MaxMemoryImages || n > Text::Capacity)
        return nullptr;
    auto* memory = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (memory == nullptr)
        return nullptr;
    NamedImage& slot = Images[ImageCount++];
    std::memcpy(slot.name, name, n);
    slot.name[n] = '\0';
    slot.memory = memory;
    slot.size = size;
    return memory;
}

// The machine's memory after the run (a patched copy of a raw image).
WEB_EXPORT const std::uint8_t* web_memory() { return Attached.memory; }
WEB_EXPORT std::size_t web_memory_size() { return Attached.size; }

// The table of the run that has ended: what it read, listed or wrote.
WEB_EXPORT const VectorEntry* web_table() { return VectorTable; }
