// What the resident counting helpers (KEYCOUNT, DOSCOUNT) share: the control
// call of their filter and their command line.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "machine/dos/registers.h"
#include "tests/dos/dos_call.h"

// A counting filter on interrupt vector: it answers its control call, AX=ask
// with BL=what, with AX=reply and its figures in the other registers.
struct CountingFilter {
    std::uint8_t vector;
    std::uint16_t ask, reply;
    std::uint8_t report, other;  // what for the command "?", and for any other

    // The control call; false when the filter is not installed. r gets the
    // registers it returned.
    bool Control(std::uint8_t what, Registers& r) const
    {
        r = NewRegisters();
        r.ax = ask;
        r.bl = what;
        IntCall(vector, r, r);
        return r.ax == reply;
    }
};

// The command line of a counting helper. "I": install() stays resident with
// the filter, unless a control call (what 0) finds it installed already: exit
// code 1. "?": the control call with what report, whose registers report(r)
// writes out; any other command: the call with what other. Both end with exit
// code 1 when the filter is not installed, else 0.
template <typename Install, typename Report>
[[noreturn]] void RunCountingHelper(const CountingFilter& filter, Install install, Report report)
{
    char command = TailCommand();
    Registers r;
    if (command == 'I' || command == 'i') {
        if (filter.Control(0, r))
            Exit(1);
        install();
    }
    bool asked = command == '?';
    if (!filter.Control(asked ? filter.report : filter.other, r))
        Exit(1);
    if (asked)
        report(r);
    Exit(0);
}
