// The IVT file handle of a run, shared by the IVT reader and the IVT writer.
// SPDX-License-Identifier: MIT
#include "formats/ivt_file.h"

TextFile IVTFile;
