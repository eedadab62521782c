// UMBLINK.COM n: links upper memory into DOS's memory chain (n = 1) or
// unlinks it (n = 0), INT 21h, AX=5803h, so that a memory image shows the
// chain either way. Exit code 0, or 1 when DOS refuses (no upper memory).
// SPDX-License-Identifier: MIT
#include "tests/dos/dos_call.h"

void StartUp()
{
    Registers r = NewRegisters();
    r.ax = 0x5803;
    r.bx = TailNumber() != 0 ? 1 : 0;
    Exit(Dos(r) ? 0 : 1);
}
