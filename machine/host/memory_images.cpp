// The memory images of VEXMAP's sources on Linux: each file mapped read-only
// and shared (machine/common/memory_images.cpp reads them).
// SPDX-License-Identifier: MIT
#include "machine/common/memory_images.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

const char* Reading = "";  // the image being read, for a fault

// The files mapped as sources, so that no output of the run replaces one.
struct Identity {
    dev_t device;
    ino_t inode;
};
Identity Sources[MaxMemoryImages];
int SourceCount;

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

bool MapImageFile(const char* path, const std::uint8_t*& bytes, std::size_t& size, Text& reason)
{
    // Non-blocking, so that a FIFO of that name cannot hang the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat named;
    if (fd < 0 && errno == ENXIO && stat(path, &named) == 0 && S_ISSOCK(named.st_mode))
        return Refuse(reason, "a socket, not a memory image (a debugger port is read as VEXTOOL_MACHINE=gdb:PATH)");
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
    if (IsStandardOutput(st)) {
        close(fd);
        TurnStandardOutputFrom(st);
        return Refuse(reason, "it is standard output too: the listing would be written into it");
    }
    if (SourceCount < MaxMemoryImages)
        Sources[SourceCount++] = Identity{st.st_dev, st.st_ino};
    size = static_cast<std::size_t>(st.st_size);
    bytes = nullptr;
    if (size == 0) {
        close(fd);
        return true;  // nothing to map
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);  // the mapping stays
    if (map == MAP_FAILED)
        return Refuse(reason, std::strerror(error));
    bytes = static_cast<const std::uint8_t*>(map);
    return true;
}

void UnmapImageFile(const std::uint8_t* bytes, std::size_t size)
{
    if (bytes != nullptr)
        munmap(const_cast<std::uint8_t*>(bytes), size);
}

void GuardImageReads(const char* path)
{
    Reading = path;
    static bool guarded;
    if (!guarded) {
        struct sigaction action = {};
        action.sa_handler = OnBusError;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
        guarded = true;
    }
}

bool IsSourceImage(const struct stat& st)
{
    for (int i = 0; i < SourceCount; ++i)
        if (Sources[i].device == st.st_dev && Sources[i].inode == st.st_ino)
            return true;
    // The machine's image, also where a run that reads only images never attached it.
    const char* machine = std::getenv("VEXTOOL_MACHINE");
    struct stat named;
    return machine != nullptr && machine[0] != '\0' && stat(machine, &named) == 0 && named.st_dev == st.st_dev &&
           named.st_ino == st.st_ino;
}
