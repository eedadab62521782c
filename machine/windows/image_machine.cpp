// The memory image as the Windows program's machine: a file whose byte N is
// the byte at linear address N, mapped shared, so a vector written goes through
// at once and every read sees the image as it is now (also while an emulator
// that shares the file as its RAM runs on). A run that changes the image holds
// an exclusive lock on one byte far past the end of any image, so that it
// excludes only other runs that change it: readers, and an emulator using the
// file, are never refused. While it holds the lock, Ctrl-C, Ctrl-Break or the
// console's closing first puts the load-time vectors back, as the end of the
// run would, and lets the image go.
//
// An emulator's ELF core dump serves as well: its segments are laid out once
// into the real-mode address space, and it is read-only, being the record of
// a machine that is no longer running.
// SPDX-License-Identifier: MIT

#include "machine/common/memory_image.h"
#include "machine/windows/platform.h"

namespace {

// How often a run that changes the image asks again for the lock another run
// holds.
constexpr DWORD LockPollMs = 20;
// The locked byte: beyond any file, so that no read or write of the image
// itself ever meets the lock.
constexpr ULONGLONG LockOffset = 0x7FFF'FFFF'FFFF'FF00ULL;

struct Image {
    bool attached = false;
    bool mapped = false;  // memory is the file's view, not a laid-out core
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    BY_HANDLE_FILE_INFORMATION info = {};
};

Image Pc;

void Unmap()
{
    UnmapViewOfFile(Attached.memory);
    Pc.mapped = false;
}

// A page of the mapped image that the system cannot provide (a file cut short
// by another program, a full device under a sparse image) is reported at the
// access: Windows raises an in-page error, Wine an access violation. Either,
// at an address of the view, is the usual machine fault. The whole table is
// in the image's first page, so no vector was changed before such a fault.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* e)
{
    DWORD code = e->ExceptionRecord->ExceptionCode;
    if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) ||
        e->ExceptionRecord->NumberParameters < 2 || !Pc.mapped)
        return EXCEPTION_CONTINUE_SEARCH;
    auto at = static_cast<std::uintptr_t>(e->ExceptionRecord->ExceptionInformation[1]);
    auto start = reinterpret_cast<std::uintptr_t>(Attached.memory);
    if (at < start || at - start >= Attached.size)
        return EXCEPTION_CONTINUE_SEARCH;
    MachineFault("machine image ", Attached.name, "part of it cannot be read or written (its device is full, or it was cut short)");
}

// Opens the image, read-only when it may not be written.
void OpenImage()
{
    static wchar_t name[WidePathSize], path[WidePathSize];
    if (!ToWide(Attached.name, strlen(Attached.name), name, WidePathSize) || !FullPath(name, path, WidePathSize))
        MachineFault("machine image ", Attached.name, "not a name the system takes");
    Pc.file = OpenShared(path, GENERIC_READ | GENERIC_WRITE);
    DWORD error = GetLastError();
    if (Pc.file == INVALID_HANDLE_VALUE && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
                                            error == ERROR_SHARING_VIOLATION)) {
        Attached.readOnly = true;
        if (error == ERROR_SHARING_VIOLATION)
            Attached.refusal = "held open by another program that does not share it for writing";
        Pc.file = OpenShared(path, GENERIC_READ);
        error = GetLastError();
    }
    if (Pc.file == INVALID_HANDLE_VALUE) {
        DWORD attributes = GetFileAttributesW(path);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        MachineFault("machine image ", Attached.name, folder ? "Is a directory" : SystemMessage(error));
    }
}

void Attach(const char* name)
{
    Attached.name = name;  // kept by the caller for the run
    OpenImage();
    if (GetFileType(Pc.file) != FILE_TYPE_DISK || !GetFileInformationByHandle(Pc.file, &Pc.info) ||
        (Pc.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        MachineFault("machine image ", Attached.name, "not a regular file");
    // The read-only attribute is read-only for everybody, as on DOS.
    if ((Pc.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        Attached.readOnly = true;
    ULONGLONG size = static_cast<ULONGLONG>(Pc.info.nFileSizeHigh) << 32 | Pc.info.nFileSizeLow;
    if (size == 0)
        MachineFault("machine image ", Attached.name, "shorter than the 1024 bytes of a vector table");
    if (IsStandardOutput(Pc.file)) {
        TurnStandardOutputFrom(Pc.file);
        MachineFault("machine image ", Attached.name, "it is standard output too: the run's text would be written into it");
    }
    Attached.size = static_cast<std::size_t>(size);
    Pc.mapping = CreateFileMappingW(Pc.file, nullptr, Attached.readOnly ? PAGE_READONLY : PAGE_READWRITE, 0, 0, nullptr);
    if (Pc.mapping == nullptr)
        MachineFault("machine image ", Attached.name, SystemMessage(GetLastError()));
    void* view = MapViewOfFile(Pc.mapping, Attached.readOnly ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr)
        MachineFault("machine image ", Attached.name, SystemMessage(GetLastError()));
    Attached.memory = static_cast<std::uint8_t*>(view);
    Pc.mapped = true;
    AddVectoredExceptionHandler(1, OnFault);
    TakeMappedImage(Attached.name, Unmap);
    Pc.attached = true;
}

void LetGo()
{
    if (Pc.mapped)
        Unmap();
    if (Pc.mapping != nullptr)
        CloseHandle(Pc.mapping);
    Pc.mapping = nullptr;
    if (Pc.file != INVALID_HANDLE_VALUE)
        CloseHandle(Pc.file);  // releases the lock
    Pc.file = INVALID_HANDLE_VALUE;
    Pc.attached = false;
}

void Detach()
{
    EndChanges();
    LetGo();
}

bool TryLock()
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(LockOffset);
    at.OffsetHigh = static_cast<DWORD>(LockOffset >> 32);
    if (LockFileEx(Pc.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
        MachineFault("machine image ", Attached.name, SystemMessage(error));
    return false;
}

void Pause() { Sleep(LockPollMs); }

void Lock() { TakeForChanges(TryLock, Pause, LetGo); }

}  // namespace

const MachineBackend ImageMachine = {
    MachineKind::MemoryImage, Attach, Detach, Lock, AttachedReadTable, AttachedReadVector, AttachedReadByte,
    AttachedReadBytes, AttachedWriteVector, AttachedCompareAndSwap, AttachedKeepDuringKeyWait,
};

bool IsMachineImage(const BY_HANDLE_FILE_INFORMATION& file)
{
    return Pc.attached && SameFile(file, Pc.info);
}
