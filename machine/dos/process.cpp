// The DOS programs' process: the command tail, the location of a failing call
// and the end of the run.
// SPDX-License-Identifier: MIT
#include "machine/dos/far_memory.h"
#include "machine/dos/registers.h"
#include "machine/dos/start_up.h"
#include "machine/services.h"

namespace {

// The command tail, split at every run of characters 0 to 32 (no quoting).
struct Word {
    std::uint8_t start;
    std::uint8_t length;
};
Word Words[64];  // a word and a separator take two characters at least
int WordCount;

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view CommandTail()
{
    std::size_t n = 0;
    while (n < Psp.tailLength && n < sizeof Psp.tail && Psp.tail[n] != '\r')
        ++n;
    return {Psp.tail, n};
}

}  // namespace

void SplitCommandTail()
{
    std::string_view tail = CommandTail();
    std::size_t i = 0;
    for (;;) {
        while (i < tail.size() && IsSeparator(tail[i]))
            ++i;
        if (i == tail.size())
            return;
        std::size_t start = i;
        while (i < tail.size() && !IsSeparator(tail[i]))
            ++i;
        Words[WordCount++] = Word{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(i - start)};
    }
}

int ArgumentCount() { return WordCount; }

Text Argument(int n)
{
    if (n < 1 || n > WordCount)
        return Text();
    const Word& w = Words[n - 1];
    return Text(std::string_view(Psp.tail + w.start, w.length));
}

void CodeLocation(const void* address, std::uint16_t& segment, std::uint16_t& offset)
{
    // The .COM has one segment for everything: a code address is an offset in it.
    segment = get_cs();
    offset = OffsetOf(address);
}

void Terminate(std::uint8_t code, std::string_view lastWords)
{
    // Standard output may hold writes back (when it is a file): they go first,
    // the last words after them, at once. Failures here have nowhere to go.
    FlushFile(StandardOutput());
    RestoreLoadTimeVectors();
    WriteFile(StandardOutput(), lastWords.data(), static_cast<std::uint16_t>(lastWords.size()));
    FlushFile(StandardOutput());
    Registers r = NewRegisters();
    r.ah = 0x4C;
    r.al = code;
    IntCall(0x21, r, r);
    __builtin_unreachable();
}
