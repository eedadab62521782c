// The words of the command line and the end of a run, on every platform
// beside DOS.
// SPDX-License-Identifier: MIT
#include "machine/common/run_end.h"

#include <cstring>

#include "machine/common/live_machine.h"
#include "machine/services.h"

int ArgumentCount()
{
    int count = 0;
    CommandLineWord(0, count);
    return count;
}

Text Argument(int n)
{
    int count = 0;
    return n < 1 ? Text() : Text(CommandLineWord(n, count));  // cut to 255 characters
}

void Terminate(std::uint8_t code, std::string_view lastWords)
{
    FlushStandardOutput();
    RestoreLoadTimeVectors();
    WriteLastWords(lastWords);
    DetachMachine();
    EndProcess(code);
}

void MachineFault(const char* what, const char* path, std::string_view reason)
{
    FlushStandardOutput();
    // One write of the whole message: the longest name, with room for any reason.
    static char message[MachineNameSize + 512];
    std::size_t length = 0;
    for (std::string_view part : {std::string_view("\r\nFATAL ERROR: "), std::string_view(what),
                                  std::string_view(path), std::string_view(": "), reason}) {
        std::size_t n = part.size() < sizeof message - length ? part.size() : sizeof message - length;
        if (n != 0)
            std::memcpy(message + length, part.data(), n);
        length += n;
    }
    WriteLastWords({message, length});
    DetachMachine();
    EndProcess(255);
}
