// Fuzz target: the command line, with arbitrary bytes as the DOS command tail.
//
// A run may only show the usage screen or run the conversion that the rules of
// the command line give: a model of those rules says which, with which names.
// Then the run is checked: the usage screen exactly, with one key wait and exit
// 255; or the announcement with the model's names, then the conversion, which
// ends with 0 or, for a missing input, with its fatal message and 255. What a
// conversion writes depends on its type and input (and MoreMode) alone: the first result seen
// for each is kept, and every later one must be the same.
// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "check.h"
#include "fake_machine.h"

namespace {

using support::Upper;

struct Command {
    bool accepted = false;
    std::string type, inName, inExt, outName, outExt;
    bool more = false;
};

void Split(const std::string& path, std::string& name, std::string& ext)
{
    std::size_t rest = path.find_last_of("\\:/");
    std::string file = rest == std::string::npos ? path : path.substr(rest + 1);
    std::size_t dot = file.find('.');
    name = file.substr(0, dot).substr(0, 8);
    ext = dot == std::string::npos ? "" : file.substr(dot).substr(0, 4);
}

// The rules of the command line, from the words as DOS splits a command tail.
Command Model(const std::string& tail)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : tail + ' ') {
        if (static_cast<unsigned char>(c) <= 32) {
            if (!word.empty())
                words.push_back(word.substr(0, 255));
            word.clear();
        } else {
            word += c;
        }
    }
    Command c;
    std::string in = words.size() > 0 ? Upper(words[0]) : "";
    std::string out = words.size() > 1 ? Upper(words[1]) : "";
    if (in == "MEM" || in == "MEMORY")
        in = "MEMORY.MEM";
    if (out == "MEM" || out == "MEMORY")
        out = "MEMORY.MEM";
    if (out == "CON" || out == "CONSOLE")
        out = "CONSOLE.CON";
    if (out == "CONSOLE.CON" ? words.size() != 2 && words.size() != 3 : words.size() != 2)
        return c;
    c.more = words.size() == 3;
    if (in.size() < 5 || in.size() > 12 || out.size() < 5 || out.size() > 12)
        return c;
    Split(in, c.inName, c.inExt);
    Split(out, c.outName, c.outExt);
    // Which pair of extensions names which conversion is the program's own
    // table (its unit test checks every row); the rules above are the model's.
    for (const Conversion& r : Conversions)
        if (c.inExt == r.inputExt && c.outExt == r.outputExt) {
            c.type = r.type;
            c.accepted = true;
            return c;
        }
    return c;
}

std::string Right(const std::string& s, std::size_t width) { return std::string(width > s.size() ? width - s.size() : 0, ' ') + s; }

void SetUpMachine()
{
    fake::Reset();
    std::string dat(1024, '\0');
    dat[0x60 * 4] = 0x12;
    dat[0x60 * 4 + 3] = 0x34;
    fake::M.files["VECTABLE.DAT"].bytes = dat;
    fake::M.files["X.DAT"].bytes = std::string(1024, '\0');
    fake::M.files[".DAT"].bytes = std::string(1024, '\x11');
    fake::M.files["INPUT.IVT"].bytes = "[Patches2VectorTable]\r\n:here\r\nInt61=1234:5678\r\n";
    fake::SetMemoryVector(0x08, 0xF000, 0xFEA5);
    fake::PokeByte(0xF000, 0xFEA5, 0xCF);
}

struct Seen {
    std::string rest;  // the console after the announcement
    int code;
    std::string output;  // the file written, if any
};

std::string UsageScreen;
std::map<std::string, Seen> Results;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1024)
        return 0;
    if (UsageScreen.empty()) {
        SetUpMachine();
        fake::Outcome o = fake::RunProgram({});
        UsageScreen = o.console;
        FUZZ_CHECK(o.code == 255 && UsageScreen.ends_with("\r\nPress a key to continue...\r\n"), Shown(UsageScreen));
    }
    std::string tail(reinterpret_cast<const char*>(data), size);
    Command want = Model(tail);

    SetUpMachine();
    std::map<std::string, fake::File> before = fake::M.files;
    fake::Outcome o = fake::RunProgram({tail});
    std::string what = "command tail " + Shown(tail);

    if (!want.accepted) {
        FUZZ_CHECK(o.console == UsageScreen, what + ": " + Shown(o.console));
        FUZZ_CHECK(o.code == 255 && fake::M.keyWaits == 1, what);
        FUZZ_CHECK(fake::M.files.size() == before.size(), what + ": a file was made");
        return 0;
    }

    FUZZ_CHECK(ConversionType.View() == want.type, what + ": ran " + std::string(ConversionType.View()));
    bool toConsole = want.outExt == ".CON";
    std::string announcement;
    if (!toConsole)
        announcement = UsageScreen.substr(0, UsageScreen.find("Usage:")) + "INPUT  filename: " +
                       Right(want.inName, 8) + want.inExt + "\r\nOUTPUT filename: " + Right(want.outName, 8) +
                       want.outExt + "\r\nConversion Type: " + want.type + "\r\n";
    FUZZ_CHECK(o.console.starts_with(announcement), what + ": " + Shown(o.console));
    std::string rest = o.console.substr(announcement.size());

    std::string input = want.inName + want.inExt;
    bool fromFile = want.inExt != ".MEM";
    bool inputThere = !fromFile || before.count(input) != 0;
    if (inputThere) {
        FUZZ_CHECK(o.code == 0, what + ": exit code " + std::to_string(o.code) + ", " + Shown(rest));
    } else {
        std::string fatal = "\r\nFATAL ERROR: " + input +
                            (want.inExt == ".DAT" ? " NOT found or file is NOT 1024 bytes!" : " could NOT be opened");
        FUZZ_CHECK(o.code == 255 && rest.ends_with(fatal), what + ": " + Shown(rest));
    }
    FUZZ_CHECK(fake::M.keyWaits == (want.more && o.code == 0 ? 256 : 0),
               what + ": " + std::to_string(fake::M.keyWaits) + " key waits");

    // Only the output file may be new or changed.
    std::string output = want.outName + want.outExt;
    bool writesFile = o.code == 0 && !toConsole && want.outExt != ".MEM";
    for (const auto& [name, file] : fake::M.files) {
        auto old = before.find(name);
        bool same = old != before.end() && old->second.bytes == file.bytes;
        FUZZ_CHECK(same || (writesFile && name == output), what + ": " + name + " was written");
    }
    FUZZ_CHECK(!writesFile || fake::M.files.count(output) == 1, what + ": no " + output);

    // A missing input's name is in the fatal message: it is part of the key.
    std::string key = want.type + "|" + (fromFile ? input : "MEM") + "|" + (want.more ? "more" : "");
    Seen now{rest, o.code, writesFile ? fake::M.files[output].bytes : ""};
    auto [seen, first] = Results.emplace(key, now);
    FUZZ_CHECK(first || (seen->second.rest == now.rest && seen->second.code == now.code &&
                         seen->second.output == now.output),
               what + ": differs from an earlier run of " + key);
    return 0;
}
