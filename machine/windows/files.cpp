// Files and standard output for the Windows program.
//
// File names are DOS names in the current directory. The system finds a name
// without regard to case, and creating replaces an existing file of that name
// (keeping its spelling), else makes the name as given (upper case). Names go
// to the system as full \\?\ paths, so a name such as NUL.DAT is a file like
// any other and a current directory of any length works. Output to files, and
// to standard output when it is a file, is held back (machine/common/output_buffers).
// SPDX-License-Identifier: MIT
#include <cstring>

#include "machine/common/output_buffers.h"
#include "machine/windows/platform.h"

namespace {

// FileHandle is the index of a system handle here; 1 is standard output, as on
// the other platforms, and the files a run opens come after it.
constexpr FileHandle StandardOutputHandle = 1;
constexpr int FirstFile = 3;
constexpr int HandleCount = 16;
HANDLE Handles[HandleCount];
std::uint16_t Error;
constexpr DWORD DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in every SDK's headers

// A call that failed with system error e: kept, as DOS's number, for the
// caller's LastError; returns false for the caller to return.
bool RecordError(DWORD e)
{
    // Full disk and quota all read as the DOS "disk full"; a pipe whose reader
    // has gone is 232 (ERROR_NO_DATA, what Windows gives; Wine gives 233, and
    // 109 is its name for the same end); any other refusal is the system's
    // own number.
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL || e == DiskQuotaExceeded)
        Error = DiskFullError;
    else if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED)
        Error = ERROR_NO_DATA;
    else
        Error = static_cast<std::uint16_t>(e);
    return false;
}

// The full path of the DOS name in the current directory; false (with the
// error set) for a name that is no file name here. A name with a directory
// (only vexmap's have one: VEXTOOL's names never do) is taken as it is.
bool PathOf(const Text& name, wchar_t* path)
{
    for (char c : name.View())
        if (c == '/' || c == '\\' || c == ':') {
            static wchar_t wide[WidePathSize];
            if (!ToWide(name.chars, name.Size(), wide, WidePathSize))
                return RecordError(ERROR_INVALID_NAME);
            return FullPath(wide, path, WidePathSize) || RecordError(ERROR_FILENAME_EXCED_RANGE);
        }
    static wchar_t directory[WidePathSize];
    DWORD n = GetCurrentDirectoryW(WidePathSize, directory);
    if (name.Empty() || n == 0 || n + 2 + name.Size() > WidePathSize)
        return RecordError(ERROR_FILE_NOT_FOUND);
    if (directory[n - 1] != L'\\')
        directory[n++] = L'\\';
    if (!ToWide(name.chars, name.Size(), directory + n, WidePathSize - n))
        return RecordError(ERROR_INVALID_NAME);
    return FullPath(directory, path, WidePathSize) || RecordError(ERROR_FILENAME_EXCED_RANGE);
}

bool Adopt(HANDLE h, FileHandle& handle)
{
    for (int i = FirstFile; i < HandleCount; ++i)
        if (Handles[i] == nullptr) {
            Handles[i] = h;
            handle = static_cast<FileHandle>(i);
            return true;
        }
    CloseHandle(h);
    return RecordError(ERROR_TOO_MANY_OPEN_FILES);
}

// Refuses the handle: closes it and fails with the error.
bool Refuse(HANDLE h, DWORD error)
{
    CloseHandle(h);
    return RecordError(error);
}

}  // namespace

// Whether the two handles are one file. By its identifier (FileIdInfo): the
// standard handles a program inherits may not tell their file information
// (Wine's do not), but they tell that; Wine's give no volume (0), which then
// is taken as any.
bool SameFileAs(HANDLE a, HANDLE b)
{
    FILE_ID_INFO x, y;
    return a != nullptr && a != INVALID_HANDLE_VALUE && GetFileType(a) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(a, FileIdInfo, &x, sizeof x) &&
           GetFileInformationByHandleEx(b, FileIdInfo, &y, sizeof y) &&
           (x.VolumeSerialNumber == y.VolumeSerialNumber || x.VolumeSerialNumber == 0 || y.VolumeSerialNumber == 0) &&
           std::memcmp(&x.FileId, &y.FileId, sizeof x.FileId) == 0;
}

bool IsStandardOutput(HANDLE file) { return SameFileAs(SystemHandle(StandardOutputHandle), file); }

// A machine image that standard output writes into would take the run's text
// over its memory: its text goes to standard error instead (to nowhere where
// that is the image too), so that the message of the refusal that follows is
// still seen and the image keeps its bytes.
void TurnStandardOutputFrom(HANDLE image)
{
    ForgetOutput(StandardOutputHandle);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, SameFileAs(error, image) ? INVALID_HANDLE_VALUE : error);
}

HANDLE SystemHandle(FileHandle handle)
{
    if (handle == StandardOutputHandle) {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        return out == nullptr ? INVALID_HANDLE_VALUE : out;
    }
    if (handle < FirstFile || handle >= HandleCount || Handles[handle] == nullptr)
        return INVALID_HANDLE_VALUE;
    return Handles[handle];
}

void PrepareStandardHandles()
{
    // Only a file can be buffered freely: the program writes each console line
    // whole, so a pipe gets one write per line, not per character. A write of
    // no bytes tells a file from a closed standard output, which Wine hands
    // over as a handle of a disk file that takes no writes: that one fails at
    // the first line, as on Linux, not at the end of the run.
    HANDLE out = SystemHandle(StandardOutputHandle);
    DWORD none = 0;
    if (out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK && ::WriteFile(out, "", 0, &none, nullptr))
        TrackOutput(StandardOutputHandle);
}

void FlushStandardOutput() { FlushFile(StandardOutput()); }

FileHandle StandardOutput() { return StandardOutputHandle; }

HANDLE OpenShared(const wchar_t* path, DWORD access, DWORD disposition)
{
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool OpenForReading(const Text& name, FileHandle& handle)
{
    static wchar_t path[WidePathSize];
    if (!PathOf(name, path))
        return false;
    HANDLE h = OpenShared(path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
        return RecordError(GetLastError());
    // Only ordinary files are files here, as on DOS: no pipe, device or directory.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Refuse(h, ERROR_ACCESS_DENIED);
    return Adopt(h, handle);
}

bool CreateFile(const Text& name, FileHandle& handle)
{
    static wchar_t path[WidePathSize];
    if (!PathOf(name, path))
        return false;
    // The file is opened without emptying it and checked as opened, not by
    // name, and only then emptied: a name switched to another file meanwhile
    // (the memory image, say) cannot make the program empty that one.
    HANDLE h = OpenShared(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE)
        return RecordError(GetLastError());
    bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK)
        return Refuse(h, ERROR_ACCESS_DENIED);
    if (!GetFileInformationByHandle(h, &info))
        return Refuse(h, GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Refuse(h, ERROR_ACCESS_DENIED);
    // Checked by hand: Wine lets an administrator open a read-only file for
    // writing, and read-only means no writing for anybody, as on DOS.
    if (!made && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Refuse(h, ERROR_ACCESS_DENIED);
    // Emptying the image that stands for this PC's memory would pull the
    // memory away under the running program; a source image is read, never
    // written.
    if (IsMachineImage(info) || IsSourceImage(info))
        return Refuse(h, ERROR_BUSY);
    // Standard output redirected into the output file (vextool mem out.txt >
    // OUT.TXT): the listing and the console text would overwrite each other.
    if (IsStandardOutput(h))
        return Refuse(h, ERROR_BUSY);
    if (!SetEndOfFile(h))
        return Refuse(h, GetLastError());
    if (!Adopt(h, handle))
        return false;
    TrackOutput(handle);
    return true;
}

bool RemoveFile(const Text& name)
{
    static wchar_t path[WidePathSize];
    if (!PathOf(name, path))
        return false;
    return DeleteFileW(path) || RecordError(GetLastError());
}

bool SameFile(const Text& a, const Text& b)
{
    static wchar_t pathA[WidePathSize], pathB[WidePathSize];
    if (!PathOf(a, pathA) || !PathOf(b, pathB))
        return false;
    // Opened for nothing but their identity.
    HANDLE x = OpenShared(pathA, FILE_READ_ATTRIBUTES), y = OpenShared(pathB, FILE_READ_ATTRIBUTES);
    bool same = x != INVALID_HANDLE_VALUE && y != INVALID_HANDLE_VALUE && SameFileAs(x, y);
    if (x != INVALID_HANDLE_VALUE)
        CloseHandle(x);
    if (y != INVALID_HANDLE_VALUE)
        CloseHandle(y);
    return same;
}

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    // Reads fill the buffer like a DOS read of a disk file: short only at the end.
    got = 0;
    HANDLE h = SystemHandle(handle);
    auto* p = static_cast<char*>(buffer);
    while (got < count) {
        DWORD n = 0;
        if (!::ReadFile(h, p + got, count - got, &n, nullptr)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE)
                break;
            return RecordError(e);
        }
        if (n == 0)
            break;
        got = static_cast<std::uint16_t>(got + n);
    }
    return true;
}

bool WriteAllBytes(FileHandle handle, const char* data, std::size_t count)
{
    HANDLE h = SystemHandle(handle);
    if (h == INVALID_HANDLE_VALUE)
        return RecordError(ERROR_INVALID_HANDLE);
    while (count > 0) {
        DWORD n = 0;
        if (!::WriteFile(h, data, static_cast<DWORD>(count), &n, nullptr))
            return RecordError(GetLastError());
        if (n == 0)
            return RecordError(ERROR_DISK_FULL);  // a short write that makes no progress
        data += n;
        count -= n;
    }
    return true;
}

bool CloseFile(FileHandle handle)
{
    bool ok = FlushFile(handle);
    ForgetOutput(handle);
    HANDLE h = SystemHandle(handle);
    if (handle >= FirstFile && handle < HandleCount)
        Handles[handle] = nullptr;
    if (h == INVALID_HANDLE_VALUE)
        return ok ? RecordError(ERROR_INVALID_HANDLE) : false;
    if (!CloseHandle(h) && ok)
        return RecordError(GetLastError());
    return ok;
}

std::uint16_t LastError() { return Error; }
