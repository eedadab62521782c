// Console lines and the ends of a run.
// SPDX-License-Identifier: MIT
#include "machine/console.h"

#include "machine/services.h"
#include "machine/text_file.h"
#include "table/hex.h"

namespace {

// "Runtime error NNN at SSSS:OOOO." and the end of the run; at is the code
// address just after the call that found the failure.
[[noreturn, gnu::noinline]] void RuntimeError(std::uint16_t error, const void* at)
{
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    CodeLocation(at, segment, offset);
    Text line("Runtime error ");
    line += static_cast<char>('0' + error / 100 % 10);
    line += static_cast<char>('0' + error / 10 % 10);
    line += static_cast<char>('0' + error % 10);
    line += " at ";
    AppendFarPointer(line, segment, offset);
    line += ".\r\n";
    Terminate(static_cast<std::uint8_t>(error), line);
}

}  // namespace

void Say(std::string_view head, std::string_view tail)
{
    WriteLine(Output, head, tail);
    CheckOutput();
}

void SayNow(std::string_view head, std::string_view tail)
{
    WriteLine(Output, head, tail);
    ShowNow(Output);
    CheckOutput();
}

void SayLast(std::string_view head, std::string_view tail)
{
    WriteText(Output, head);
    WriteText(Output, tail);
    ShowNow(Output);
    CheckOutput();
}

[[gnu::noinline]] void CheckOutput()
{
    // The run ends with the failure, so taking it (and clearing it) is no loss.
    if (std::uint16_t error = TakeIoStatus(); error != 0)
        RuntimeError(error, __builtin_return_address(0));
}

void FatalError(std::string_view message)
{
    // The line end first, so the message stands on a line of its own also
    // after a partly written line.
    Say("");
    SayLast("FATAL ERROR: ", message);
    EndProgram(255);
}

void EndProgram(std::uint8_t code)
{
    ShowNow(Output);
    if (std::uint16_t error = TakeIoStatus(); error != 0)
        RuntimeError(error, __builtin_return_address(0));
    Terminate(code);
}
