// The entry of the Windows program vexmap: the words as the system splits
// them for a program (quotes group a path with spaces), a run that writes
// nothing into the machine, and the help of the Linux program, for --help and
// for Windows' /? alike (a first word /?, as on DOS).
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"
#include "machine/common/vexmap_help.h"
#include "machine/windows/platform.h"

int main()
{
    PrepareProcess();
    SetShellArguments();
    SetReadOnlyRun();
    TakeHostOptions(HelpConvention::Windows, VexmapHostHelp, VexmapHostHelpLines);
    VexmapEntry(HelpConvention::Windows, VexmapHostHelp, VexmapHostHelpLines);
}
