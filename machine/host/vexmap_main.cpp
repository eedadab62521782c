// The entry of the host program vexmap: the arguments as the shell gives them,
// a run that writes nothing into the machine, and its help in the host's words.
// SPDX-License-Identifier: MIT
#include <string_view>

#include "app/vexmap.h"
#include "machine/host/host.h"

namespace {

constexpr std::string_view Help[] = {
    "Usage: vexmap [mem | FILE.DAT | IMAGE]",
    "",
    "  vexmap            owners of the live table (VEXTOOL_MACHINE, else the simulated PC)",
    "  vexmap mem        the same",
    "  vexmap FILE.DAT   the vectors of a saved table, owners from the live memory",
    "  vexmap IMAGE      a memory image (raw dump, RAM file, ELF core): its table and owners",
    "  vexmap --help     this text;  vexmap --version   the version",
    "",
    "Exit code 0 after a listing, 255 after an error. See vexmap(1).",
};

}  // namespace

int main(int argc, char** argv)
{
    PrepareProcess(argc, argv);
    SetShellArguments(argc, argv);
    SetReadOnlyRun();
    VexmapEntry(HelpConvention::Host, Help, sizeof Help / sizeof Help[0]);
}
