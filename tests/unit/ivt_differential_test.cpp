// The IVT reader against its reference model (tests/reference_reader.h): many
// generated files, seeded and so the same on every run, each read by both with
// and without injected faults (a read error part-way, a full or broken console,
// a failed close, LineNumber about to wrap); console, exit code, table and
// LineNumber must agree byte for byte.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reference_reader.h"
#include "support.h"

namespace {

using support::Shown;

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';

struct Generator {
    std::mt19937 rng;
    explicit Generator(std::uint32_t seed) : rng(seed) {}

    // Our own reduction, not a distribution: the same numbers with every library.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : rng() % n; }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    char Pick(const std::string& from) { return from[Below(from.size())]; }

    std::string Hex(int digits)
    {
        std::string s;
        for (int i = 0; i < digits; ++i)
            s += Pick(OneIn(4) ? "0123456789abcdef" : "0123456789ABCDEF");
        return s;
    }

    // An interrupt line as the writer makes it, the case of INT and the digits mixed at times.
    std::string WriterLine()
    {
        std::string s = OneIn(3) ? std::string{Pick("Ii"), Pick("Nn"), Pick("Tt")} : "Int";
        return s + Hex(2) + "=" + Hex(4) + ":" + Hex(4);
    }

    // The characters a near miss is made of: those the rules look at, and others.
    char Odd()
    {
        static const std::string odd = std::string("0123456789ABCDEFabcdefGgXxIiNnTt =:;[]!\t\x7F\x80\xFF") +
                                       '\0' + LF + CR + CtrlZ;
        return Pick(odd);
    }

    // A writer line with a few characters changed, inserted, removed or spaced out.
    std::string NearMiss()
    {
        std::string s = WriterLine();
        for (std::size_t k = 1 + Below(3); k > 0; --k) {
            std::size_t at = Below(s.size() + 1);
            switch (Below(5)) {
            case 0:
                if (at < s.size())
                    s[at] = Odd();
                break;
            case 1:
                s.insert(at, 1, Odd());
                break;
            case 2:
                if (at < s.size())
                    s.erase(at, 1);
                break;
            case 3:
                s.insert(at, Below(4) + 1, ' ');
                break;
            default:
                s += std::string(Below(3), Odd());
                break;
            }
        }
        return s;
    }

    std::string Bytes(std::size_t n)
    {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += static_cast<char>(OneIn(3) ? Odd() : static_cast<char>(Below(256)));
        return s;
    }

    std::string Words(std::size_t n)
    {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += Pick("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ;:[]=0123456789\xE4\x81");
        return s;
    }

    std::string Line(int stopOdds)
    {
        std::size_t r = Below(100);
        if (r < 45)
            return WriterLine();
        if (r < 65)
            return NearMiss();
        if (r < 70)
            return ";" + Words(Below(80));
        if (r < 74)
            return ":" + Words(Below(60));
        if (r < 78)
            return "[" + Words(Below(30)) + (OneIn(4) ? "" : "]");
        if (r < 80)
            return std::string(1, Pick("IiXx!PpB ")) + Words(Below(20));
        if (r < 83)
            return "";
        if (r < 86)  // long lines, cut at 255, of every kind
            return std::string(1, Pick(":;[IiX")) + (OneIn(2) ? Words(200 + Below(400)) : std::string(250 + Below(20), 'w'));
        if (r < 88)
            return WriterLine() + Words(1 + Below(8));
        if (r < 90)
            return std::string(Below(4), ' ') + WriterLine();
        if (stopOdds > 0 && Below(static_cast<std::size_t>(stopOdds)) == 0)
            return std::string(1, Pick("SsQq")) + Words(Below(10));
        return Bytes(Below(40));
    }

    std::string LineEnd()
    {
        std::size_t r = Below(100);
        if (r < 80)
            return "\r\n";
        if (r < 88)
            return "\r";
        if (r < 92)
            return "\n";
        if (r < 95)
            return "\r\n\n";
        if (r < 98)
            return "\r\r\n";
        return OneIn(3) ? std::string(1, CtrlZ) : "";
    }

    std::string File(std::size_t lines, int stopOdds)
    {
        std::string f;
        for (std::size_t i = 0; i < lines; ++i)
            f += Line(stopOdds) + LineEnd();
        if (OneIn(4) && !f.empty())
            f.pop_back();  // no line end on the last line, or half of one
        return f;
    }
};

std::string Describe(const reference::Input& in)
{
    std::string s = "file of " + std::to_string(in.file.size()) + " bytes";
    if (in.readLimit >= 0)
        s += ", read error at " + std::to_string(in.readLimit);
    if (in.consoleLimit >= 0)
        s += ", console full at " + std::to_string(in.consoleLimit) + " (error " + std::to_string(in.consoleError) +
             (in.consoleRecovers ? ", recovers)" : ")");
    if (in.failClose)
        s += ", close fails";
    if (in.lineNumber != 0)
        s += ", LineNumber from " + std::to_string(in.lineNumber);
    if (in.file.size() <= 2000)
        s += ": " + Shown(in.file);
    return s;
}

// Runs the input through the reader and the model; true when they agree.
bool Agree(const reference::Input& in, reference::Result* modelResult = nullptr)
{
    reference::Result got = reference::RunReader(in);
    reference::Result want = reference::ReadIvtFile(in);
    if (modelResult)
        *modelResult = want;

    bool same = got.code == want.code && got.console == want.console && got.table == want.table &&
                got.lineNumber == want.lineNumber;
    if (!same) {
        ADD_FAILURE() << Describe(in) << "\n  exit code " << got.code << ", model " << want.code << "\n  console "
                      << Shown(got.console) << "\n  model   " << Shown(want.console) << "\n  table "
                      << (got.table == want.table ? "same" : "differs") << ", LineNumber " << got.lineNumber
                      << ", model " << want.lineNumber;
    }
    return same;
}

// The file as it is, then with each kind of fault at a place drawn from g.
bool AgreeWithFaults(Generator& g, const std::string& file)
{
    reference::Input plain;
    plain.file = file;
    reference::Result result;
    if (!Agree(plain, &result))
        return false;
    std::size_t consoleSize = result.console.size();

    reference::Input in = plain;
    in.readLimit = static_cast<long>(g.Below(file.size() + 2));
    in.readError = g.OneIn(4) ? 5 : 30;
    if (!Agree(in))
        return false;

    static const std::uint16_t errors[] = {0, 5, 29, 101, 300};
    in = plain;
    in.consoleLimit = static_cast<long>(g.Below(consoleSize + 1));
    in.consoleError = errors[g.Below(5)];
    in.consoleRecovers = g.OneIn(2);
    if (!Agree(in))
        return false;

    // Two faults at once, a failed close, and line numbers past 2^31 - 1.
    in.readLimit = static_cast<long>(g.Below(file.size() + 2));
    in.failClose = g.OneIn(2);
    in.lineNumber = g.OneIn(2) ? 0x7FFFFFFF - static_cast<std::int32_t>(g.Below(8)) : -static_cast<std::int32_t>(g.Below(3));
    return Agree(in);
}

}  // namespace

TEST(IvtDifferential, ModelHexToLong)
{
    // The model's own check, on a few cases of each of its rules.
    EXPECT_EQ(reference::HexToLong(""), 0);
    EXPECT_EQ(reference::HexToLong("fF"), 255);
    EXPECT_EQ(reference::HexToLong("FFFFFFFF"), -1);
    EXPECT_EQ(reference::HexToLong("123456789"), 0x23456789);
    EXPECT_EQ(reference::HexToLong("X23456789"), 0);
    EXPECT_EQ(reference::HexToLong("1 "), 0);
}

TEST(IvtDifferential, SmallFiles)
{
    Generator g(1);
    int failures = 0;
    for (int i = 0; i < 4000 && failures < 3; ++i)
        failures += !AgreeWithFaults(g, g.File(g.Below(12), 8));
}

TEST(IvtDifferential, FilesOfManyBlocks)
{
    // Tens of kilobytes: lines, long lines and line ends fall on every place of
    // the blocks in which the file is read.
    Generator g(2);
    int failures = 0;
    for (int i = 0; i < 150 && failures < 3; ++i)
        failures += !AgreeWithFaults(g, g.File(500 + g.Below(3000), 2000));
}

TEST(IvtDifferential, WriterLinesAtEveryAlignment)
{
    // Runs of well-formed lines, the usual file, shifted by every amount
    // against the block boundaries, with one odd line now and then; the faults
    // fall near a boundary.
    Generator g(3);
    int failures = 0;
    for (std::size_t shift = 0; shift < 48 && failures < 3; ++shift) {
        std::string file = shift == 0 ? "" : ";" + std::string(shift - 1, 'p') + "\r\n";
        while (file.size() < 20000)
            file += (g.OneIn(40) ? g.Line(0) : g.WriterLine()) + (g.OneIn(40) ? g.LineEnd() : "\r\n");
        reference::Input in;
        in.file = file;
        failures += !Agree(in);
        for (long block : {512L, 4096L, 8192L, 16384L}) {
            in.readLimit = block - 20 + static_cast<long>(g.Below(40));
            failures += !Agree(in);
        }
    }
}

TEST(IvtDifferential, EveryCharacterInEveryPlaceOfAnInterruptLine)
{
    // Each of the 15 characters of a well-formed line replaced by each of the
    // 256 codes, and one code inserted or removed there: the lines just
    // inside and just outside the usual form.
    const std::string line = "iNt5a=0bCd:Ef19";
    int failures = 0;
    for (std::size_t at = 0; at <= line.size() && failures < 3; ++at) {
        std::string replaced, inserted;
        for (int code = 0; code < 256; ++code) {
            char c = static_cast<char>(code);
            if (at < line.size())
                replaced += line.substr(0, at) + c + line.substr(at + 1) + "\r\n";
            inserted += line.substr(0, at) + c + line.substr(at) + "\r\n";
        }
        std::string removed = at < line.size() ? line.substr(0, at) + line.substr(at + 1) + "\r\n" : "";
        for (const std::string& file : {replaced, inserted, removed}) {
            reference::Input in;
            in.file = file;
            failures += !Agree(in);
        }
    }
}

TEST(IvtDifferential, MissingFile)
{
    reference::Input in;
    in.present = false;
    Agree(in);
    in.consoleLimit = 1;
    Agree(in);
}
