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

// True when the 3 characters at s are INT in any case. A letter and its
// lower case differ only in bit 5, and no other code shares a letter's other
// bits: clearing that bit matches exactly the two cases.
[[gnu::always_inline]] constexpr bool IsInt(const char* s)
{
    return (s[0] & 0xDF) == 'I' && (s[1] & 0xDF) == 'N' && (s[2] & 0xDF) == 'T';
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

namespace {

// The value of the character at s as a hexadecimal digit, NotHexDigit if
// it is not one.
[[gnu::always_inline]] inline std::uint8_t DigitAt(const char* s)
{
    return HexDigitValues.value[static_cast<unsigned char>(*s)];
}

// The interrupt line as it nearly always is: INT, two digits, "=", four
// digits, ":" and four digits, then CR LF. Such a line has no spaces to drop
// and passes every check of ParseInterruptLine, and reads as HexToLong reads
// its digits; its vector is stored here, at once. False, with nothing done,
// for any other line.
[[gnu::always_inline]] inline bool StoredPlainLine(const char* c)
{
    if (!IsInt(c) || c[5] != '=' || c[10] != ':' || c[15] != '\r' || c[16] != '\n')
        return false;
    std::uint8_t n1 = DigitAt(c + 3), n0 = DigitAt(c + 4);
    std::uint8_t s3 = DigitAt(c + 6), s2 = DigitAt(c + 7), s1 = DigitAt(c + 8), s0 = DigitAt(c + 9);
    std::uint8_t o3 = DigitAt(c + 11), o2 = DigitAt(c + 12), o1 = DigitAt(c + 13), o0 = DigitAt(c + 14);
    // A digit's value has no bit above the low four; NotHexDigit has them all.
    if ((n1 | n0 | s3 | s2 | s1 | s0 | o3 | o2 | o1 | o0) > 0xF)
        return false;
    VectorEntry& v = VectorTable[static_cast<std::uint8_t>(n1 << 4 | n0)];
    v.segment = static_cast<std::uint16_t>(s3 << 12 | s2 << 8 | s1 << 4 | s0);
    v.offset = static_cast<std::uint16_t>(o3 << 12 | o2 << 8 | o1 << 4 | o0);
    return true;
}

// The line length of a plain interrupt line, with its CR LF.
constexpr std::size_t PlainLineSize = 17;

}  // namespace

void ParseInterruptLine(std::string_view line)
{
    // The compact line: the line without its spaces (tabs and the rest stay),
    // built in a Text's room; the line itself when it has none (nearly always).
    const char* c = line.data();
    std::size_t size = line.size() < Text::Capacity ? line.size() : Text::Capacity;
    char chars[Text::Capacity];
    if (size != 0 && __builtin_memchr(c, ' ', size) != nullptr) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i)
            if (c[i] != ' ')
                chars[kept++] = c[i];
        c = chars;
        size = kept;
    }

    if (size > 15)
        Say(LineMessage("** ERROR! Line ", " is greater than 15 characters (ignoring line completely)"));
    // Nothing is stored for a long line; it still draws the bad-data message
    // below when it begins with INT.
    if (size < 3 || !IsInt(c))
        return;

    // The rest after INT: two digits, "=", four digits, ":" and at most four
    // more, "=" and ":" each the first of its kind. Its case matters to none
    // of the checks: "=" and ":" have no case, the digits are read in either.
    const char* rest = c + 3;
    std::size_t left = size - 3;
    if (left >= 13 || left < 8 || rest[2] != '=' || rest[7] != ':' || rest[0] == '=' || rest[1] == '=' ||
        rest[0] == ':' || rest[1] == ':' || rest[3] == ':' || rest[4] == ':' || rest[5] == ':' || rest[6] == ':') {
        Say(LineMessage("** ERROR! Line ", " has been ignored due to bad data: "), {c, size});
        return;
    }
    auto number = static_cast<std::uint8_t>(HexToLong({rest, 2}));
    VectorTable[number].segment = static_cast<std::uint16_t>(HexToLong({rest + 3, 4}));
    VectorTable[number].offset = static_cast<std::uint16_t>(HexToLong({rest + 8, left - 8}));
}

void ReadIvtFile(const Text& name)
{
    OpenText(IVTFile, name);
    if (TakeIoStatus() != 0)
        FatalError(Text(name).Append(" could NOT be opened"));

    std::string_view line;
    for (;;) {
        // The plain interrupt lines at the front of the block are taken in
        // place, a whole line at a time; the first other line (or one that
        // reaches past the block) is read as a line and acted on below.
        std::string_view block = BufferedText(IVTFile);
        std::size_t taken = 0;
        while (block.size() - taken >= PlainLineSize && StoredPlainLine(block.data() + taken)) {
            LineNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(LineNumber) + 1u);
            taken += PlainLineSize;
        }
        SkipText(taken);
        if (!ReadTextLine(IVTFile, line))
            break;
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
