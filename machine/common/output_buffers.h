// Output held back in 64 KiB buffers: WriteFile and FlushFile of machine/services.h
// for a platform whose files are written through one call that writes all of
// a block or fails. The platform says which handles are buffered (files, and
// standard output when it is a file); every other write goes out at once, so
// that a refused one is found at the first output check after it.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "machine/services.h"

// Buffers the handle from now on (when a buffer is free; else it is written
// unbuffered, which is only slower).
void TrackOutput(FileHandle handle);
// Drops the handle's buffer, written or not (before the handle is closed).
void ForgetOutput(FileHandle handle);

// Provided by the platform: writes all count bytes to the handle, or fails
// with LastError() set as WriteFile documents.
bool WriteAllBytes(FileHandle handle, const char* data, std::size_t count);
