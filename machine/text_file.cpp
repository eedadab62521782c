// Text files and standard output with one pending failure for all of them.
// SPDX-License-Identifier: MIT
#include "machine/text_file.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';

std::uint16_t PendingError;

// One text is read at a time (the IVT file), so one input buffer serves.
constexpr std::uint16_t BlockSize = 8192;
char InputBuffer[BlockSize];
std::uint16_t InputNext;
std::uint16_t InputEnd;  // a Ctrl-Z in the block ends it, and the file
bool AtCtrlZ;
// The line read last when it is not wholly in the block still in the buffer:
// it went on past the end of a block, or its CR was the block's last byte.
constinit Text Carried;

void Fail(std::uint16_t error)
{
    if (PendingError == 0)
        PendingError = error != 0 ? error : DiskFullError;
}

FileHandle HandleOf(const TextFile& f) { return f.standardOutput ? StandardOutput() : f.handle; }

// Reads the next block of the file into the empty buffer; false at the end or
// on a failure. The block ends at its first Ctrl-Z, if any, and nothing more
// is read: one scan of the block, not one of every line.
[[gnu::noinline]] bool Refill(const TextFile& f)
{
    std::uint16_t got = 0;
    if (!ReadFile(f.handle, InputBuffer, BlockSize, got)) {
        Fail(LastError());
        return false;
    }
    InputNext = 0;
    InputEnd = got;
    if (const void* z = __builtin_memchr(InputBuffer, CtrlZ, got)) {
        InputEnd = static_cast<std::uint16_t>(static_cast<const char*>(z) - InputBuffer);
        AtCtrlZ = true;
    }
    return InputEnd != 0;
}

// Makes sure a character is waiting in the buffer; false at the end (of the
// file or at a Ctrl-Z) or on a failure.
[[gnu::always_inline]] inline bool FillInput(const TextFile& f)
{
    if (PendingError != 0 || !f.open)
        return false;
    return InputNext < InputEnd || (!AtCtrlZ && Refill(f));
}

}  // namespace

TextFile Output{-1, true, true};

void OpenText(TextFile& f, const Text& name)
{
    f = TextFile{};
    InputNext = InputEnd = 0;
    AtCtrlZ = false;
    if (!OpenForReading(name, f.handle)) {
        Fail(LastError());
        return;
    }
    f.open = true;
}

void CreateText(TextFile& f, const Text& name)
{
    f = TextFile{};
    if (name.Empty()) {
        f.open = f.standardOutput = true;
        return;
    }
    if (!CreateFile(name, f.handle)) {
        Fail(LastError());
        return;
    }
    f.open = true;
}

void CloseText(TextFile& f)
{
    if (!f.open)
        return;
    bool done = f.standardOutput ? FlushFile(StandardOutput()) : CloseFile(f.handle);
    if (!done)
        Fail(LastError());
    if (!f.standardOutput)
        f.open = false;
}

namespace {

// WriteText without its checks: the text is not empty and nothing is pending.
inline void Put(const TextFile& f, const char* data, std::size_t size)
{
    if (!WriteFile(HandleOf(f), data, static_cast<std::uint16_t>(size)))
        Fail(LastError());
}

}  // namespace

void WriteText(TextFile& f, std::string_view s)
{
    if (PendingError != 0 || !f.open || s.empty())
        return;
    Put(f, s.data(), s.size());
}

void WriteLine(TextFile& f, std::string_view head, std::string_view tail)
{
    if (PendingError != 0 || !f.open)
        return;  // nothing would be written
    // One write per line keeps the system calls few where nothing buffers them.
    // The parts of a line are texts, so they fit the buffer whole.
    if (head.size() + tail.size() <= 2 * Text::Capacity) {
        char line[2 * Text::Capacity + 2];
        std::size_t n = 0;
        if (!head.empty()) {  // an empty view may have no data at all
            __builtin_memcpy(line, head.data(), head.size());
            n = head.size();
        }
        if (!tail.empty()) {
            __builtin_memcpy(line + n, tail.data(), tail.size());
            n += tail.size();
        }
        line[n] = '\r';
        line[n + 1] = '\n';
        Put(f, line, n + 2);
    } else {
        WriteText(f, head);
        WriteText(f, tail);
        WriteText(f, "\r\n");
    }
}

void ShowNow(TextFile& f)
{
    if (PendingError != 0 || !f.open)
        return;
    if (!FlushFile(HandleOf(f)))
        Fail(LastError());
}

bool ReadTextLine(TextFile& f, std::string_view& line)
{
    if (!FillInput(f))
        return false;  // the end of the file
    // Nearly every line ends inside the block, with a byte after its CR for
    // the LF check: seen in place, with one scan for its CR.
    const char* p = InputBuffer + InputNext;
    const char* end = InputBuffer + InputEnd;
    if (const void* found = __builtin_memchr(p, CR, static_cast<std::size_t>(end - p))) {
        const char* cr = static_cast<const char*>(found);
        if (cr + 1 != end) {
            std::size_t size = static_cast<std::size_t>(cr - p);
            InputNext = static_cast<std::uint16_t>(cr + 1 - InputBuffer + (cr[1] == LF));
            line = {p, size < Text::Capacity ? size : Text::Capacity};
            return true;
        }
    }
    // The rest: a line that goes on past the block, or whose CR is the
    // block's last byte, or the last line without a CR.
    bool carried = false;
    std::string_view part;
    for (;;) {
        // The characters up to a CR or the end of the block (which ends at a
        // Ctrl-Z) are one part of the line: nearly always all of it, seen in
        // place in the buffer.
        const char* p = InputBuffer + InputNext;
        std::size_t size = InputEnd - InputNext;
        if (const void* cr = __builtin_memchr(p, CR, size))
            size = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
        part = {p, size};
        InputNext = static_cast<std::uint16_t>(InputNext + size);
        bool more = InputNext == InputEnd;  // the line may go on in the next block
        bool cr = !more && InputBuffer[InputNext] == CR;
        if (cr)
            ++InputNext;
        if (carried || InputNext == InputEnd) {
            // The next read overwrites the block: the line is kept apart
            // (past 255 characters the rest is only passed).
            if (!carried)
                Carried.Clear();
            Carried += part;
            carried = true;
        }
        if (more) {
            if (!FillInput(f))
                break;  // the end of the file, or a failure
            continue;
        }
        // The LF check may need the next block; that read comes before the
        // line is acted on, as for any other line.
        if (cr && FillInput(f) && InputBuffer[InputNext] == LF)
            ++InputNext;
        break;  // a Ctrl-Z ends the block, and the file
    }
    line = carried ? Carried.View() : Slice(part, 0, Text::Capacity);
    return true;
}

std::string_view BufferedText(TextFile& f)
{
    if (!FillInput(f))
        return {};
    return {InputBuffer + InputNext, static_cast<std::size_t>(InputEnd - InputNext)};
}

void SkipText(std::size_t count) { InputNext = static_cast<std::uint16_t>(InputNext + count); }

std::uint16_t TakeIoStatus()
{
    std::uint16_t status = PendingError;
    PendingError = 0;
    return status;
}
