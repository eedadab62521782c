// The vector listing: a text table of all 256 vectors with NULL and IRET markers.
// SPDX-License-Identifier: MIT
#include "formats/listing.h"

#include "formats/output_file.h"
#include "machine/live_table.h"
#include "machine/services.h"
#include "machine/text_file.h"
#include "table/hex.h"
#include "table/vector_table.h"

using namespace std::string_view_literals;  // literals whose length is known when compiled

bool MoreMode;

namespace {
TextFile ListingFile;
}

void WriteListing(const Text& name)
{
    CreateOutputFile(ListingFile, name);

    WriteLine(ListingFile, "INT    VECTOR    POINTS TO"sv);
    WriteLine(ListingFile, "---    ------    ---------"sv);
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        Text line("$"sv);
        AppendHexByte(line, static_cast<std::uint8_t>(i));
        line += "   "sv;
        AppendFarPointer(line, e.segment, e.offset);
        if (IsNullVector(e))
            line += "  NULL "sv;
        if (PointsToIret(e))
            line += "  IRET "sv;
        WriteLine(ListingFile, line);
        if (MoreMode) {
            ShowNow(ListingFile);  // the line is on the screen before the wait
            WaitKey();
        }
    }

    CloseOutputFile(ListingFile, name);
}
