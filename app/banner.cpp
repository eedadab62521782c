// The console texts that every run may show: the banner and the usage screen.
// SPDX-License-Identifier: MIT
#include "app/banner.h"

#include <string_view>

#include "machine/console.h"
#include "machine/services.h"

namespace {

// The array order is the screen order, and an empty string gives a blank line. The text is written
// by hand, apart from the Conversions table that selects a run, so a row added there does not show
// up here by itself.
constexpr std::string_view UsageLines[] = {
    "Usage:",
    "       VEXTOOL vectable.dat vectable.ivt   =   Convert .dat to .IVT file",
    "       VEXTOOL vectable.dat vectable.txt   =   Convert .dat to .TXT file",
    "       VEXTOOL vectable.dat vectable.csv   =   Convert .dat to .CSV file",
    "       VEXTOOL vectable.dat vectable.reg   =   Convert .dat to .REG file",
    "       VEXTOOL vectable.dat con            =   Display .dat on console",
    "       VEXTOOL vectable.dat con more       =   as above but Line by Line",
    "",
    "       VEXTOOL input.ivt vectable.dat      =   Create .DAT from .IVT file",
    "",
    "       VEXTOOL mem con                  =   Output current IVT to CONsole",
    "       VEXTOOL mem con more             =   as above but Line by Line",
    "       VEXTOOL mem current.dat          =   Create .DAT from current IVT",
    "       VEXTOOL mem current.ivt          =   Create .IVT from current IVT",
    "       VEXTOOL mem current.txt          =   Create .TXT from current IVT",
    "       VEXTOOL mem current.csv          =   Create .CSV from current IVT",
    "       VEXTOOL mem current.reg          =   Create .REG from current IVT",
    "",
};

}  // namespace

// Returns to its caller, unlike ShowUsage: Announce goes on to print the file names below it.
void ShowBanner()
{
    Say("");
    Say("VEXTOOL v1.01 - utility for processing/converting Interrupt Vector Table files");
    Say("                Release of 22 December 2026 - free software, no warranty");
    Say("");
}

void ShowUsage()
{
    ShowBanner();
    for (std::string_view line : UsageLines)
        Say(line);
    SayLast("Press a key to continue...");
    // The wait stands between the prompt and EndProgram, so the screen stays up until a key comes.
    WaitKey();
    Say("");
    // Callers rely on never coming back: ProgramEntry uses its Conversion pointer right after the
    // null check that leads here.
    EndProgram(255);
}
