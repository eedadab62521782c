// The create and close steps that every text writer shares, with their status checks.
// SPDX-License-Identifier: MIT
#include "formats/output_file.h"

#include "machine/console.h"

void CreateOutputFile(TextFile& f, const Text& name)
{
    CreateText(f, name);
    if (TakeIoStatus() != 0)
        FatalError(Text("Unable to create file ").Append(name));
}

void CloseOutputFile(TextFile& f, const Text& name, bool wholeOrNothing)
{
    // The writes before were not checked one by one: the first failure silenced
    // the rest and is taken here.
    CloseText(f);
    if (TakeIoStatus() != 0) {
        if (wholeOrNothing)
            RemoveFile(name);
        FatalError(Text("Error closing file ").Append(name));
    }
}
