// Text files and standard output with one pending failure for all of them.
#include "machine/text_file.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';

std::uint16_t PendingError;

// One text is read at a time (the IVT file), so one input buffer serves.
char InputBuffer[8192];
std::uint16_t InputNext;
std::uint16_t InputEnd;

// CR ends a line and Ctrl-Z the file; both lie below every printable character,
// so one comparison passes nearly all characters.
constexpr bool EndsLine(char c)
{
    return static_cast<unsigned char>(c) <= static_cast<unsigned char>(CtrlZ) && (c == CR || c == CtrlZ);
}

// True when one of the four bytes of w is b: with x = w ^ bbbbbbbbh, the value
// (x - 01010101h) & ~x & 80808080h is nonzero exactly when a byte of x is zero.
constexpr bool HasByte(std::uint32_t w, char b)
{
    std::uint32_t x = w ^ (0x01010101u * static_cast<unsigned char>(b));
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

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
    if (!ReadFile(f.handle, InputBuffer, sizeof InputBuffer, got)) {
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
    line += HexWord(segment);
    line += ':';
    line += HexWord(offset);
    line += ".\r\n";
    Terminate(static_cast<std::uint8_t>(error), line);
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

// WriteText without its tests: the text is not empty and nothing is pending.
inline void Put(const TextFile& f, const char* data, std::size_t size)
{
    std::uint16_t put = 0;
    if (!WriteFile(HandleOf(f), data, static_cast<std::uint16_t>(size), put))
        Fail(LastError());
    else if (put < size)
        Fail(DiskFullError);
}

}  // namespace

void WriteText(TextFile& f, std::string_view s)
{
    if (PendingError != 0 || !f.open || s.empty())
        return;
    Put(f, s.data(), s.size());
}

void WriteLine(TextFile& f, std::string_view s)
{
    if (PendingError != 0 || !f.open)
        return;  // nothing would be written
    // One write per line keeps the system calls few where nothing buffers them.
    if (s.size() <= Text::Capacity - 2) {
        char line[Text::Capacity];
        if (!s.empty())  // an empty view may have no data at all
            __builtin_memcpy(line, s.data(), s.size());
        line[s.size()] = '\r';
        line[s.size() + 1] = '\n';
        Put(f, line, s.size() + 2);
    } else {
        WriteText(f, s);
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

bool AtEndOfText(TextFile& f)
{
    return !FillInput(f) || InputBuffer[InputNext] == CtrlZ;
}

void ReadTextLine(TextFile& f, Text& line)
{
    line.Clear();
    while (FillInput(f)) {
        // The characters up to the next CR or Ctrl-Z in the buffer are taken as
        // a block: the first 255 of the line are kept, the rest only passed.
        const char* p = InputBuffer + InputNext;
        const char* end = InputBuffer + InputEnd;
        std::size_t room = Text::Capacity - line.length;
        const char* keepEnd = static_cast<std::size_t>(end - p) > room ? p + room : end;
        char* out = line.chars + line.length;
        // Four characters at a time while none of them ends the line.
        while (keepEnd - p >= 4) {
            std::uint32_t w;
            __builtin_memcpy(&w, p, 4);
            if (HasByte(w, CR) || HasByte(w, CtrlZ))
                break;
            __builtin_memcpy(out, &w, 4);
            p += 4;
            out += 4;
        }
        while (p < keepEnd && !EndsLine(*p))
            *out++ = *p++;
        line.length = static_cast<std::uint8_t>(out - line.chars);
        while (p < end && !EndsLine(*p))
            ++p;
        InputNext = static_cast<std::uint16_t>(p - InputBuffer);
        if (p == end)
            continue;  // the line goes on in the next block
        if (*p == CtrlZ)
            return;  // left in place: the file ends here
        ++InputNext;
        if (FillInput(f) && InputBuffer[InputNext] == LF)
            ++InputNext;
        return;
    }
}

std::uint16_t TakeIoStatus()
{
    std::uint16_t status = PendingError;
    PendingError = 0;
    return status;
}

[[gnu::noinline]] void TestOutput()
{
    if (PendingError != 0)
        RuntimeError(PendingError, __builtin_return_address(0));
}

void EndProgram(std::uint8_t code)
{
    ShowNow(Output);
    if (PendingError != 0)
        RuntimeError(PendingError, __builtin_return_address(0));
    Terminate(code);
}
