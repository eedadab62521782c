// The entry of the host program vextool.
// SPDX-License-Identifier: MIT
#include "app/program.h"
#include "machine/host/host.h"

int main(int argc, char** argv)
{
    PrepareProcess(argc, argv);
    ProgramEntry();
}
