// Memory images opened beside the live machine, read-only: a raw dump or an
// emulator's RAM file mapped as it is, an ELF core laid out once into the
// real-mode address space. VEXMAP reads its sources through these.
// SPDX-License-Identifier: MIT
#include "machine/common/memory_images.h"

#include <cstring>

#include "machine/common/debugger_port.h"
#include "machine/common/memory_image.h"
#include "machine/services.h"

namespace {

struct OpenImage {
    const std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    bool mapped = false;  // the file itself, not a laid-out core
    char name[Text::Capacity + 1] = {};
};

OpenImage Images[MaxMemoryImages];
int ImageCount;

bool Refuse(Text& reason, const char* why)
{
    reason = why;
    return false;
}

// VEXTOOL's own text files: a table's text form, a listing, an export. Any of
// them would read as a "memory" of text bytes, and its vectors as garbage
// that an undo file would then write into a machine.
const char* VextoolTextFile(const Text& name)
{
    std::string_view v = name.View();
    if (v.size() < 4)
        return nullptr;
    Text extension = UpperCase(v.substr(v.size() - 4));
    if (extension == ".IVT")
        return "VEXTOOL's text form of a table, not memory: make a .DAT file of it first (vextool NAME.IVT NAME.DAT)";
    if (extension == ".TXT" || extension == ".CSV" || extension == ".REG")
        return "a VEXTOOL listing or export, not memory: vexmap reads a table from a .DAT file";
    return nullptr;
}

}  // namespace

bool OpenMemoryImage(const Text& name, MemoryImage& image, Text& reason)
{
    if (ImageCount == MaxMemoryImages)
        return Refuse(reason, "too many memory images");
    if (const char* why = VextoolTextFile(name))
        return Refuse(reason, why);
    OpenImage& slot = Images[ImageCount];
    std::memcpy(slot.name, name.chars, name.Size());
    slot.name[name.Size()] = '\0';
    if (IsDebuggerPortName(slot.name))
        return Refuse(reason, "a debugger port is read as the live machine: VEXTOOL_MACHINE=gdb:HOST:PORT vexmap");
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (!MapImageFile(slot.name, bytes, size, reason))
        return false;
    if (size < VectorTableBytes) {
        UnmapImageFile(bytes, size);
        return Refuse(reason, "shorter than the 1024 bytes of a vector table");
    }
    if (IsElfFile(bytes, size)) {
        static std::uint8_t cores[MaxMemoryImages][RealModeSpan];
        const char* fault = ReadElfCore(bytes, size, cores[ImageCount]);
        UnmapImageFile(bytes, size);
        if (fault != nullptr)
            return Refuse(reason, fault);
        slot.memory = cores[ImageCount];
        slot.size = RealModeSpan;
    } else if (const char* fault = OtherDumpFormat(bytes, size)) {
        UnmapImageFile(bytes, size);
        return Refuse(reason, fault);
    } else {
        slot.memory = bytes;
        slot.size = size;
        slot.mapped = true;
    }
    image = static_cast<MemoryImage>(ImageCount++);
    return true;
}

void ReadImageBytes(MemoryImage image, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    const OpenImage& slot = Images[image];
    if (slot.mapped)
        GuardImageReads(slot.name);
    CopyImageBytes(slot.memory, slot.size, address, buffer, count);
}
