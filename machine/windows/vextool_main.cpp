// The entry of the Windows program vextool.
// SPDX-License-Identifier: MIT
#include "app/program.h"
#include "machine/windows/platform.h"

int main()
{
    PrepareProcess();
    ProgramEntry();
}
