// The IVT file reader: a small interpreter of the INI-style text form of the table.
// SPDX-License-Identifier: MIT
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

}  // namespace

void EchoSection(std::string_view line)
{
    Say("INI SECTION: ", UpperCase(line));
}

void ParseInterruptLine(std::string_view line)
{
    // The compact line: the line without its spaces (tabs and the rest stay),
    // built in a Text's room; the line itself when it has none (nearly always).
    char chars[Text::Capacity];
    std::string_view compact = Slice(line, 0, Text::Capacity);
    if (!compact.empty() && __builtin_memchr(compact.data(), ' ', compact.size()) != nullptr) {
        std::size_t size = 0;
        for (char c : compact)
            if (c != ' ')
                chars[size++] = c;
        compact = {chars, size};
    }

    if (compact.size() > 15)
        Say(LineMessage("** ERROR! Line ", " is greater than 15 characters (ignoring line completely)"));
    // Nothing is stored for a long line; it still draws the bad-data message
    // below when it begins with INT.
    if (compact.size() < 3 || !IsInt(compact))
        return;

    // The rest after INT. Its case matters to none of the checks below: "="
    // and ":" have no case, and the hexadecimal digits are read in either.
    std::string_view rest = Slice(compact, 3);
    if (rest.size() >= 13 || !IsFirstAt(rest, '=', 2) || !IsFirstAt(rest, ':', 7)) {
        Say(LineMessage("** ERROR! Line ", " has been ignored due to bad data: "), compact);
        return;
    }
    auto number = static_cast<std::uint8_t>(HexToLong(Slice(rest, 0, 2)));
    VectorTable[number].segment = static_cast<std::uint16_t>(HexToLong(Slice(rest, 3, 4)));
    VectorTable[number].offset = static_cast<std::uint16_t>(HexToLong(Slice(rest, 8)));
}

void ReadIvtFile(const Text& name)
{
    OpenText(IVTFile, name);
    if (TakeIoStatus() != 0)
        FatalError(Text(name).Append(" could NOT be opened"));

    std::string_view line;
    while (ReadTextLine(IVTFile, line)) {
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
