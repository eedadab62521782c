// Text files and standard output with one pending failure for all of them.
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
std::uint16_t InputEnd;

void Fail(std::uint16_t error)
{
    if (PendingError == 0)
        PendingError = error != 0 ? error : DiskFullError;
}

FileHandle HandleOf(const TextFile& f) { return f.standardOutput ? StandardOutput() : f.handle; }

// Reads the next block of the file into the empty buffer; false at the end or
// on a failure.
[[gnu::noinline]] bool Refill(const TextFile& f)
{
    std::uint16_t got = 0;
    if (!ReadFile(f.handle, InputBuffer, BlockSize, got)) {
        Fail(LastError());
        return false;
    }
    InputNext = 0;
    InputEnd = got;
    return got != 0;
}

// Makes sure a character is waiting in the buffer; false at the end or on a failure.
inline bool FillInput(const TextFile& f)
{
    if (PendingError != 0 || !f.open)
        return false;
    return InputNext < InputEnd || Refill(f);
}

}  // namespace

TextFile Output{-1, true, true};

void OpenText(TextFile& f, const Text& name)
{
    f = TextFile{};
    InputNext = InputEnd = 0;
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

bool ReadTextLine(TextFile& f, Text& line)
{
    if (!FillInput(f) || InputBuffer[InputNext] == CtrlZ)
        return false;  // the end of the file
    line.Clear();
    while (FillInput(f)) {
        char c = InputBuffer[InputNext];
        if (c == CtrlZ)
            break;  // left in place: the file ends there
        ++InputNext;
        if (c == CR) {
            // The LF check may need the next block; that read comes before
            // the line is acted on, as for any other line.
            if (FillInput(f) && InputBuffer[InputNext] == LF)
                ++InputNext;
            break;
        }
        line += c;  // past 255 characters the rest of the line is only passed
    }
    return true;
}

std::uint16_t TakeIoStatus()
{
    std::uint16_t status = PendingError;
    PendingError = 0;
    return status;
}
