// Fuzz target: the IVT file reader, with arbitrary bytes as the file.
//
// Each input is converted with IVT2DAT on the in-memory machine three times:
//   1. as it is: every console line must have one of the reader's six forms
//      (after the banner and announcement), and the console, the exit code and
//      the DAT image must be what the reference model of the reader
//      (tests/reference_reader.h) gives;
//   2. with a read error part-way through the file (the model again);
//   3. with standard output full part-way through: the console must be the
//      first run's output cut there, then the runtime error report, exit 101,
//      and no DAT image.
// The two fault points come from a hash of the input, so a run can be repeated.
// Then the same file patches the live table (IVT2MEM): the warning lines, the
// reader's messages, one patch line per non-null entry of the model's table,
// and the memory afterwards must be as the model says.
// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "fake_machine.h"
#include "machine/live_table.h"
#include "reference_reader.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr std::uint16_t ReadError = 30;
const std::string Name = "FUZZ.IVT";
const std::string Output = "OUT.DAT";

using support::RuntimeError;
using support::Upper;

// What the conversion gives, by the reference model of the reader.
struct Expected {
    std::string console;  // after the announcement
    int code = 0;
    bool datWritten = true;
    std::uint32_t table[256] = {};  // segment << 16 | offset
};

// Reads `bytes`; with readErrorAt >= 0 the file breaks there (a read error).
// The reader's own end (a quit line, a fatal error, a failed console) ends the
// conversion; otherwise the DAT image is written and the run ends with 0.
Expected Model(const std::string& bytes, long readErrorAt)
{
    reference::Input in;
    in.file = bytes;
    in.readLimit = readErrorAt;
    in.readError = ReadError;
    reference::Result r = reference::ReadIvtFile(in);
    Expected e;
    e.console = r.console;
    e.datWritten = r.code == -1;
    e.code = e.datWritten ? 0 : r.code;
    for (int i = 0; i < 256; ++i)
        std::memcpy(&e.table[i], &r.table[i * 4u], 4);  // offset, then segment: little-endian
    return e;
}

// --- The form of every console line of the reader -------------------------

bool IsNumber(const std::string& s)
{
    if (s.empty() || s.size() > 10 || s[0] == '0')
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A quoted line of the file: no line end, no Ctrl-Z, at most 255 characters.
bool IsFileText(const std::string& s) { return s.size() <= 255 && s.find(CR) == std::string::npos && s.find(CtrlZ) == std::string::npos; }

// The line number of a message of the form head + number + tail, or "".
std::string NumberIn(const std::string& line, const std::string& head, const std::string& tail)
{
    if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0)
        return "";
    std::size_t at = line.size() - tail.size();
    if (line.compare(at, tail.size(), tail) != 0)
        return "";
    std::string n = line.substr(head.size(), at - head.size());
    return IsNumber(n) ? n : "";
}

// Checks each line of the reader's output against the six forms, and that the
// line numbers they quote never go back.
void CheckForms(const std::string& console)
{
    FUZZ_CHECK(console.empty() || console.ends_with("\r\n"), "unended line in " + Shown(console));
    long last = 0;
    bool over = false;  // a STOP or QUIT line came: nothing follows
    std::size_t start = 0;
    while (start < console.size()) {
        std::size_t cr = console.find(CR, start);
        FUZZ_CHECK(cr != std::string::npos && cr + 1 < console.size() && console[cr + 1] == LF,
                   "a CR without LF in " + Shown(console));
        std::string line = console.substr(start, cr - start);
        start = cr + 2;
        FUZZ_CHECK(!over, "a line after STOP or QUIT: " + Shown(line));
        std::string n;
        if (line.starts_with(":COMMENT:")) {
            FUZZ_CHECK(IsFileText(line.substr(8)), Shown(line));
            continue;
        }
        if (line.starts_with("INI SECTION: [")) {
            std::string quoted = line.substr(13);
            FUZZ_CHECK(IsFileText(quoted), Shown(line));
            for (char c : quoted)
                FUZZ_CHECK(c < 'a' || c > 'z', "lower case in a section echo: " + Shown(line));
            continue;
        }
        if (!(n = NumberIn(line, "** ERROR! Line ", " is greater than 15 characters (ignoring line completely)")).empty()) {
            FUZZ_CHECK(std::stol(n) > last, Shown(line));
        } else if (line.starts_with("** ERROR! Line ") &&
                   line.find(" has been ignored due to bad data: ") != std::string::npos) {
            std::size_t at = line.find(" has been ignored due to bad data: ");
            n = line.substr(15, at - 15);
            std::string compact = line.substr(at + 35);
            FUZZ_CHECK(IsNumber(n) && std::stol(n) >= last, Shown(line));
            FUZZ_CHECK(IsFileText(compact) && compact.find(' ') == std::string::npos &&
                           compact.size() >= 3 && Upper(compact.substr(0, 3)) == "INT",
                       Shown(line));
        } else if (!(n = NumberIn(line, "** STOP: Stop command encountered EXITing processing at line ", "!")).empty() ||
                   !(n = NumberIn(line, "** QUIT: Quit command encountered HALTing processing at line ", "!")).empty()) {
            FUZZ_CHECK(std::stol(n) > last, Shown(line));
            over = true;
        } else {
            FUZZ_CHECK(false, "not a message of the reader: " + Shown(line));
        }
        last = std::stol(n);
    }
}

// --- The runs ---------------------------------------------------------------

std::string Announcement;  // banner and announcement lines of IVT2DAT FUZZ.IVT OUT.DAT
std::string PatchAnnouncement;  // the same of IVT2MEM

// The live vector i before a patch run: never null, so every patch shows.
std::uint32_t Live(int i) { return 0xF000u << 16 | (0x1000u + static_cast<unsigned>(i)); }

std::string Hex(std::uint32_t v, int digits)
{
    char s[12];
    std::snprintf(s, sizeof s, "%0*X", digits, v);
    return s;
}

fake::Outcome Patch(const std::string& bytes)
{
    fake::Reset();
    fake::M.files[Name].bytes = bytes;
    for (int i = 0; i < 256; ++i)
        fake::SetMemoryVector(i, static_cast<std::uint16_t>(Live(i) >> 16), static_cast<std::uint16_t>(Live(i)));
    return fake::RunProgram({"fuzz.ivt", "mem"});
}

void CheckPatch(const std::string& bytes, const fake::Outcome& o)
{
    const std::string warning = "*** Use this undocumented function with extreme care!!!! ***\r\n";
    Expected e = Model(bytes, -1);
    bool quit = !e.datWritten;
    std::string want = warning + e.console;
    for (int i = 0; i < 256 && !quit; ++i)
        if (e.table[i] != 0)
            want += "PATCHing current Interrupt $" + Hex(static_cast<std::uint32_t>(i), 2) + " from " +
                    Hex(Live(i) >> 16, 4) + ":" + Hex(Live(i) & 0xFFFF, 4) + " to " + Hex(e.table[i] >> 16, 4) +
                    ":" + Hex(e.table[i] & 0xFFFF, 4) + "\r\n";
    if (!quit)
        want += warning;
    std::string where = "patch run of " + Shown(bytes);
    FUZZ_CHECK(o.console == PatchAnnouncement + want, where + "\n  console  " + Shown(o.console));
    FUZZ_CHECK(o.code == 0, where + ": exit code " + std::to_string(o.code));
    for (int i = 0; i < 256; ++i) {
        bool loadTime = false;
        for (std::uint8_t n : LoadTimeVectorNumbers)
            loadTime = loadTime || n == i;
        std::uint32_t now;
        std::memcpy(&now, &fake::M.memory[i * 4u], 4);  // offset, then segment: little-endian
        std::uint32_t expected = loadTime || quit || e.table[i] == 0 ? Live(i) : e.table[i];
        FUZZ_CHECK(now == expected, where + ": vector " + Hex(static_cast<std::uint32_t>(i), 2) + " is " + Hex(now, 8));
    }
}

fake::Outcome Convert(const std::string& bytes, long readLimit, long consoleLimit)
{
    fake::Reset();
    fake::M.files[Name].bytes = bytes;
    fake::M.readLimit = readLimit;
    fake::M.readError = ReadError;
    fake::M.consoleLimit = consoleLimit;
    return fake::RunProgram({"fuzz.ivt", "out.dat"});
}

void CheckAgainstModel(const std::string& bytes, long readErrorAt, const fake::Outcome& o)
{
    Expected e = Model(bytes, readErrorAt);
    std::string where = "read error at " + std::to_string(readErrorAt) + " of " + Shown(bytes);
    FUZZ_CHECK(o.console.starts_with(Announcement), where);
    std::string got = o.console.substr(Announcement.size());
    FUZZ_CHECK(got == e.console, where + "\n  console  " + Shown(got) + "\n  expected " + Shown(e.console));
    FUZZ_CHECK(o.code == e.code, where + ": exit code " + std::to_string(o.code));
    auto dat = fake::M.files.find(Output);
    FUZZ_CHECK((dat != fake::M.files.end()) == e.datWritten, where);
    if (e.datWritten) {
        std::string want(1024, '\0');
        for (int i = 0; i < 256; ++i) {
            std::uint32_t v = e.table[i];
            const char bytesOf[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                                     static_cast<char>(v >> 24)};
            want.replace(i * 4u, 4, bytesOf, 4);
        }
        FUZZ_CHECK(dat->second.bytes == want, where + ": the DAT image differs from the model's table");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A file as the writer makes it is about 10 KB; larger ones only repeat
    // what their first lines show, more slowly.
    if (size > 16384)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (Announcement.empty()) {
        fake::Outcome empty = Convert("", -1, -1);
        Announcement = empty.console;
        FUZZ_CHECK(empty.code == 0 && Announcement.ends_with("Conversion Type: IVT2DAT\r\n"), Shown(Announcement));
        PatchAnnouncement = Patch("").console;
        std::size_t end = PatchAnnouncement.find("Conversion Type: IVT2MEM\r\n");
        FUZZ_CHECK(end != std::string::npos, Shown(PatchAnnouncement));
        PatchAnnouncement.resize(end + 26);
    }

    fake::Outcome plain = Convert(bytes, -1, -1);
    FUZZ_CHECK(plain.console.starts_with(Announcement), Shown(plain.console));
    CheckForms(plain.console.substr(Announcement.size()));
    CheckAgainstModel(bytes, -1, plain);

    std::uint64_t h = support::Hash(bytes);
    if (size > 0) {
        long at = static_cast<long>(h % size);
        CheckAgainstModel(bytes, at, Convert(bytes, at, -1));
    }

    long cut = static_cast<long>((h >> 32) % plain.console.size());
    fake::Outcome full = Convert(bytes, -1, cut);
    FUZZ_CHECK(full.console == plain.console.substr(0, static_cast<std::size_t>(cut)) + RuntimeError(101),
               "console full at " + std::to_string(cut) + ": " + Shown(full.console));
    FUZZ_CHECK(full.code == 101, std::to_string(full.code));
    FUZZ_CHECK(fake::M.files.find(Output) == fake::M.files.end(), "a DAT image after a failed console");

    CheckPatch(bytes, Patch(bytes));
    return 0;
}
