// The memory image as the host program's machine: a file whose byte N is the
// byte at linear address N, mapped shared, so a vector written goes through at
// once and every read sees the image as it is now (also while an emulator that
// shares the file as its RAM runs on). A run that changes the image holds an
// exclusive lock on it; other runs take none, and read vectors whole.
//
// An emulator's ELF core dump serves as well: its segments are laid out once
// into the real-mode address space, and it is read-only, being the record of
// a machine that is no longer running.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

// How long a run that changes the image waits for another one that holds it.
constexpr int LockWaitSeconds = 5;

struct Image {
    bool attached = false;
    bool readOnly = false;
    bool mapped = false;  // memory is the file's mapping, not a laid-out core
    int fd = -1;
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    const char* path = "";  // the image's name, kept by the caller for the run
};

Image Pc;

// Vectors are read and written as whole aligned 32-bit words, so no reader
// ever sees half of one.
std::uint32_t* Slot(std::uint8_t n) { return reinterpret_cast<std::uint32_t*>(Pc.memory) + n; }

// Replaces the mapping of an ELF core by the memory it describes.
void LoadElfCore()
{
    alignas(4) static std::uint8_t memory[RealModeSpan];
    const char* fault = ReadElfCore(Pc.memory, Pc.size, memory);
    if (fault != nullptr)
        MachineFault("machine image ", Pc.path, fault);
    munmap(Pc.memory, Pc.size);
    Pc.mapped = false;
    Pc.memory = memory;
    Pc.size = RealModeSpan;
    Pc.readOnly = true;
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

// Opens the image, read-only when it may not be written. Non-blocking, so that
// a FIFO of that name cannot hang the open, whoever runs the program.
int OpenImage()
{
    int fd = open(Pc.path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A file without any write permission is read-only, for root too, like a
    // DOS file with the read-only attribute.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        Pc.readOnly = true;
        fd = open(Pc.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0 && errno == ENXIO) {
        // A socket cannot be opened, only connected to: a debugger port
        // named without its prefix.
        struct stat st;
        if (stat(Pc.path, &st) == 0 && S_ISSOCK(st.st_mode)) {
            char reason[PathSize + 64];
            snprintf(reason, sizeof reason, "a socket, not an image (did you mean gdb:%s?)", Pc.path);
            MachineFault("machine image ", Pc.path, reason);
        }
        errno = ENXIO;
    }
    if (fd < 0)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    return fd;
}

void Attach(const char* name)
{
    Pc.path = name;
    Pc.fd = OpenImage();
    struct stat st;
    if (fstat(Pc.fd, &st) != 0)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        MachineFault("machine image ", Pc.path, "not a regular file");
    if ((st.st_mode & 0222) == 0)
        Pc.readOnly = true;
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
    else if (Pc.size < VectorTableBytes)
        MachineFault("machine image ", Pc.path, "shorter than the 1024 bytes of a vector table");
    Pc.attached = true;
}

void Detach()
{
    if (!Pc.attached)
        return;
    Pc.attached = false;
    if (Pc.mapped)
        munmap(Pc.memory, Pc.size);
    close(Pc.fd);  // releases the lock
}

void Wake(int) {}

void Lock()
{
    if (flock(Pc.fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != EWOULDBLOCK)
        MachineFault("machine image ", Pc.path, std::strerror(errno));
    // A ticking timer breaks the wait for the lock now and then, so that the
    // time can be looked at; it ticks on, so a tick that comes just before
    // the wait begins cannot leave it without end.
    struct sigaction wake = {}, previous;
    wake.sa_handler = Wake;  // without SA_RESTART: flock returns EINTR
    sigemptyset(&wake.sa_mask);
    sigaction(SIGALRM, &wake, &previous);
    itimerval tick = {{0, 100000}, {0, 100000}}, stop = {};
    setitimer(ITIMER_REAL, &tick, nullptr);
    long long deadline = MonotonicMs() + LockWaitSeconds * 1000LL;
    int result;
    while ((result = flock(Pc.fd, LOCK_EX)) != 0 && errno == EINTR && MonotonicMs() < deadline) {
    }
    int error = errno;
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    if (result == 0)
        return;
    char reason[96];
    if (error == EINTR)
        snprintf(reason, sizeof reason, "in use: another run is changing it (waited %d seconds)", LockWaitSeconds);
    MachineFault("machine image ", Pc.path, error == EINTR ? reason : std::strerror(error));
}

void ReadTable(std::uint32_t (&vectors)[VectorCount])
{
    for (int n = 0; n < VectorCount; ++n)
        vectors[n] = __atomic_load_n(Slot(static_cast<std::uint8_t>(n)), __ATOMIC_RELAXED);
}

std::uint32_t ReadVector(std::uint8_t n) { return __atomic_load_n(Slot(n), __ATOMIC_RELAXED); }

std::uint8_t ReadByte(std::uint32_t address)
{
    return address < Pc.size ? __atomic_load_n(Pc.memory + address, __ATOMIC_RELAXED) : 0xFF;  // nothing there
}

void WriteVector(std::uint8_t n, std::uint32_t value)
{
    if (Pc.readOnly) {
        char reason[64];
        snprintf(reason, sizeof reason, "read-only: vector %02Xh NOT set", n);
        MachineFault("machine image ", Pc.path, reason);
    }
    // One aligned store: whatever stops the run, the image holds whole vectors.
    __atomic_store_n(Slot(n), value, __ATOMIC_RELAXED);
}

bool CompareAndSwap(std::uint8_t n, std::uint32_t expected, std::uint32_t desired)
{
    return !Pc.readOnly &&
           __atomic_compare_exchange_n(Slot(n), &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// The mapping costs the machine nothing while the program waits for a key.
void KeepDuringKeyWait() {}

}  // namespace

const MachineBackend ImageMachine = {
    Attach, Detach, Lock, ReadTable, ReadVector, ReadByte, WriteVector, CompareAndSwap, KeepDuringKeyWait, KeepDuringKeyWait,
};

bool IsMachineImage(const struct stat& st)
{
    return Pc.attached && st.st_dev == Pc.device && st.st_ino == Pc.inode;
}
