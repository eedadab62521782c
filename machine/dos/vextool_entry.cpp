// The start of VEXTOOL.COM: the load-time vectors kept first, then the command
// tail, then the program.
// SPDX-License-Identifier: MIT
#include "app/program.h"
#include "machine/dos/start_up.h"

void StartUp()
{
    SaveLoadTimeVectors();
    SplitCommandTail();
    ProgramEntry();
}
