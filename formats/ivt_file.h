// The IVT file handle of a run, shared by the IVT reader and the IVT writer.
// SPDX-License-Identifier: MIT
#pragma once

#include "machine/text_file.h"

// The one IVT file of a run, read by the IVT reader or written by the IVT
// writer (a run uses it for one of the two only).
extern TextFile IVTFile;
