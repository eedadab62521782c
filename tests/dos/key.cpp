// KEY.COM: the keyboard side of the DOS tests.
//   KEY        puts one Enter key into the BIOS keyboard buffer (INT 16h,
//              AH=05h), so that the next key wait ends at once; exit code 0,
//              or 1 when the buffer was full.
//   KEY ?      empties the buffer (INT 16h, AH=01h and 00h): exit code 1 if
//              a key was waiting, 0 if there was none.
// SPDX-License-Identifier: MIT
#include "machine/dos/registers.h"
#include "tests/dos/dos_call.h"

namespace {

constexpr std::uint16_t ZeroFlag = 0x0040;

bool Asked()
{
    for (char c : CommandTail())
        if (c == '?')
            return true;
    return false;
}

bool KeyWaiting()
{
    Registers r = NewRegisters();
    r.ah = 0x01;
    IntCall(0x16, r, r);
    return (r.flags & ZeroFlag) == 0;
}

}  // namespace

void StartUp()
{
    Registers r = NewRegisters();
    if (Asked()) {
        bool any = false;
        while (KeyWaiting()) {
            any = true;
            r.ah = 0x00;
            IntCall(0x16, r, r);
        }
        Exit(any ? 1 : 0);
    }
    r.ah = 0x05;
    r.ch = 0x1C;  // scan code of Enter
    r.cl = 0x0D;  // its character
    IntCall(0x16, r, r);
    Exit(r.al);
}
