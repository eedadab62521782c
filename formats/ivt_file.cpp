// The IVT file handle of a run, shared by the IVT reader and the IVT writer.
#include "formats/ivt_file.h"

TextFile IVTFile;
