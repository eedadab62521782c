// IVT2MEM: the vectors of an IVT file set in the live table, one by one.
// SPDX-License-Identifier: MIT
#include "formats/live_patch.h"

#include "formats/ivt_reader.h"
#include "machine/console.h"
#include "machine/services.h"
#include "table/hex.h"
#include "table/vector_table.h"

namespace {
constexpr std::string_view Warning = "*** Use this undocumented function with extreme care!!!! ***";
}

void PatchLiveTable(const Text& inputName)
{
    SayNow(Warning);
    ReadIvtFile(inputName);
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        if (IsNullVector(e))
            continue;  // a null entry is one the file did not set
        auto n = static_cast<std::uint8_t>(i);
        ClaimLiveTable();  // the value shown stays the one replaced
        VectorEntry live = ReadLiveVector(n);
        Text line("PATCHing current Interrupt $");
        AppendHexByte(line, n);
        line += " from ";
        AppendFarPointer(line, live.segment, live.offset);
        line += " to ";
        AppendFarPointer(line, e.segment, e.offset);
        // Each change is on the screen before it takes effect; a line that
        // cannot be shown leaves its vector unset.
        SayNow(line);
        SetVector(n, e.segment, e.offset);
    }
    SayNow(Warning);
}
