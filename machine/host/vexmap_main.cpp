// The entry of the host program vexmap: the arguments as the shell gives them,
// a run that writes nothing into the machine, and its help in the host's words.
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"
#include "machine/common/vexmap_help.h"
#include "machine/host/host.h"

int main(int argc, char** argv)
{
    PrepareProcess(argc, argv);
    SetShellArguments(argc, argv);
    SetReadOnlyRun();
    TakeHostOptions(HelpConvention::Host, VexmapHostHelp, VexmapHostHelpLines);
    VexmapEntry(HelpConvention::Host, VexmapHostHelp, VexmapHostHelpLines);
}
