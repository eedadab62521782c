// The entry of the host program vexmap: the arguments as the shell gives them,
// and a run that writes nothing into the machine.
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"
#include "machine/host/host.h"

int main(int argc, char** argv)
{
    PrepareProcess(argc, argv);
    SetShellArguments(argc, argv);
    SetReadOnlyRun();
    VexmapEntry(HelpConvention::Host);
}
