// A reference model of ReadIvtFile for the tests, written for clarity only.
// SPDX-License-Identifier: MIT
#include "reference_reader.h"

#include "fake_machine.h"
#include "formats/ivt_reader.h"
#include "support.h"

namespace reference {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr std::uint16_t DiskFull = 101;

// The end of the run (Terminate); the model throws it to stop where the
// program stops.
struct Ended {};

using support::Upper;

// One run of the reader over an in-memory file. Read drives it: ReadLine cuts lines, the first
// character picks the action, and text goes out through Write. Failures don't return; the first
// one sits in pending, where it silences Write and makes AtEnd true, until Test ends the run with
// it or Close turns it into a fatal error. Every early end is a throw of Ended, so out must
// already be complete when End throws.
struct Run {
    const Input& in;
    Result out;
    std::size_t pos = 0;
    std::uint16_t pending = 0;  // the one pending input or output failure
    long consoleLimit;

    explicit Run(const Input& input) : in(input), consoleLimit(input.consoleLimit)
    {
        // 256 vectors of 4 bytes each.
        out.table.assign(1024, '\0');
        out.lineNumber = input.lineNumber;
    }

    void Fail(std::uint16_t error)
    {
        // The first failure wins; later ones are dropped. An error of 0 is stored as DiskFull,
        // since 0 in pending means no failure.
        if (pending == 0)
            pending = error != 0 ? error : DiskFull;
    }

    // --- Standard output ----------------------------------------------------

    // One write of text to standard output (nothing while a failure is pending).
    void Write(const std::string& s)
    {
        if (pending != 0 || s.empty())
            return;
        long already = static_cast<long>(out.console.size());
        long size = static_cast<long>(s.size());
        // A negative limit means none. With a limit of 10 and 8 characters already out, a text of
        // 5 puts out its first 2 and then fails.
        if (consoleLimit >= 0 && already + size > consoleLimit) {
            out.console += s.substr(0, consoleLimit > already ? static_cast<std::size_t>(consoleLimit - already) : 0);
            if (in.consoleRecovers)
                consoleLimit = -1;
            Fail(in.consoleError);
            return;
        }
        out.console += s;
    }

    // The last words bypass Write, so they appear even past the console limit or with a failure
    // pending.
    void End(int code, const std::string& lastWords = "")
    {
        out.console += lastWords;
        out.code = code;
        throw Ended{};
    }

    // The output test: a pending failure ends the run with its number.
    void Test()
    {
        if (pending == 0)
            return;
        // The exit code keeps only the low byte; the message gets the whole number.
        End(pending & 0xFF, support::RuntimeError(pending));
    }

    void EndProgram(int code)
    {
        Test();
        End(code);
    }

    // Each Test stops here if the console fails, so the exit code is then the failure's and not
    // 255.
    void FatalError(const std::string& message)
    {
        Write("\r\n");
        Test();
        Write("FATAL ERROR: ");
        Write(message);
        Test();
        EndProgram(255);
    }

    // --- The file ---------------------------------------------------------

    // True when the next character can be had; a read error met here stays pending.
    bool Available()
    {
        if (pending != 0 || pos >= in.file.size())
            return false;
        // The end of the file is checked first: a limit equal to the file's size never fails.
        if (in.readLimit >= 0 && pos == static_cast<std::size_t>(in.readLimit)) {
            Fail(in.readError);
            return false;
        }
        return true;
    }

    bool AtEnd() { return !Available() || in.file[pos] == CtrlZ; }

    // Ctrl-Z is left unread so that AtEnd meets it again. Only CR ends a line, and an LF is
    // skipped only right after it; a lone LF stays in the text. Characters past 255 are consumed
    // but dropped.
    std::string ReadLine()
    {
        std::string line;
        while (Available()) {
            char c = in.file[pos];
            if (c == CtrlZ)
                break;
            ++pos;
            if (c == CR) {
                if (Available() && in.file[pos] == LF)
                    ++pos;
                break;
            }
            if (line.size() < 255)
                line += c;
        }
        return line;
    }

    void Close()
    {
        if (in.failClose)
            Fail(6);
        std::uint16_t status = pending;
        // Cleared before FatalError, whose writes would otherwise be silenced and whose first Test
        // would end the run with the old number.
        pending = 0;
        if (status != 0)
            FatalError("IVTFile could NOT be closed");
    }

    // --- The lines --------------------------------------------------------

    std::string Number() const { return std::to_string(out.lineNumber); }

    void Report(const std::string& message)
    {
        Write(message + "\r\n");
        Test();
    }

    void ParseInterruptLine(const std::string& line)
    {
        std::string compact;
        for (char c : line)
            if (c != ' ')
                compact += c;
        // No return here: a long line starting with INT has a rest of at least 13 characters, so
        // it gets the bad-data report too.
        if (compact.size() > 15)
            Report("** ERROR! Line " + Number() + " is greater than 15 characters (ignoring line completely)");
        if (compact.size() < 3 || Upper(compact.substr(0, 3)) != "INT")
            return;
        std::string rest = Upper(compact.substr(3));
        if (rest.size() >= 13 || rest.find('=') != 2 || rest.find(':') != 7) {
            Report("** ERROR! Line " + Number() + " has been ignored due to bad data: " + compact);
            return;
        }
        // INT21=1234:5678 gives number 0x21, so bytes 132 to 135 become 78 56 34 12: offset first,
        // low byte first. Fields that aren't hex count as 0 and are still stored.
        auto number = static_cast<std::uint8_t>(HexToLong(rest.substr(0, 2)));
        auto segment = static_cast<std::uint16_t>(HexToLong(rest.substr(3, 4)));
        auto offset = static_cast<std::uint16_t>(HexToLong(rest.substr(8)));
        out.table[number * 4u + 0] = static_cast<char>(offset & 0xFF);
        out.table[number * 4u + 1] = static_cast<char>(offset >> 8);
        out.table[number * 4u + 2] = static_cast<char>(segment & 0xFF);
        out.table[number * 4u + 3] = static_cast<char>(segment >> 8);
    }

    void Read()
    {
        if (!in.present) {
            Fail(2);
            pending = 0;
            FatalError("IN.IVT could NOT be opened");
        }
        while (!AtEnd()) {
            std::string line = ReadLine();
            // Added as unsigned, so 2147483647 wraps to the lowest value without signed overflow.
            out.lineNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.lineNumber) + 1u);
            char kind = line.empty() ? ' ' : Upper(line.substr(0, 1))[0];
            if (kind == ':') {
                // No Test follows: a failure here ends the loop through AtEnd and surfaces in
                // Close.
                Write(":COMMENT" + line + "\r\n");
            } else if (kind == '[') {
                Report("INI SECTION: " + Upper(line));
            } else if (kind == 'I') {
                ParseInterruptLine(line);
            } else if (kind == 'S') {
                Write("** STOP: Stop command encountered EXITing processing at line " + Number() + "!\r\n");
                Close();
                return;
            } else if (kind == 'Q') {
                Write("** QUIT: Quit command encountered HALTing processing at line " + Number() + "!\r\n");
                Close();
                EndProgram(0);
            }
        }
        Close();
    }
};

}  // namespace

// Wraps modulo 2^32: Power(16, 8) is 0, so in HexToLong digits left of the last eight add nothing.
std::uint32_t Power(std::uint16_t base, std::uint16_t count)
{
    std::uint32_t result = 1;
    for (std::uint16_t i = 0; i < count; ++i)
        result *= base;
    return result;
}

// "1F" gives 1 * 16 + 15 = 31. One bad character makes the whole result 0, as does an empty text;
// "FFFFFFFF" gives -1.
std::int32_t HexToLong(const std::string& text)
{
    std::uint32_t sum = 0;
    bool error = false;
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        std::uint32_t weight = Power(16, static_cast<std::uint16_t>(n - 1 - i));
        if (c >= '0' && c <= '9')
            sum += static_cast<std::uint32_t>(c - '0') * weight;
        else if (c >= 'A' && c <= 'F')
            sum += static_cast<std::uint32_t>(c - 'A' + 10) * weight;
        else if (c >= 'a' && c <= 'f')
            sum += static_cast<std::uint32_t>(c - 'a' + 10) * weight;
        else
            error = true;
    }
    return error ? 0 : static_cast<std::int32_t>(sum);
}

Result ReadIvtFile(const Input& input)
{
    // Declared outside the try, so what was gathered before Ended survives it.
    Run run(input);
    try {
        run.Read();
    } catch (const Ended&) {
    }
    return run.out;
}

// Runs the global ReadIvtFile on the fake machine under the same input and returns the same kind
// of Result as the model, ready to compare. An absent file is simply not added.
Result RunReader(const Input& in)
{
    fake::Reset();
    if (in.present)
        fake::M.files["IN.IVT"].bytes = in.file;
    fake::M.readLimit = in.readLimit;
    fake::M.readError = in.readError;
    fake::M.consoleLimit = in.consoleLimit;
    fake::M.consoleError = in.consoleError;
    fake::M.consoleRecovers = in.consoleRecovers;
    fake::M.failClose = in.failClose;
    ::LineNumber = in.lineNumber;
    fake::Outcome got = fake::Run([] { ::ReadIvtFile("IN.IVT"); });
    return {got.code, got.console, fake::TableBytes(), ::LineNumber};
}

}  // namespace reference
