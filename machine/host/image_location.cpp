// Finds the host program's machine: the one VEXTOOL_MACHINE names, else the
// default simulated PC, which is made on first use.
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

constexpr char ImageName[] = "/machine.img";
constexpr char TemporaryName[] = "/.machine.img.XXXXXX";  // the image while it is made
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

// Writes the simulated PC next to its final name and links it into place, so
// that a run never sees half an image and two first runs do not clash.
void CreateSimulatedPc(const char (&directory)[DirectorySize], const char* path)
{
    char temporary[PathSize];
    snprintf(temporary, sizeof temporary, "%s%s", directory, TemporaryName);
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
