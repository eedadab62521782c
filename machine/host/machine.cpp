// The host program's PC: a memory image file whose byte N is the byte at linear
// address N. It is mapped shared, so SetVector writes through at once and every
// read sees the image as it is now; one run holds an exclusive lock on it.
//
// An emulator's ELF core dump serves as well: its segments are laid out once
// into the real-mode address space, and it is read-only, being the record of
// a machine that is no longer running.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "machine/host/host.h"
#include "machine/services.h"

namespace {

constexpr std::size_t TableBytes = 1024;

struct Machine {
    bool attached = false;
    bool readOnly = false;
    bool mapped = false;  // memory is the file's mapping, not a laid-out core
    int fd = -1;
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    char path[4096] = {};
    VectorEntry loadTime[LoadTimeVectorCount] = {};
};

Machine Pc;

// The default machine: $XDG_STATE_HOME/vextool/machine.img, else
// ~/.local/state/vextool/machine.img. False when neither can be formed.
bool DefaultImagePath(char* path, std::size_t size)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    int n;
    if (state != nullptr && state[0] == '/') {
        n = snprintf(path, size, "%s/vextool", state);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
            return false;
        n = snprintf(path, size, "%s/.local/state/vextool", home);
    }
    return n > 0 && static_cast<std::size_t>(n) + sizeof "/machine.img" < size;
}

// Creates every missing directory of path (mkdir -p), private to the user.
bool MakeDirectories(char* path)
{
    for (char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            char saved = *p;
            *p = '\0';
            bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
            *p = saved;
            if (!ok)
                return false;
            if (saved == '\0')
                return true;
        }
    }
}

// Writes the simulated PC next to its final name and links it into place, so
// that a run never sees half an image and two first runs do not clash.
void CreateSimulatedPc(const char (&directory)[4000], const char* path)
{
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s/.machine.img.XXXXXX", directory);
    int fd = mkstemp(temporary);
    if (fd < 0)
        MachineFault("simulated PC ", path, std::strerror(errno));
    static std::uint8_t image[SimulatedPcSize];
    BuildSimulatedPc(image);
    std::size_t done = 0;
    while (done < sizeof image) {
        ssize_t n = write(fd, image + done, sizeof image - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(temporary);
            MachineFault("simulated PC ", path, std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int error = errno;
        unlink(temporary);
        MachineFault("simulated PC ", path, std::strerror(error));
    }
    if (link(temporary, path) != 0 && errno != EEXIST) {
        int error = errno;
        unlink(temporary);
        MachineFault("simulated PC ", path, std::strerror(error));
    }
    unlink(temporary);
}

void FindImage()
{
    const char* named = std::getenv("VEXTOOL_MACHINE");
    if (named != nullptr && named[0] != '\0') {
        if (std::strlen(named) >= sizeof Pc.path)
            MachineFault("machine image ", named, "name too long");
        std::strcpy(Pc.path, named);
        return;
    }
    char directory[4000];
    if (!DefaultImagePath(directory, sizeof directory))
        MachineFault("simulated PC ", "~/.local/state/vextool/machine.img", "no HOME directory");
    snprintf(Pc.path, sizeof Pc.path, "%s/machine.img", directory);
    if (access(Pc.path, F_OK) == 0)
        return;
    if (!MakeDirectories(directory))
        MachineFault("simulated PC ", Pc.path, std::strerror(errno));
    CreateSimulatedPc(directory, Pc.path);
}

// Replaces the mapping of an ELF core by the memory it describes.
void LoadElfCore()
{
    static std::uint8_t memory[RealModeSpan];
    const char* fault = ReadElfCore(Pc.memory, Pc.size, memory);
    if (fault != nullptr)
        MachineFault("machine image ", Pc.path, fault);
    munmap(Pc.memory, Pc.size);
    Pc.mapped = false;
    Pc.memory = memory;
    Pc.size = RealModeSpan;
    Pc.readOnly = true;
}

void EnsureAttached()
{
    if (!Pc.attached)
        AttachMachine();
}

std::uint8_t ByteAt(std::uint32_t address)
{
    EnsureAttached();
    return address < Pc.size ? Pc.memory[address] : 0xFF;  // nothing there
}

// A page of the mapped image that the system cannot provide (a hole of a
// sparse image on a full device, or a file cut short by another program) is
// reported by SIGBUS at the access. The signal comes from the program's own
// reads and writes of the image, never from inside the C library, so the
// usual machine fault can be reported from here. The whole table is in the
// image's first page, so no vector was changed before such a fault.
void OnBusError(int)
{
    MachineFault("machine image ", Pc.path, "part of it cannot be read or written (its device is full, or it was cut short)");
}

}  // namespace

void AttachMachine()
{
    FindImage();
    // A file without any write permission is read-only, for root too, like a
    // DOS file with the read-only attribute.
    Pc.fd = open(Pc.path, O_RDWR | O_CLOEXEC);
    if (Pc.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        Pc.readOnly = true;
        Pc.fd = open(Pc.path, O_RDONLY | O_CLOEXEC);
    }
    if (Pc.fd < 0)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    struct stat st;
    if (fstat(Pc.fd, &st) != 0)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        MachineFault("machine image ", Pc.path, "not a regular file");
    if ((st.st_mode & 0222) == 0)
        Pc.readOnly = true;
    // Two runs never interleave: the second waits here for the first to end.
    while (flock(Pc.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            MachineFault("machine image ", Pc.path, std::strerror(errno));
    if (fstat(Pc.fd, &st) != 0)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    if (st.st_size == 0)
        MachineFault("machine image ", Pc.path, "shorter than the 1024 bytes of a vector table");
    Pc.size = static_cast<std::size_t>(st.st_size);
    Pc.device = st.st_dev;
    Pc.inode = st.st_ino;
    int protection = Pc.readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* map = mmap(nullptr, Pc.size, protection, MAP_SHARED, Pc.fd, 0);
    if (map == MAP_FAILED)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    Pc.memory = static_cast<std::uint8_t*>(map);
    Pc.mapped = true;
    struct sigaction action = {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    if (IsElfFile(Pc.memory, Pc.size))
        LoadElfCore();  // a short core gets the message of its own kind
    else if (const char* fault = OtherDumpFormat(Pc.memory, Pc.size))
        MachineFault("machine image ", Pc.path, fault);  // it would list as garbage
    else if (Pc.size < TableBytes)
        MachineFault("machine image ", Pc.path, "shorter than the 1024 bytes of a vector table");
    Pc.attached = true;
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k)
        std::memcpy(&Pc.loadTime[k], Pc.memory + LoadTimeVectorNumbers[k] * 4u, 4);
}

bool IsMachineImage(const struct stat& st)
{
    return Pc.attached && st.st_dev == Pc.device && st.st_ino == Pc.inode;
}

void DetachMachine()
{
    if (!Pc.attached)
        return;
    Pc.attached = false;
    if (Pc.mapped)
        munmap(Pc.memory, Pc.size);
    close(Pc.fd);  // releases the lock
}

void ReadLiveTable(VectorEntry (&table)[VectorCount])
{
    EnsureAttached();
    std::memcpy(table, Pc.memory, TableBytes);
}

VectorEntry ReadLiveVector(std::uint8_t n)
{
    EnsureAttached();
    VectorEntry e;
    std::memcpy(&e, Pc.memory + n * 4u, 4);
    return e;
}

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset)
{
    // Real-mode addressing without the wrap at 1 MiB.
    return ByteAt(segment * 16u + offset);
}

void SetVector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset)
{
    EnsureAttached();
    std::uint32_t value = static_cast<std::uint32_t>(segment) << 16 | offset;
    auto* slot = reinterpret_cast<std::uint32_t*>(Pc.memory + n * 4u);
    if (__atomic_load_n(slot, __ATOMIC_RELAXED) == value)
        return;
    if (Pc.readOnly) {
        char reason[64];
        snprintf(reason, sizeof reason, "read-only: vector %02Xh NOT set", n);
        MachineFault("machine image ", Pc.path, reason);
    }
    // One aligned store: whatever stops the run, the image holds whole vectors.
    __atomic_store_n(slot, value, __ATOMIC_RELAXED);
}

VectorEntry LoadTimeVector(std::size_t k)
{
    EnsureAttached();
    return Pc.loadTime[k];
}
