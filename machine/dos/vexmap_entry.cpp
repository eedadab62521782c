// The start of VEXMAP.COM: it changes no vector, so it keeps none to put back.
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"
#include "machine/dos/start_up.h"

void StartUp()
{
    SplitCommandTail();
    VexmapEntry(HelpConvention::Dos);
}
