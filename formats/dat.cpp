// The DAT image: the table's 1024 bytes as a raw file, moved as one block.
// SPDX-License-Identifier: MIT
#include "formats/dat.h"

#include "machine/console.h"
#include "machine/services.h"
#include "table/vector_table.h"

void ReadDatFile(const Text& name)
{
    // One message covers a missing file, a failed read or close and a short file.
    FileHandle h = -1;
    std::uint16_t got = 0;
    bool ok = OpenForReading(name, h);
    if (ok) {
        ok = ReadFile(h, VectorTable, sizeof VectorTable, got);
        ok = CloseFile(h) && ok;
    }
    if (!ok || got < sizeof VectorTable) {
        Text message(name);
        message += " NOT found or file is NOT 1024 bytes!";
        FatalError(message);
    }
}

void WriteDatFile(const Text& name)
{
    FileHandle h = -1;
    if (!CreateFile(name, h))
        FatalError(Text("Unable to create file ").Append(name));
    // Unlike the text writers, the one block write is checked at once.
    if (!WriteFile(h, VectorTable, sizeof VectorTable) || !FlushFile(h)) {
        CloseFile(h);
        FatalError(Text("Error during creation of file ").Append(name));
    }
    if (!CloseFile(h))
        FatalError(Text("Error closing file ").Append(name));
}
