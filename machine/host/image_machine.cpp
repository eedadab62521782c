// The memory image as the host program's machine: a file whose byte N is the
// byte at linear address N, mapped shared, so a vector written goes through at
// once and every read sees the image as it is now (also while an emulator that
// shares the file as its RAM runs on). A run that changes the image holds an
// exclusive lock on it; other runs take none, and read vectors whole. While
// it holds the lock, a signal that ends it first puts the load-time vectors
// back, as the end of the run would, and lets the image go.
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
#include <unistd.h>

#include "machine/host/host.h"

namespace {

// How often a run that changes the image asks again for the lock another run
// holds: the other run's end is seen this soon.
constexpr long LockPollMs = 10;

struct Image {
    bool attached = false;
    bool mapped = false;  // memory is the file's mapping, not a laid-out core
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

Image Pc;

void Unmap()
{
    munmap(Attached.memory, Attached.size);
    Pc.mapped = false;
}

// A page of the mapped image that the system cannot provide (a hole of a
// sparse image on a full device, or a file cut short by another program) is
// reported by SIGBUS at the access. The first access is IsElfFile's memcmp of
// the first four bytes: an inlined compare in an optimised build, a call into
// the C library's memcmp without optimisation; OtherDumpFormat's memcmp and
// the ELF reader's memcpy are C library calls too. So the signal may come from
// inside the C library, but only from those functions, which take no lock and
// keep no state: the usual machine fault (memcpy, write, _exit) can still be
// reported from here. The whole table is in the image's first page, so no
// vector was changed before such a fault.
void OnBusError(int)
{
    MachineFault("machine image ", Attached.name, "part of it cannot be read or written (its device is full, or it was cut short)");
}

// Opens the image, read-only when it may not be written. Non-blocking, so that
// a FIFO of that name cannot hang the open, whoever runs the program.
int OpenImage()
{
    int fd = open(Attached.name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A file without any write permission is read-only, for root too, like a
    // DOS file with the read-only attribute.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        Attached.readOnly = true;
        fd = open(Attached.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0 && errno == ENXIO) {
        // A socket cannot be opened, only connected to: a debugger port
        // named without its prefix.
        struct stat st;
        if (stat(Attached.name, &st) == 0 && S_ISSOCK(st.st_mode)) {
            char reason[PathSize + 64];
            snprintf(reason, sizeof reason, "a socket, not an image (did you mean gdb:%s?)", Attached.name);
            MachineFault("machine image ", Attached.name, reason);
        }
        errno = ENXIO;
    }
    if (fd < 0)
        MachineFault("machine image ", Attached.name, std::strerror(errno));
    return fd;
}

void Attach(const char* name)
{
    Attached.name = name;  // kept by the caller for the run
    Pc.fd = OpenImage();
    struct stat st;
    if (fstat(Pc.fd, &st) != 0)
        MachineFault("machine image ", Attached.name, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        MachineFault("machine image ", Attached.name, "not a regular file");
    if ((st.st_mode & 0222) == 0)
        Attached.readOnly = true;
    if (st.st_size == 0)
        MachineFault("machine image ", Attached.name, "shorter than the 1024 bytes of a vector table");
    if (IsStandardOutput(st)) {
        TurnStandardOutputFrom(st);
        MachineFault("machine image ", Attached.name, "it is standard output too: the run's text would be written into it");
    }
    Attached.size = static_cast<std::size_t>(st.st_size);
    Pc.device = st.st_dev;
    Pc.inode = st.st_ino;
    int protection = Attached.readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* map = mmap(nullptr, Attached.size, protection, MAP_SHARED, Pc.fd, 0);
    if (map == MAP_FAILED)
        MachineFault("machine image ", Attached.name, std::strerror(errno));
    Attached.memory = static_cast<std::uint8_t*>(map);
    Pc.mapped = true;
    struct sigaction action = {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    // A fault that comes while its signal is blocked (a mask the run
    // inherited) kills the process without a word: let it through.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    sigprocmask(SIG_UNBLOCK, &bus, nullptr);
    TakeMappedImage(Attached.name, Unmap);
    Pc.attached = true;
}

// Only system calls that a signal handler may make.
void LetGo()
{
    if (!Pc.attached)
        return;
    Pc.attached = false;
    if (Pc.mapped)
        Unmap();
    close(Pc.fd);  // releases the lock
}

void Detach()
{
    EndChanges();
    LetGo();
}

bool TryLock()
{
    for (;;) {
        if (flock(Pc.fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            MachineFault("machine image ", Attached.name, std::strerror(errno));
    }
}

void Pause()
{
    timespec pause = {0, LockPollMs * 1000000L};
    nanosleep(&pause, nullptr);  // a signal that cuts it short only makes the next try sooner
}

void Lock() { TakeForChanges(TryLock, Pause, LetGo); }

}  // namespace

const MachineBackend ImageMachine = {
    MachineKind::MemoryImage, Attach, Detach, Lock, AttachedReadTable, AttachedReadVector, AttachedReadByte,
    AttachedReadBytes, AttachedWriteVector, AttachedCompareAndSwap, AttachedKeepDuringKeyWait,
};

bool IsMachineImage(const struct stat& st)
{
    return Pc.attached && st.st_dev == Pc.device && st.st_ino == Pc.inode;
}
