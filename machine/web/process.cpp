// The web platform's process: the command line the page hands over, the key
// waits (nobody can answer one in a page: they return at once, as the host
// program's do in a script), the end of the run and its entry, web_run.
// SPDX-License-Identifier: MIT
#include <cstring>

#include <emscripten/emscripten.h>

#include "app/program.h"
#include "app/vexmap.h"
#include "machine/common/command_words.h"
#include "machine/common/output_buffers.h"
#include "machine/common/live_machine.h"
#include "machine/web/web.h"

namespace {

// The command tail: the words as the host program gets them from its shell.
constexpr std::size_t CommandLineSize = 1024;
char CommandTail[CommandLineSize];
const char* const CommandPieces[1] = {CommandTail};

}  // namespace

// The exit code goes to the page in what it catches: the run's call never
// returns, as a process never returns from its exit.
EM_JS(void, web_end, (int code), { throw {vextoolExit: code}; });

void EndProcess(std::uint8_t code)
{
    web_end(code);
    __builtin_unreachable();
}

std::string_view CommandLineWord(int n, int& count) { return CommandWord(CommandPieces, 1, n, count); }

void WriteLastWords(std::string_view s)
{
    if (!s.empty())
        WriteAllBytes(StandardOutput(), s.data(), s.size());
}

void WaitKey() {}

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // A function's index in the module's table: the place within the program.
    auto at = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    segment = static_cast<std::uint16_t>(at >> 16);
    offset = static_cast<std::uint16_t>(at);
}

// --- For the page -------------------------------------------------------------

// The words of the run, separated by spaces, as typed after "vextool".
WEB_EXPORT void web_set_command(const char* line)
{
    std::size_t n = std::strlen(line);
    if (n >= CommandLineSize)
        n = CommandLineSize - 1;
    std::memcpy(CommandTail, line, n);
    CommandTail[n] = '\0';
}

WEB_EXPORT void web_run() { ProgramEntry(); }

// VEXMAP's run: the owner listing of the machine (no source) or of a DAT file.
WEB_EXPORT void web_run_vexmap()
{
    static constexpr std::string_view Help[] = {
        "In the page: drop a dump for its owners, or a .DAT file for its vectors' owners in that dump.",
    };
    TakeHostOptions(HelpConvention::Host, Help, sizeof Help / sizeof Help[0]);
    VexmapEntry(HelpConvention::Host, Help, sizeof Help / sizeof Help[0]);
}
