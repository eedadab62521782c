// The memory images of VEXMAP's sources on Windows: each file mapped
// read-only, shared with any program that writes it (an emulator's RAM file);
// machine/common/memory_images.cpp reads them.
// SPDX-License-Identifier: MIT
#include "machine/common/memory_images.h"

#include "machine/common/memory_image.h"
#include "machine/windows/platform.h"

namespace {

struct View {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

View Views[MaxMemoryImages];
// The files opened as sources, so that no output of the run replaces one.
BY_HANDLE_FILE_INFORMATION Sources[MaxMemoryImages];
int SourceCount;
const char* Reading = "";  // the image being read, for a fault

bool Refuse(Text& reason, const char* why)
{
    reason = why;
    return false;
}

// A page of a mapped image that the system cannot provide (a file cut short
// by another program) is reported at the read: Windows raises an in-page
// error, Wine an access violation. Either, at an address of a view, gets the
// message the Linux program gives.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* e)
{
    DWORD code = e->ExceptionRecord->ExceptionCode;
    if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) ||
        e->ExceptionRecord->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    auto at = static_cast<std::uintptr_t>(e->ExceptionRecord->ExceptionInformation[1]);
    for (const View& v : Views)
        if (v.size != 0 && at >= v.start && at - v.start < v.size)
            MachineFault("memory image ", Reading, "part of it cannot be read (it was cut short)");
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool MapImageFile(const char* path, const std::uint8_t*& bytes, std::size_t& size, Text& reason)
{
    static wchar_t name[WidePathSize], full[WidePathSize];
    if (!ToWide(path, strlen(path), name, WidePathSize) || !FullPath(name, full, WidePathSize))
        return Refuse(reason, "No such file or directory");
    HANDLE file = OpenShared(full, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(full);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Refuse(reason, "a directory, not a memory image");
        return Refuse(reason, SystemMessage(error));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return Refuse(reason, "not a regular file");
    }
    if (IsStandardOutput(file)) {
        TurnStandardOutputFrom(file);
        CloseHandle(file);
        return Refuse(reason, "it is standard output too: the listing would be written into it");
    }
    if (SourceCount < MaxMemoryImages)
        Sources[SourceCount++] = info;
    size = static_cast<std::size_t>(static_cast<ULONGLONG>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    bytes = nullptr;
    if (size == 0) {
        CloseHandle(file);
        return true;  // nothing to map
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    DWORD error = GetLastError();
    CloseHandle(file);  // the mapping keeps the file
    if (mapping == nullptr)
        return Refuse(reason, SystemMessage(error));
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    error = GetLastError();
    CloseHandle(mapping);  // the view keeps the mapping
    if (view == nullptr)
        return Refuse(reason, SystemMessage(error));
    bytes = static_cast<const std::uint8_t*>(view);
    for (View& v : Views)
        if (v.size == 0) {
            v = View{reinterpret_cast<std::uintptr_t>(view), size};
            break;
        }
    return true;
}

void UnmapImageFile(const std::uint8_t* bytes, std::size_t)
{
    if (bytes == nullptr)
        return;
    for (View& v : Views)
        if (v.start == reinterpret_cast<std::uintptr_t>(bytes))
            v = View{};
    UnmapViewOfFile(bytes);
}

void GuardImageReads(const char* path)
{
    Reading = path;
    static bool guarded;
    if (!guarded) {
        AddVectoredExceptionHandler(1, OnFault);
        guarded = true;
    }
}

bool IsSourceImage(const BY_HANDLE_FILE_INFORMATION& file)
{
    for (int i = 0; i < SourceCount; ++i)
        if (SameFile(Sources[i], file))
            return true;
    // The machine's image, also where a run that reads only images never attached it.
    if (!MachineNamedByUser())
        return false;
    static char name[MachineNameSize];
    static wchar_t wide[WidePathSize], full[WidePathSize];
    LocateMachine(name);
    if (!ToWide(name, strlen(name), wide, WidePathSize) || !FullPath(wide, full, WidePathSize))
        return false;
    HANDLE h = OpenShared(full, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool same = GetFileInformationByHandle(h, &info) && SameFile(info, file);
    CloseHandle(h);
    return same;
}
