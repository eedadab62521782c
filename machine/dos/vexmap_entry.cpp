// The start of VEXMAP.COM: it changes no vector, so it keeps none to put back;
// its help in DOS's words.
// SPDX-License-Identifier: MIT
#include <string_view>

#include "app/vexmap.h"
#include "machine/dos/start_up.h"

namespace {

constexpr std::string_view Help[] = {
    "Usage: VEXMAP [mem | FILE.DAT]",
    "       VEXMAP OLD NEW [UNDO.IVT]",
    "",
    "  VEXMAP            owners of the live table, with their handler chains",
    "  VEXMAP mem        the same",
    "  VEXMAP FILE.DAT   the vectors of a saved table, owners from this PC's memory",
    "  VEXMAP OLD NEW    the vectors that differ (UNDO.IVT: a file that undoes them)",
    "  VEXMAP /?         this text",
    "",
    "Output to standard output (redirect it: VEXMAP > OWNERS.TXT). Exit code 0",
    "after a listing, 1 when tables differ, 255 after an error. VEXMAP changes no vector.",
};

}  // namespace

void StartUp()
{
    SplitCommandTail();
    VexmapEntry(HelpConvention::Dos, Help, sizeof Help / sizeof Help[0]);
}
