// Fuzz target: the IVT file reader, with arbitrary bytes as the file.
//
// Each input is converted with IVT2DAT on the in-memory machine three times:
//   1. as it is: every console line must have one of the reader's six forms
//      (after the banner and announcement), and the console, the exit code and
//      the DAT image must be what a plain model of the line rules gives;
//   2. with a read error part-way through the file (the model again);
//   3. with standard output full part-way through: the console must be the
//      first run's output cut there, then the runtime error report, exit 101,
//      and no DAT image.
// The two fault points come from a hash of the input, so a run can be repeated.
// Then the same file patches the live table (IVT2MEM): the warning lines, the
// reader's messages, one patch line per non-null entry of the model's table,
// and the memory afterwards must be as the model says.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "fake_machine.h"
#include "machine/live_table.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr std::uint16_t ReadError = 30;
const std::string Name = "FUZZ.IVT";
const std::string Output = "OUT.DAT";

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

std::string Report(std::uint16_t error)
{
    char line[48];
    std::snprintf(line, sizeof line, "Runtime error %03u at 1234:5678.\r\n", error);
    return line;
}

// --- The model: the line rules of the reader, written out plainly ----------

struct Expected {
    std::string console;  // after the announcement
    int code = 0;
    bool datWritten = true;
    std::uint32_t table[256] = {};  // segment << 16 | offset
};

// Reads `bytes`; with readErrorAt >= 0 the file breaks there (a read error).
Expected Model(const std::string& bytes, long readErrorAt)
{
    Expected e;
    std::size_t end = readErrorAt >= 0 ? static_cast<std::size_t>(readErrorAt) : bytes.size();
    bool breaks = readErrorAt >= 0;
    std::size_t pos = 0;
    bool pending = false;  // the read error, once met
    long number = 0;
    auto ended = [&](std::uint16_t code, const std::string& last) {
        e.console += last;
        e.code = code;
        e.datWritten = false;
    };
    auto fatal = [&] { ended(255, "\r\nFATAL ERROR: IVTFile could NOT be closed"); };
    // A tested message: with the read error pending, the run ends there.
    auto tested = [&](const std::string& message) {
        if (pending) {
            ended(ReadError, Report(ReadError));
            return false;
        }
        e.console += message + "\r\n";
        return true;
    };
    for (;;) {
        if (pos == end) {
            pending = pending || breaks;
            break;
        }
        if (bytes[pos] == CtrlZ)
            break;
        std::string line;
        for (;;) {
            if (pos == end) {
                pending = pending || breaks;
                break;
            }
            char c = bytes[pos];
            if (c == CtrlZ)
                break;
            ++pos;
            if (c == CR) {
                if (pos == end)
                    pending = pending || breaks;
                else if (bytes[pos] == LF)
                    ++pos;
                break;
            }
            if (line.size() < 255)
                line += c;
        }
        ++number;
        std::string n = std::to_string(number);
        char kind = line.empty() ? ' ' : Upper(line.substr(0, 1))[0];
        if (kind == ':') {
            if (!pending)
                e.console += ":COMMENT" + line + "\r\n";
        } else if (kind == '[') {
            if (!tested("INI SECTION: " + Upper(line)))
                return e;
        } else if (kind == 'I') {
            std::string compact;
            for (char c : line)
                if (c != ' ')
                    compact += c;
            if (compact.size() > 15 &&
                !tested("** ERROR! Line " + n + " is greater than 15 characters (ignoring line completely)"))
                return e;
            if (compact.size() < 3 || Upper(compact.substr(0, 3)) != "INT")
                continue;
            std::string rest = Upper(compact.substr(3));
            if (rest.size() >= 13 || rest.find('=') != 2 || rest.find(':') != 7) {
                if (!tested("** ERROR! Line " + n + " has been ignored due to bad data: " + compact))
                    return e;
                continue;
            }
            auto hex = [](const std::string& s) -> std::uint32_t {
                std::uint32_t v = 0;
                for (char c : s) {
                    if (!std::isxdigit(static_cast<unsigned char>(c)))
                        return 0;
                    v = v << 4 | static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
                }
                return v;
            };
            std::uint32_t vector = hex(rest.substr(0, 2)) & 0xFF;
            e.table[vector] = (hex(rest.substr(3, 4)) & 0xFFFF) << 16 | (hex(rest.substr(8)) & 0xFFFF);
        } else if (kind == 'S' || kind == 'Q') {
            if (!pending)
                e.console += (kind == 'S' ? "** STOP: Stop command encountered EXITing processing at line "
                                          : "** QUIT: Quit command encountered HALTing processing at line ") +
                             n + "!\r\n";
            if (pending) {
                fatal();
            } else if (kind == 'Q') {
                e.datWritten = false;
            }
            return e;
        }
    }
    if (pending)
        fatal();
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

std::uint64_t Hash(const std::string& s)
{
    std::uint64_t h = 1469598103934665603u;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211u;
    return h;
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

    std::uint64_t h = Hash(bytes);
    if (size > 0) {
        long at = static_cast<long>(h % size);
        CheckAgainstModel(bytes, at, Convert(bytes, at, -1));
    }

    long cut = static_cast<long>((h >> 32) % plain.console.size());
    fake::Outcome full = Convert(bytes, -1, cut);
    FUZZ_CHECK(full.console == plain.console.substr(0, static_cast<std::size_t>(cut)) + Report(101),
               "console full at " + std::to_string(cut) + ": " + Shown(full.console));
    FUZZ_CHECK(full.code == 101, std::to_string(full.code));
    FUZZ_CHECK(fake::M.files.find(Output) == fake::M.files.end(), "a DAT image after a failed console");

    CheckPatch(bytes, Patch(bytes));
    return 0;
}
