// The IVT file reader: a small interpreter of the INI-style text form of the table.
#include "formats/ivt_reader.h"

#include "app/fatal.h"
#include "machine/services.h"
#include "table/hex.h"
#include "table/vector_table.h"

TextFile IVTFile;
std::int32_t LineNumber;

namespace {

// Writes a message whose failure ends the run at once.
void Report(const Text& message)
{
    WriteLine(Output, message);
    TestOutput();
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

void EchoSection(const Text& line)
{
    Text message("INI SECTION: ");
    message += UpperCase(line);
    Report(message);
}

void ParseInterruptLine(const Text& line)
{
    Text compact;
    for (char c : line.View())
        if (c != ' ')
            compact += c;

    if (compact.Size() > 15)
        Report(LineMessage("** ERROR! Line ", " is greater than 15 characters (ignoring line completely)"));
    // Nothing is stored for a long line; it still draws the bad-data message
    // below when it begins with INT.
    if (compact.Size() < 3 || UpperCase(Slice(compact, 0, 3)) != "INT")
        return;

    Text rest = UpperCase(Slice(compact, 3));
    std::string_view r = rest;
    if (r.size() >= 13 || r.find('=') != 2 || r.find(':') != 7) {
        Text message = LineMessage("** ERROR! Line ", " has been ignored due to bad data: ");
        message += compact;
        Report(message);
        return;
    }
    auto number = static_cast<std::uint8_t>(HexToLong(Slice(r, 0, 2)));
    VectorTable[number].segment = static_cast<std::uint16_t>(HexToLong(Slice(r, 3, 4)));
    VectorTable[number].offset = static_cast<std::uint16_t>(HexToLong(Slice(r, 8)));
}

void ReadIvtFile(const Text& name)
{
    OpenText(IVTFile, name);
    if (TakeIoStatus() != 0)
        FatalError(Text(name).Append(" could NOT be opened"));

    Text line;
    while (!AtEndOfText(IVTFile)) {
        ReadTextLine(IVTFile, line);
        ++LineNumber;
        // An empty line counts as one that begins with a space.
        char kind = line.Empty() ? ' ' : UpperCase(Slice(line, 0, 1))[0];
        switch (kind) {
        case ';':
            break;
        case ':': {
            // Untested write: a failure stays pending and ends the reading.
            Text message(":COMMENT");
            message += line;
            WriteLine(Output, message);
            break;
        }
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
