// What the Windows program's machine files share among themselves (not part of
// the machine interface the core sees). Names and paths are UTF-8 inside the
// program, as the command line hands them over, and wide only at the system.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The machine interface has a CreateFile of its own; the system's is called
// by its wide name.
#undef CreateFile

#include "machine/common/clock.h"
#include "machine/common/live_machine.h"
#include "machine/common/run_end.h"
#include "machine/services.h"

// Room for a wide path the system accepts with the \\?\ prefix, its
// terminating zero included.
constexpr std::size_t WidePathSize = 32768;

// The UTF-8 text as a wide string, terminated; false when it does not fit or
// is not UTF-8.
bool ToWide(const char* text, std::size_t length, wchar_t* wide, std::size_t wideSize);
// The wide string as UTF-8, terminated; false when it does not fit.
bool ToUtf8(const wchar_t* wide, char* text, std::size_t textSize);
// The full path of a name (relative to the current directory, or absolute) in
// the form that reaches any length and takes no name for a device: \\?\C:\...
// or \\?\UNC\server\share\...; false when it does not fit.
bool FullPath(const wchar_t* name, wchar_t* path, std::size_t pathSize);

// What a system error number means, for a message: the few a user causes in
// the words the Linux program uses, any other in the system's own.
const char* SystemMessage(DWORD error);


// The system handle behind a FileHandle (INVALID_HANDLE_VALUE for none).
HANDLE SystemHandle(FileHandle handle);

// The program's entry once the process is ready (the standard handles, the
// command line): each program's main file calls it.
void PrepareProcess();
// The command line split as the system's start-up code splits it for argv,
// each word as it is (vexmap, whose words are paths); else it is split as
// DOS splits a command tail.
void SetShellArguments();
// Notes whether standard output is a file, which is buffered.
void PrepareStandardHandles();

// The memory image file (image_machine.cpp).
extern const MachineBackend ImageMachine;
// True when the file is the memory image in use (so no output may replace it).
bool IsMachineImage(const BY_HANDLE_FILE_INFORMATION& file);
// Whether two files are one (the same volume and index).
inline bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}
// Whether file is what standard output writes to, and the turn of standard
// output away from a machine image it would write into (files.cpp).
bool IsStandardOutput(HANDLE file);
// Opens the file at a full path, sharing it with everybody for reading,
// writing and deleting: an emulator may hold its RAM file open, another run
// the image, and neither is ever refused by ours (files.cpp).
HANDLE OpenShared(const wchar_t* path, DWORD access, DWORD disposition = OPEN_EXISTING);
void TurnStandardOutputFrom(HANDLE image);
// True when the file is a memory image the run reads as a source, or the one
// VEXTOOL_MACHINE names (memory_images.cpp): no output may replace either.
bool IsSourceImage(const BY_HANDLE_FILE_INFORMATION& file);
