// The IVT file reader: a small interpreter of the INI-style text form of the table.
#include "formats/ivt_reader.h"

#include "formats/ivt_file.h"
#include "machine/console.h"
#include "machine/text_file.h"
#include "table/hex.h"
#include "table/vector_table.h"

std::int32_t LineNumber;

namespace {

// True when s, of 3 characters or more, begins with INT in any case.
constexpr bool IsInt(std::string_view s)
{
    return UpperChar(s[0]) == 'I' && UpperChar(s[1]) == 'N' && UpperChar(s[2]) == 'T';
}

// True when the first c in s stands at index i.
constexpr bool IsFirstAt(std::string_view s, char c, std::size_t i)
{
    if (i >= s.size() || s[i] != c)
        return false;
    for (std::size_t k = 0; k < i; ++k)
        if (s[k] == c)
            return false;
    return true;
}

// True when s holds a space; four characters at a time, since nearly every
// interrupt line is looked at this way and has none.
bool HasSpace(std::string_view s)
{
    std::size_t i = 0;
    for (; i + 4 <= s.size(); i += 4) {
        std::uint32_t x;
        __builtin_memcpy(&x, s.data() + i, 4);
        x ^= 0x20202020u;  // a space becomes a zero byte
        if (((x - 0x01010101u) & ~x & 0x80808080u) != 0)
            return true;
    }
    for (; i < s.size(); ++i)
        if (s[i] == ' ')
            return true;
    return false;
}

Text LineMessage(std::string_view before, std::string_view after)
{
    Text t(before);
    AppendDecimal(t, LineNumber);
    t += after;
    return t;
}

void CloseIvtFile()
{
    CloseText(IVTFile);
    if (TakeIoStatus() != 0)
        FatalError("IVTFile could NOT be closed");
}

// The writer's form of an interrupt line, "Int", 2 digits, "=", 4 digits,
// ":" and 4 digits, is nearly every line of a file. Such a line is stored
// here, its digits looked up at their fixed places; for it, the general steps
// would give the same entry and no message. Returns false for every other
// line (a non-digit in a field included), which takes the general steps.
bool StoreWriterForm(std::string_view line)
{
    if (line.size() != 15 || !IsInt(line) || line[5] != '=' || line[10] != ':')
        return false;
    std::uint32_t number = 0, segment = 0, offset = 0;
    unsigned all = 0;  // every digit's value ORed: a NotHexDigit shows above 15
    auto read = [&](std::uint32_t& field, std::size_t first, std::size_t count) {
        // No loop test per digit where the build is for speed (-Os ignores it).
#pragma GCC unroll 4
        for (std::size_t i = first; i < first + count; ++i) {
            unsigned d = HexDigitValues.value[static_cast<unsigned char>(line[i])];
            all |= d;
            field = field << 4 | d;  // spoilt by a NotHexDigit, and then not used
        }
    };
    read(number, 3, 2);
    read(segment, 6, 4);
    read(offset, 11, 4);
    if (all > 15)
        return false;
    VectorTable[number] = {static_cast<std::uint16_t>(offset), static_cast<std::uint16_t>(segment)};
    return true;
}

// ParseInterruptLine step by step, for any line.
[[gnu::noinline]] void ParseAnyInterruptLine(std::string_view line)
{
    // The compact line: the line without its spaces (tabs and the rest stay).
    // Most lines have none, and are then their own compact line.
    std::string_view compact = line;
    char chars[Text::Capacity];
    if (HasSpace(compact)) {
        std::size_t size = 0;
        for (char c : line) {
            chars[size] = c;
            size += c != ' ';
        }
        compact = {chars, size};
    }

    if (compact.size() > 15)
        Say(LineMessage("** ERROR! Line ", " is greater than 15 characters (ignoring line completely)"));
    // Nothing is stored for a long line; it still draws the bad-data message
    // below when it begins with INT.
    if (compact.size() < 3 || !IsInt(compact))
        return;

    // The rest after INT. Its case matters to none of the tests below: "=" and
    // ":" have no case, and the hexadecimal digits are read in either.
    std::string_view rest = Slice(compact, 3);
    if (rest.size() >= 13 || !IsFirstAt(rest, '=', 2) || !IsFirstAt(rest, ':', 7)) {
        Say(LineMessage("** ERROR! Line ", " has been ignored due to bad data: "), compact);
        return;
    }
    auto number = static_cast<std::uint8_t>(HexToLong(Slice(rest, 0, 2)));
    VectorTable[number].segment = static_cast<std::uint16_t>(HexToLong(Slice(rest, 3, 4)));
    VectorTable[number].offset = static_cast<std::uint16_t>(HexToLong(Slice(rest, 8)));
}

}  // namespace

void EchoSection(std::string_view line)
{
    Say("INI SECTION: ", UpperCase(line));
}

void ParseInterruptLine(std::string_view line)
{
    line = Slice(line, 0, Text::Capacity);  // the compact line is built in a Text's room
    if (!StoreWriterForm(line))
        ParseAnyInterruptLine(line);
}

void ReadIvtFile(const Text& name)
{
    OpenText(IVTFile, name);
    if (TakeIoStatus() != 0)
        FatalError(Text(name).Append(" could NOT be opened"));

    Text spare;
    std::string_view line;
    while (ReadTextLine(IVTFile, line, spare)) {
        // Past 2^31 - 1 lines the count wraps (to negative) rather than overflow.
        LineNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(LineNumber) + 1u);
        // An empty line counts as one that begins with a space.
        switch (line.empty() ? ' ' : UpperChar(line[0])) {
        case ';':
            break;
        case ':':
            // Unchecked write: a failure stays pending and ends the reading.
            // (A message quotes the whole line after its own words; the two
            // are written as one line, so nothing of the line is cut.)
            WriteLine(Output, ":COMMENT", line);
            break;
        case '[':
            EchoSection(line);
            break;
        case 'I':
            ParseInterruptLine(line);
            break;
        case 'S':
            WriteLine(Output, LineMessage("** STOP: Stop command encountered EXITing processing at line ", "!"));
            CloseIvtFile();
            return;
        case 'Q':
            WriteLine(Output, LineMessage("** QUIT: Quit command encountered HALTing processing at line ", "!"));
            CloseIvtFile();
            EndProgram(0);
        default:
            break;  // "!", X and every other first character mean nothing
        }
    }
    CloseIvtFile();
}
