// HOLD.COM n: holds the batch file until the host machine has taken what it
// needs of the guest's memory (vextest/freedos.py: a copy of the guest's RAM, which
// QEMU keeps in a file the host can read and write while the guest runs).
// It shows a marker in its memory, "VEXHOLD", a zero, n (the number on its
// command line, mod 256) and a zero, and waits until the host writes a
// non-zero byte over that last zero; then it wipes the marker and ends with
// exit code 0. The marker's text is made at run time, so that only a waiting
// HOLD.COM shows it, not a copy of the program file in DOS's disk buffers.
// SPDX-License-Identifier: MIT
#include "tests/dos/dos_call.h"

namespace {

struct Marker {
    char tag[8];
    std::uint8_t number;
    std::uint8_t released;
};
Marker Shown;  // .bss: all zero

}  // namespace

void StartUp()
{
    static const char tag[] = "vexhold";
    volatile Marker& marker = Shown;
    marker.number = static_cast<std::uint8_t>(TailNumber());
    marker.released = 0;
    for (std::uint8_t i = 0; i < sizeof tag - 1; ++i)
        marker.tag[i] = static_cast<char>(tag[i] - 'a' + 'A');
    while (marker.released == 0)
        asm volatile("pause");
    for (std::uint8_t i = 0; i < sizeof marker.tag; ++i)
        marker.tag[i] = 0;
    Exit(0);
}
