// Files and standard output for the host program.
//
// File names are upper case, as on DOS. Reading takes the name as given if it
// exists, else the first case-insensitive match in the current directory (in
// byte order); creating replaces an existing case-insensitive match, else
// makes the upper-case name. A name with a directory (only vexmap's have one)
// is taken as it is. Output to files is held back
// (machine/common/output_buffers), and so is standard output when it is a
// regular file; on anything else (a terminal, a pipe, a device) every write
// goes out at once, so that a refused one is found at the first output check
// after it, as on DOS.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include "machine/common/output_buffers.h"
#include "machine/host/host.h"
#include "machine/services.h"

namespace {

std::uint16_t Error;
bool StandardOutputClosed;

// Full disk, quota and file-size limit all read as the DOS "disk full".
std::uint16_t ErrorNumber(int e)
{
    if (e == ENOSPC || e == EDQUOT || e == EFBIG)
        return DiskFullError;
    return static_cast<std::uint16_t>(e);
}

// A call that failed with errno e: e is kept, as DOS's number, for the
// caller's LastError; returns false for the caller to return.
bool RecordError(int e)
{
    Error = ErrorNumber(e);
    return false;
}

// Only a file can be buffered freely: the program writes each console line
// whole, so a pipe gets one write per line, not per character.
bool IsFileOutput()
{
    struct stat st;
    return !StandardOutputClosed && fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of the current directory whose name matches without regard to
// case, the first in byte order; false if there is none.
bool FindCaseInsensitive(const Text& wanted, char* found, std::size_t size)
{
    char name[Text::Capacity + 1];
    std::memcpy(name, wanted.chars, wanted.Size());
    name[wanted.Size()] = '\0';
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) != 0)
            continue;
        if (!any || std::strcmp(entry->d_name, found) < 0) {
            if (std::strlen(entry->d_name) >= size)
                continue;
            std::strcpy(found, entry->d_name);
            any = true;
        }
    }
    closedir(dir);
    return any;
}

void CopyName(const Text& name, char* out)
{
    std::memcpy(out, name.chars, name.Size());
    out[name.Size()] = '\0';
}

// The file a name stands for, into path: the name as given where that exists;
// else, for a bare name, the first case-insensitive match in the current
// directory. A path (vexmap's names may have a directory: VEXTOOL's never do)
// is taken as it is. False where there is no such file; path is then the name
// as given, or its match in another case.
bool Resolve(const Text& name, char (&path)[Text::Capacity + 1], struct stat& st)
{
    CopyName(name, path);
    if (stat(path, &st) == 0)
        return true;
    bool bare = std::strchr(path, '/') == nullptr;
    return bare && FindCaseInsensitive(name, path, sizeof path) && stat(path, &st) == 0;
}

}  // namespace

bool IsStandardOutput(const struct stat& file)
{
    struct stat out;
    return !StandardOutputClosed && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}

// A machine image that standard output writes into would take the run's text
// over its memory: its text goes to standard error instead (to nowhere where
// that is the image too), so that the message of the refusal that follows is
// still seen and the image keeps its bytes.
void TurnStandardOutputFrom(const struct stat& image)
{
    struct stat err;
    bool errorIsImage = fstat(STDERR_FILENO, &err) == 0 && err.st_dev == image.st_dev && err.st_ino == image.st_ino;
    int to = errorIsImage ? open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
    if (to < 0 || dup2(to, STDOUT_FILENO) < 0)
        StandardOutputClosed = true;  // writes fail, as on a closed handle
    if (to != STDERR_FILENO && to >= 0)
        close(to);
}

void PrepareStandardHandles()
{
    // One poll that does not wait tells which of the three are closed.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool polled = poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        bool closed = polled ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!closed)
            continue;
        if (fd == STDOUT_FILENO)
            StandardOutputClosed = true;  // writes fail as on a closed handle
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    if (IsFileOutput())
        TrackOutput(STDOUT_FILENO);
}

void FlushStandardOutput() { FlushFile(StandardOutput()); }

FileHandle StandardOutput() { return STDOUT_FILENO; }

bool OpenForReading(const Text& name, FileHandle& handle)
{
    char path[Text::Capacity + 1];
    struct stat st;
    if (name.Empty() || !Resolve(name, path, st))
        return RecordError(ENOENT);
    // Non-blocking, so that a FIFO of that name cannot hang the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return RecordError(errno);
    int refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = errno;
    else if (!S_ISREG(st.st_mode))
        refusal = S_ISDIR(st.st_mode) ? EISDIR : EACCES;  // only ordinary files are files here, as on DOS
    if (refusal != 0) {
        close(fd);
        return RecordError(refusal);
    }
    fcntl(fd, F_SETFL, 0);
    handle = static_cast<FileHandle>(fd);
    return true;
}

bool CreateFile(const Text& name, FileHandle& handle)
{
    char path[Text::Capacity + 1];
    struct stat st;
    if (name.Empty())
        return RecordError(ENOENT);
    Resolve(name, path, st);  // else the name as given is made
    // The file is opened without emptying it and checked as opened, not by
    // name, and only then emptied: a name switched to another file meanwhile
    // (the memory image, say) cannot make the program empty that one.
    // Non-blocking for the open only: a FIFO without a reader fails at once
    // instead of hanging the run.
    bool made = false;
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        made = true;
        fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return RecordError(errno);
    int refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    // Read-only means no write permission at all, for root too, as with DOS's
    // read-only attribute.
    else if (!made && (st.st_mode & 0222) == 0)
        refusal = EACCES;
    // Emptying the image that stands for this PC's memory would pull the
    // memory away under the running program; a source image is read, never
    // written.
    else if (IsMachineImage(st) || IsSourceImage(st))
        refusal = EBUSY;
    // Standard output redirected into the output file (vextool mem out.txt >
    // OUT.TXT): the listing and the console text would overwrite each other.
    else if (IsStandardOutput(st))
        refusal = EBUSY;
    else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
        refusal = errno;
    if (refusal != 0) {
        close(fd);
        return RecordError(refusal);
    }
    fcntl(fd, F_SETFL, 0);
    TrackOutput(static_cast<FileHandle>(fd));
    handle = static_cast<FileHandle>(fd);
    return true;
}

bool ReadFile(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    // Reads fill the buffer like a DOS read of a disk file: short only at the end.
    got = 0;
    auto* p = static_cast<char*>(buffer);
    while (got < count) {
        ssize_t n = read(handle, p + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return RecordError(errno);
        if (n == 0)
            break;
        got = static_cast<std::uint16_t>(got + n);
    }
    return true;
}

// Writes all of data; a short write that makes no progress is a full disk.
bool WriteAllBytes(FileHandle handle, const char* data, std::size_t count)
{
    int fd = handle;
    if (fd == STDOUT_FILENO && StandardOutputClosed)
        return RecordError(EBADF);
    while (count > 0) {
        ssize_t n = write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return RecordError(errno);
        if (n == 0)
            return RecordError(ENOSPC);
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RemoveFile(const Text& name)
{
    char path[Text::Capacity + 1];
    struct stat st;
    if (name.Empty() || !Resolve(name, path, st))
        return RecordError(ENOENT);
    return unlink(path) == 0 || RecordError(errno);
}

bool SameFile(const Text& a, const Text& b)
{
    char pathA[Text::Capacity + 1], pathB[Text::Capacity + 1];
    struct stat fileA, fileB;
    return Resolve(a, pathA, fileA) && Resolve(b, pathB, fileB) && fileA.st_dev == fileB.st_dev &&
           fileA.st_ino == fileB.st_ino;
}

bool CloseFile(FileHandle handle)
{
    bool ok = FlushFile(handle);
    ForgetOutput(handle);
    if (close(handle) != 0 && ok)
        return RecordError(errno);
    return ok;
}

std::uint16_t LastError() { return Error; }
