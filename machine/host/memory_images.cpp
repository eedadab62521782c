// Memory images opened beside the live machine, read-only: a raw dump or an
// emulator's RAM file mapped as it is, an ELF core laid out once into the
// real-mode address space. VEXMAP reads its sources through these.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/host.h"
#include "machine/services.h"

namespace {

struct OpenImage {
    const std::uint8_t* memory = nullptr;
    std::size_t size = 0;
};

OpenImage Images[MaxMemoryImages];
int ImageCount;
char Reading[Text::Capacity + 1];  // the image being read, for a fault

// A page the system cannot provide (a file cut short meanwhile) is reported
// at the read.
void OnBusError(int)
{
    MachineFault("memory image ", Reading, "part of it cannot be read (it was cut short)");
}

bool Refuse(Text& reason, const char* why)
{
    reason = why;
    return false;
}

}  // namespace

bool OpenMemoryImage(const Text& name, MemoryImage& image, Text& reason)
{
    if (ImageCount == MaxMemoryImages)
        return Refuse(reason, "too many memory images");
    char path[Text::Capacity + 1];
    std::memcpy(path, name.chars, name.Size());
    path[name.Size()] = '\0';
    // Non-blocking, so that a FIFO of that name cannot hang the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refuse(reason, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return Refuse(reason, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Refuse(reason, S_ISDIR(st.st_mode) ? "a directory, not a memory image" : "not a regular file");
    }
    auto size = static_cast<std::size_t>(st.st_size);
    if (size < VectorTableBytes) {
        close(fd);
        return Refuse(reason, "shorter than the 1024 bytes of a vector table");
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);  // the mapping stays
    if (map == MAP_FAILED)
        return Refuse(reason, std::strerror(error));
    auto* bytes = static_cast<const std::uint8_t*>(map);
    OpenImage& slot = Images[ImageCount];
    if (IsElfFile(bytes, size)) {
        static std::uint8_t cores[MaxMemoryImages][RealModeSpan];
        const char* fault = ReadElfCore(bytes, size, cores[ImageCount]);
        munmap(map, size);
        if (fault != nullptr)
            return Refuse(reason, fault);
        slot = OpenImage{cores[ImageCount], RealModeSpan};
    } else if (const char* fault = OtherDumpFormat(bytes, size)) {
        munmap(map, size);
        return Refuse(reason, fault);
    } else {
        slot = OpenImage{bytes, size};
    }
    std::memcpy(Reading, path, sizeof Reading);
    image = static_cast<MemoryImage>(ImageCount++);
    return true;
}

void ReadImageBytes(MemoryImage image, std::uint32_t address, std::uint8_t* buffer, std::uint16_t count)
{
    const OpenImage& slot = Images[image];
    static bool guarded;
    if (!guarded) {
        struct sigaction action = {};
        action.sa_handler = OnBusError;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
        guarded = true;
    }
    std::size_t inImage = address < slot.size ? slot.size - address : 0;
    if (inImage > count)
        inImage = count;
    if (inImage > 0)
        std::memcpy(buffer, slot.memory + address, inImage);
    std::memset(buffer + inImage, 0xFF, count - inImage);  // nothing there
}
