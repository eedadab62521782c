// Finds the Windows program's machine: the one VEXTOOL_MACHINE names (a memory
// image, or the debugger port of a name that begins with gdb:), else the
// default simulated PC in %LOCALAPPDATA%\vextool\machine.img, which is made on
// first use.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "machine/common/debugger_port.h"
#include "machine/common/memory_image.h"
#include "machine/windows/platform.h"

namespace {

constexpr wchar_t ImageName[] = L"\\machine.img";

// The variable's value as UTF-8 in value; false when it is not set or empty.
// One too long ends the run, named by label.
bool Variable(const wchar_t* variable, const char* label, char* value, std::size_t size)
{
    static wchar_t wide[WidePathSize];
    DWORD n = GetEnvironmentVariableW(variable, wide, WidePathSize);
    if (n == 0 || n >= WidePathSize)
        return false;
    if (!ToUtf8(wide, value, size))
        MachineFault("machine image ", label, "name too long");
    return true;
}

// Creates every missing directory of path (mkdir -p).
bool MakeDirectories(wchar_t* path)
{
    // The prefix (\\?\C:\ or \\?\UNC\server\share\) names no directory to make.
    wchar_t* p = path + 4;
    if (wcsncmp(p, L"UNC\\", 4) == 0) {
        p = wcschr(p + 4, L'\\');
        p = p != nullptr ? wcschr(p + 1, L'\\') : nullptr;
    } else
        p = wcschr(p, L'\\');
    for (; p != nullptr; p = wcschr(p + 1, L'\\')) {
        *p = L'\0';
        bool ok = CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ||
                  GetLastError() == ERROR_ACCESS_DENIED;  // a drive's root, say: the next step tells
        *p = L'\\';
        if (!ok)
            return false;
    }
    return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Writes the simulated PC next to its final name and moves it into place
// without replacing anything, so that a run never sees half an image and two
// first runs do not clash.
void CreateSimulatedPc(const wchar_t* directory, const wchar_t* path, const char* name)
{
    static wchar_t temporary[WidePathSize];
    _snwprintf(temporary, WidePathSize, L"%ls\\.machine.img.%lu.%llu", directory, GetCurrentProcessId(),
               static_cast<unsigned long long>(GetTickCount64()));
    HANDLE h = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        MachineFault("simulated PC ", name, SystemMessage(GetLastError()));
    static std::uint8_t image[SimulatedPcSize];
    BuildSimulatedPc(image);
    DWORD written = 0;
    bool ok = ::WriteFile(h, image, sizeof image, &written, nullptr) && written == sizeof image &&
              FlushFileBuffers(h);
    DWORD error = ok ? 0 : GetLastError() != 0 ? GetLastError() : ERROR_DISK_FULL;
    if (!CloseHandle(h) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !MoveFileExW(temporary, path, MOVEFILE_WRITE_THROUGH) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_FILE_EXISTS) {
        ok = false;
        error = GetLastError();
    }
    DeleteFileW(temporary);  // gone already once moved
    if (!ok)
        MachineFault("simulated PC ", name, SystemMessage(error));
}

}  // namespace

bool MachineNamedByUser()
{
    wchar_t first[2];
    DWORD n = GetEnvironmentVariableW(L"VEXTOOL_MACHINE", first, 2);
    return n != 0;  // the length it needs when one character does not hold it
}

void LocateMachine(char (&name)[MachineNameSize])
{
    if (Variable(L"VEXTOOL_MACHINE", "%VEXTOOL_MACHINE%", name, sizeof name))
        return;
    char local[MachineNameSize];
    if (!Variable(L"LOCALAPPDATA", "%LOCALAPPDATA%", local, sizeof local))
        MachineFault("simulated PC ", "%LOCALAPPDATA%\\vextool\\machine.img", "no LOCALAPPDATA directory");
    int n = snprintf(name, sizeof name, "%s\\vextool\\machine.img", local);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof name)
        MachineFault("simulated PC ", "%LOCALAPPDATA%\\vextool\\machine.img", "LOCALAPPDATA is too long");
    static wchar_t wide[WidePathSize], directory[WidePathSize], path[WidePathSize];
    if (!ToWide(local, strlen(local), wide, WidePathSize) || !FullPath(wide, directory, WidePathSize - 32))
        MachineFault("simulated PC ", name, "LOCALAPPDATA is not a directory name the system takes");
    wcscat(directory, L"\\vextool");
    _snwprintf(path, WidePathSize, L"%ls%ls", directory, ImageName);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return;
    if (!MakeDirectories(directory))
        MachineFault("simulated PC ", name, SystemMessage(GetLastError()));
    CreateSimulatedPc(directory, path, name);
}

const MachineBackend& BackendFor(const char* name)
{
    return IsDebuggerPortName(name) ? DebuggerPortMachine : ImageMachine;
}
