// POWEROFF.COM: ends QEMU from inside the guest by writing 0 to QEMU's
// isa-debug-exit port (0F4h); QEMU then exits with code 1. On a machine
// without that port the write does nothing and the helper ends with exit
// code 1, so that the batch file goes on and its machine's time-out ends it.
// SPDX-License-Identifier: MIT
#include "machine/dos/start_up.h"
#include "tests/dos/dos_call.h"

void StartUp()
{
    asm volatile("outb %0, %1" : : "a"(static_cast<std::uint8_t>(0)), "Nd"(static_cast<std::uint16_t>(0xF4)));
    Exit(1);
}
