// Finds the host program's machine: the one VEXTOOL_MACHINE names, else the
// default simulated PC, which is made on first use.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

constexpr char ImageName[] = "/machine.img";
constexpr char TemporaryName[] = "/.machine.img.XXXXXX";  // the image while it is made
// A temporary of the image that nobody holds and that is this old is left
// over from a run that was killed.
constexpr long StaleSeconds = 60;
// Room for the directory of the default image, leaving room for either name.
constexpr std::size_t DirectorySize = PathSize - sizeof TemporaryName + 1;
static_assert(sizeof TemporaryName > sizeof ImageName);

// The directory of the default machine: $XDG_STATE_HOME/vextool, else
// ~/.local/state/vextool. Ends the run when it cannot be formed, saying which
// variable is wrong.
void DefaultDirectory(char (&directory)[DirectorySize])
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        int n = snprintf(directory, sizeof directory, "%s/vextool", state);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof directory)
            MachineFault("simulated PC ", "$XDG_STATE_HOME/vextool/machine.img", "XDG_STATE_HOME is too long");
        return;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        MachineFault("simulated PC ", "~/.local/state/vextool/machine.img", "no HOME directory");
    int n = snprintf(directory, sizeof directory, "%s/.local/state/vextool", home);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof directory)
        MachineFault("simulated PC ", "~/.local/state/vextool/machine.img", "HOME is too long");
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

// Writes the whole image into fd and hands it to the disk; false with errno
// set when it cannot.
bool WriteImage(int fd)
{
    static std::uint8_t image[SimulatedPcSize];
    BuildSimulatedPc(image);
    std::size_t done = 0;
    while (done < sizeof image) {
        ssize_t n = write(fd, image + done, sizeof image - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return fsync(fd) == 0;
}

[[noreturn]] void CannotMake(const char* path, int error)
{
    MachineFault("simulated PC ", path, std::strerror(error));
}

// Gives the file that fd holds the name path; false with errno set when it
// cannot, EEXIST among the reasons. Through the file itself where the system
// allows that (it takes a privilege), else through its name in /proc.
bool LinkOpenFile(int fd, const char* path)
{
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

// Makes the simulated PC as a file without a name in the directory, and
// names it only when it is whole: a run never sees half an image, two first
// runs do not clash (the first name wins, the other file goes), and a run
// killed meanwhile leaves nothing behind. Returns false, having made nothing,
// where the file system has no such files or the file cannot be named; the
// caller then makes it the older way.
bool CreateUnnamed(const char (&directory)[DirectorySize], const char* path)
{
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;  // no unnamed files here
        CannotMake(path, errno);
    }
    if (!WriteImage(fd)) {
        int error = errno;
        close(fd);
        CannotMake(path, error);
    }
    bool named = LinkOpenFile(fd, path) || errno == EEXIST;
    close(fd);
    return named;
}

// The older way: the image written under a temporary name beside its final
// one, and linked into place. The temporary is locked while it is written, so
// that a run killed meanwhile leaves one that the next first run can tell
// from one still being written, and remove.
void CreateNamed(const char (&directory)[DirectorySize], const char* path)
{
    char temporary[PathSize];
    snprintf(temporary, sizeof temporary, "%s%s", directory, TemporaryName);
    int fd = mkstemp(temporary);
    if (fd < 0)
        CannotMake(path, errno);
    flock(fd, LOCK_EX);  // new, so nobody else holds it
    bool written = WriteImage(fd);
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary);
        CannotMake(path, error);
    }
    if (link(temporary, path) != 0 && errno != EEXIST) {
        error = errno;
        unlink(temporary);
        CannotMake(path, error);
    }
    unlink(temporary);
}

// Removes the temporaries that runs killed while they made the image the
// older way left in the directory: those that nobody holds locked, and that
// are old enough that no run can be between making one and locking it.
void RemoveStaleTemporaries(const char (&directory)[DirectorySize])
{
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return;
    // The name of a temporary: TemporaryName without its "/", six characters
    // of mkstemp's in place of the XXXXXX.
    const char* pattern = TemporaryName + 1;
    const std::size_t length = std::strlen(pattern);
    const std::size_t fixed = length - 6;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, pattern, fixed) != 0 || std::strlen(entry->d_name) != length)
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            time(nullptr) - held.st_mtime >= StaleSeconds &&
            fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            unlinkat(dirfd(dir), entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

void CreateSimulatedPc(const char (&directory)[DirectorySize], const char* path)
{
    RemoveStaleTemporaries(directory);
    if (!CreateUnnamed(directory, path))
        CreateNamed(directory, path);
}

}  // namespace

void LocateMachine(char (&name)[PathSize])
{
    const char* named = std::getenv("VEXTOOL_MACHINE");
    if (named != nullptr && named[0] != '\0') {
        if (std::strlen(named) >= sizeof name)
            MachineFault("machine image ", named, "name too long");
        std::strcpy(name, named);
        return;
    }
    char directory[DirectorySize];
    DefaultDirectory(directory);
    snprintf(name, sizeof name, "%s%s", directory, ImageName);
    if (access(name, F_OK) == 0)
        return;
    if (!MakeDirectories(directory))
        MachineFault("simulated PC ", name, std::strerror(errno));
    CreateSimulatedPc(directory, name);
}
