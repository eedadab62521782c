// Text files and standard output with one pending failure for all of them.
#include "machine/text_file.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';

std::uint16_t PendingError;

// One text is read at a time (the IVT file), so one input buffer serves. It
// holds a block and one character more: a CR stored after the data, so that
// the search for a line end needs no test for the end of the data; and a word
// of slack, so that the search can read whole words up to that CR.
constexpr std::uint16_t BlockSize = 8192;
using Word = std::size_t;  // the machine's word: 8 characters on the host, 4 on DOS
static_assert(sizeof(Word) <= sizeof(unsigned long), "__builtin_ctzl takes a whole word");
char InputBuffer[BlockSize + 1 + sizeof(Word)];
std::uint16_t InputNext;
std::uint16_t InputEnd;

// The first CR or Ctrl-Z from p on: a line end, or the CR after the data.
// Both lie below 1Bh, as few other characters do, so whole words are passed
// while none of their bytes is below 1Bh, and only such a byte is looked at.
// The test: (w - 1B1B..1Bh) & ~w & 8080..80h marks the lowest byte of w that
// is below 1Bh (a borrow may mark bytes above it too, never one below); the
// bytes of a word lie in memory order from its low end (a little-endian
// machine, as table/vector_table.h asserts).
inline const char* FindLineEnd(const char* p)
{
    constexpr Word Ones = ~Word{0} / 0xFF;
    for (;;) {
        Word w;
        __builtin_memcpy(&w, p, sizeof w);
        Word below = (w - Ones * 0x1B) & ~w & (Ones * 0x80);
        if (below == 0) {
            p += sizeof w;
            continue;
        }
        p += __builtin_ctzl(below) / 8;
        if (*p == CR || *p == CtrlZ)
            return p;
        ++p;  // an LF, a tab or another control character
    }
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
    if (!ReadFile(f.handle, InputBuffer, BlockSize, got)) {
        Fail(LastError());
        return false;
    }
    InputNext = 0;
    InputEnd = got;
    InputBuffer[InputEnd] = CR;  // where FindLineEnd stops at the latest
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

// WriteText without its tests: the text is not empty and nothing is pending.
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

namespace {

// ReadTextLine for the lines that do not lie whole in the buffer, and at
// the end of the buffer or the file: the line is gathered in spare, block by
// block, the first 255 characters kept and the rest only passed. The LF test
// after a CR may need the next block, and that read comes before the line is
// acted on, as for any other line.
[[gnu::noinline]] bool ReadLineByBlocks(TextFile& f, std::string_view& line, Text& spare)
{
    if (!FillInput(f) || InputBuffer[InputNext] == CtrlZ)
        return false;  // the end of the file
    spare.Clear();
    while (FillInput(f)) {
        const char* p = InputBuffer + InputNext;
        const char* stop = FindLineEnd(p);
        spare.Append({p, static_cast<std::size_t>(stop - p)});
        InputNext = static_cast<std::uint16_t>(stop - InputBuffer);
        if (InputNext == InputEnd)
            continue;  // the line goes on in the next block
        if (*stop == CR) {
            ++InputNext;
            if (FillInput(f) && InputBuffer[InputNext] == LF)
                ++InputNext;
        }
        break;  // a Ctrl-Z is left in place: the file ends there
    }
    line = spare;
    return true;
}

}  // namespace

bool ReadTextLine(TextFile& f, std::string_view& line, Text& spare)
{
    // Nearly always nothing is pending, and the line, its end and the
    // character after its end all lie in the buffer: the line is then handed
    // over where it lies, and no call is made.
    if (PendingError == 0 && f.open && InputNext < InputEnd && InputBuffer[InputNext] != CtrlZ) {
        const char* p = InputBuffer + InputNext;
        const char* stop = FindLineEnd(p);
        if (stop + 1 < InputBuffer + InputEnd) {
            std::size_t size = static_cast<std::size_t>(stop - p);
            line = {p, size < Text::Capacity ? size : Text::Capacity};
            if (*stop == CR)
                stop += stop[1] == LF ? 2 : 1;
            // A Ctrl-Z is left in place: the file ends there.
            InputNext = static_cast<std::uint16_t>(stop - InputBuffer);
            return true;
        }
    }
    return ReadLineByBlocks(f, line, spare);
}

std::uint16_t TakeIoStatus()
{
    std::uint16_t status = PendingError;
    PendingError = 0;
    return status;
}
