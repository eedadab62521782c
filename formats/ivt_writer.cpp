// The IVT file writer: the editable, INI-style text form of the table.
// SPDX-License-Identifier: MIT
#include "formats/ivt_writer.h"

#include "formats/ivt_file.h"
#include "formats/output_file.h"
#include "machine/live_table.h"
#include "machine/text_file.h"
#include "table/hex.h"
#include "table/vector_table.h"

using namespace std::string_view_literals;  // literals whose length is known when compiled

namespace {

// Turns the vector table into text that the IVT reader can take back in: fixed opening lines,
// every vector, then the null ones and those pointing to an IRET once more, and fixed closing
// lines. One loop, run three times with a different filter, carries the entries from VectorTable
// into the shared IVTFile. The writes go unchecked, so the file must be created first and closed
// last, where a failure is picked up.
constexpr std::string_view Head[] = {
    "[IVT_PC_Info]",
    "; This section is NOT currently used but is here for possible future use!",
    "PC_Make=",
    "CPU_Type=",
    "BIOS_Make=",
    "BIOS_VersionNumber=",
    "BIOS_SerialNumber=",
    "",
    "[IVT_Setup]",
    "; This section is NOT currently used but is here for possible future use!",
    "; Note: IVT INI files use these special characters in position 1 of each line:",
    ";       ; = internal comment NOT displayed on console when processing file",
    ";       : = comment to DISPLAY as console output when processing this file",
    ";       [ = start of ini header followed by text and closing ] bracket",
    ";       I or i = paraser expects Interrupt in this format: Intxx=xxxx:xxxx",
    ";       S or s = stop paraser but still create outputfile up to this point",
    ";       Q or q = Quit - completely HALT paraser and do NOT create output",
    ";       X or x = eXecute another command ** NOT CURRENTLY IMPLEMENTED **",
    "",
    "[InitialBootupVectorTable]",
    "; Following are the values of the Interrupt Vector Table prior to an OS boot",
    "; IMPORTANT: If you wish to PATCH these values use patching section down below!",
    "; IMPORTANT: All values are in HEX!! - be aware of weird people using decimal!!",
};

// These lines come last because the reader stores interrupt lines in file order and the last one
// for a number wins: a patch added here overrides the three lists above. As in Head, the first
// character counts: a line starting with S or Q would end the reading.
constexpr std::string_view Tail[] = {
    "",
    "[Patches2VectorTable]",
    "; Add any Interrupt patches below this line, e.g Int05=FFFF:0000 to patch Int05",
    "; IMPORTANT: the values in this section *override* any default PC values above!",
    "; IMPORTANT: All values are in HEX!! - be aware of weird people using decimal!!",
};

enum class Listed { All, Null, Iret };

// Writes "Intxx=ssss:oooo" for every entry of the kind, in ascending order.
// Every such line has the same width: one text, with its line end, serves
// them all, only its digits written anew.
void WriteInterruptLines(Listed which)
{
    // The digits sit at offsets 3, 6 and 11. Vector 5 at 0070:0012 becomes Int05=0070:0012 and CR
    // LF, 17 characters, the plain form that the reader stores without its full parse.
    char line[] = "Intxx=ssss:oooo\r\n";
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        if ((which == Listed::Null && !IsNullVector(e)) || (which == Listed::Iret && !PointsToIret(e)))
            continue;
        PutHexDigits(line + 3, static_cast<std::uint8_t>(i), 2);
        PutHexDigits(line + 6, e.segment, 4);
        PutHexDigits(line + 11, e.offset, 4);
        // sizeof counts the array's closing null, which must not reach the file: 18 - 1 = 17.
        WriteText(IVTFile, {line, sizeof line - 1});
    }
}

}  // namespace

void WriteIvtFile(const Text& name)
{
    CreateOutputFile(IVTFile, name);

    for (std::string_view line : Head)
        WriteLine(IVTFile, line);
    WriteInterruptLines(Listed::All);
    WriteLine(IVTFile);
    WriteLine(IVTFile, "[NullPointers]"sv);
    WriteInterruptLines(Listed::Null);
    WriteLine(IVTFile);
    WriteLine(IVTFile, "[IRETs]"sv);
    WriteInterruptLines(Listed::Iret);
    for (std::string_view line : Tail)
        WriteLine(IVTFile, line);

    // wholeOrNothing stays false, so a file cut short by a failed write is kept.
    CloseOutputFile(IVTFile, name);
}
