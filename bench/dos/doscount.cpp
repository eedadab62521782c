// DOSCOUNT.COM: counts what a program asks of DOS and the disk BIOS, and how
// long it takes, for the DOS benchmark.
//   DOSCOUNT I   stays resident with the filters of doscount.S and sets the
//                timer to a mode it can read (exit code 1 if already there)
//   DOSCOUNT     clears the counts and starts the clock
//   DOSCOUNT ?   stops the clock and writes the figures to standard output,
//                one "name value" line each, then where the resident copy
//                lies (counter_segment) and the first memory block of DOS
//                (first_mcb), for naming the owners of code
// The figures include the loading of the program between the two calls, and
// of DOSCOUNT ? itself: a benchmark takes them net of an empty program's.
// SPDX-License-Identifier: MIT
#include "machine/dos/registers.h"
#include "tests/dos/counting_filter.h"
#include "tests/dos/dos_call.h"

extern "C" void DosCountHandler();
extern "C" void DiskCountHandler();
extern "C" std::uint32_t Previous21, Previous13;

namespace {

// The figures of the block that doscount.S keeps, in its order.
constexpr std::string_view Names[] = {
    "clock",        // timer counts, 1,193,182 a second
    "dos_calls",    // INT 21h
    "dos_reads",    // AH=3Fh
    "dos_writes",   // AH=40h
    "bytes_written",
    "disk_calls",   // INT 13h
    "disk_reads",   // AH=02h
    "disk_writes",  // AH=03h
    "file_writes",  // AH=40h to a handle of 5 or more: a file the program opened
    "file_bytes",
    "disk_single",  // sector reads and writes of one sector
    "disk_multi",   // and of more at once
};

// AX=DC00h on INT 21h, answered with 00DCh; BL=0 clears and starts, 1 stops
// and reports.
constexpr CountingFilter Filter{0x21, 0xDC00, 0x00DC, 1, 0};

[[noreturn]] void Install()
{
    // Channel 0 in mode 2, counting down by one from 65536: the same 18.2
    // ticks a second as the BIOS's mode 3, but a count that reads plainly.
    asm volatile("cli\n\tmovb $0x34, %%al\n\toutb %%al, $0x43\n\txorb %%al, %%al\n\t"
                 "outb %%al, $0x40\n\toutb %%al, $0x40\n\tsti" : : : "eax");
    SetFilter(0x13, DiskCountHandler, Previous13);
    StayResident(0x21, DosCountHandler, Previous21);
}

// The figures, one "name value" line each, then counter_segment and first_mcb.
void Report(const Registers& r)
{
    // The block lies in the resident copy's segment, at ES:DI.
    std::uint16_t at = r.di;
    for (std::string_view name : Names) {
        std::uint32_t v;
        asm volatile("movw %1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(v) : "r"(r.es), "r"(static_cast<std::uint32_t>(at)));
        // "name value" and a line end.
        WriteOut(name);
        WriteOut(" ");
        WriteDecimalLine(v);
        at = static_cast<std::uint16_t>(at + 4);
    }
    WriteOut("counter_segment ");
    WriteDecimalLine(r.es);
    // The list of lists (ES:BX) has the first memory block's segment
    // just before it.
    Registers l = NewRegisters();
    l.ah = 0x52;
    IntCall(0x21, l, l);
    std::uint16_t first;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:-2(%2), %0" : "=r"(first) : "r"(l.es), "r"(static_cast<std::uint32_t>(l.bx)));
    WriteOut("first_mcb ");
    WriteDecimalLine(first);
}

}  // namespace

void StartUp()
{
    RunCountingHelper(Filter, Install, Report);
}
