// The IVT file reader: what each line does, how the file is cut into lines,
// stop and quit, and what every failure leads to.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "formats/ivt_reader.h"
#include "support.h"
#include "table/vector_table.h"

namespace {

using support::Shown;

struct Entry {
    int number;
    std::uint16_t segment;
    std::uint16_t offset;
};

// The table bytes with these entries set and all others null.
std::string TableWith(const std::vector<Entry>& entries)
{
    VectorEntry table[VectorCount] = {};
    for (const Entry& e : entries)
        table[e.number] = {e.offset, e.segment};
    return std::string(reinterpret_cast<const char*>(table), sizeof table);
}

// Each text followed by CR LF, as the console shows it.
std::string ConsoleText(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

std::string TooLong(int line)
{
    return "** ERROR! Line " + std::to_string(line) + " is greater than 15 characters (ignoring line completely)";
}

std::string BadData(int line, const std::string& compact)
{
    return "** ERROR! Line " + std::to_string(line) + " has been ignored due to bad data: " + compact;
}

std::string Fatal(const std::string& message) { return "\r\nFATAL ERROR: " + message; }

// Reads the bytes as the file IN.IVT on a fresh machine; prepare may set up
// failures first. Code -1: the reader returned.
fake::Outcome Read(const std::string& file, const std::function<void()>& prepare = {})
{
    fake::Reset();
    fake::M.files["IN.IVT"].bytes = file;
    if (prepare)
        prepare();
    return fake::Run([] { ReadIvtFile("IN.IVT"); });
}

struct Case {
    std::string file;
    std::string console;
    std::vector<Entry> entries;
};

void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        fake::Outcome o = Read(c.file);
        SCOPED_TRACE(Shown(c.file));
        EXPECT_EQ(o.code, -1);
        EXPECT_EQ(Shown(o.console), Shown(c.console));
        EXPECT_EQ(fake::TableBytes(), TableWith(c.entries));
    }
}

}  // namespace

TEST(IvtReader, InterruptLines)
{
    Check({
        {"Int05=FFFF:0000", "", {{5, 0xFFFF, 0}}},
        {"int05=ffff:0000", "", {{5, 0xFFFF, 0}}},
        {"iNT0a=abCD:Ef01", "", {{0x0A, 0xABCD, 0xEF01}}},
        {"Int 05 = FFFF : 0000", "", {{5, 0xFFFF, 0}}},
        {"I n t 0 5 = F F F F : 1 2 3 4      ", "", {{5, 0xFFFF, 0x1234}}},  // 15 without spaces
        {" Int05=FFFF:0000", "", {}},                                           // does not begin with I
        {"\tInt05=FFFF:0000", "", {}},
        // Field lengths.
        {"Int5=FFFF:0000", ConsoleText({BadData(1, "Int5=FFFF:0000")}), {}},
        {"Int005=FFF:0000", ConsoleText({BadData(1, "Int005=FFF:0000")}), {}},
        {"Int05=FFF:0000", ConsoleText({BadData(1, "Int05=FFF:0000")}), {}},
        {"Int05=FFFFF:000", ConsoleText({BadData(1, "Int05=FFFFF:000")}), {}},
        {"Int05=FFFF:00", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:12", "", {{5, 0xFFFF, 0x0012}}},  // not 1200h
        {"Int05=FFFF:1", "", {{5, 0xFFFF, 0x0001}}},
        {"Int05=FFFF:", "", {{5, 0xFFFF, 0}}},
        // "=" and ":": the first of each must stand in its place.
        {"Int05=FFFF", ConsoleText({BadData(1, "Int05=FFFF")}), {}},
        {"Int05FFFF:0000", ConsoleText({BadData(1, "Int05FFFF:0000")}), {}},
        {"Int05:FFFF=000", ConsoleText({BadData(1, "Int05:FFFF=000")}), {}},
        {"Int0:=FFFF:000", ConsoleText({BadData(1, "Int0:=FFFF:000")}), {}},
        {"Int=05FFFF:000", ConsoleText({BadData(1, "Int=05FFFF:000")}), {}},
        {"Int05=FFFF:0:00", "", {{5, 0xFFFF, 0}}},  // a later ":" is part of the offset
        {"Int05=FF:F:000", ConsoleText({BadData(1, "Int05=FF:F:000")}), {}},
        {"Interrupt5", ConsoleText({BadData(1, "Interrupt5")}), {}},
        {"INT", ConsoleText({BadData(1, "INT")}), {}},
        {"in t", ConsoleText({BadData(1, "int")}), {}},  // quoted as it stands, without spaces
        // Fields that are not hexadecimal count as 0, without a message.
        {"IntG5=1234:5678", "", {{0, 0x1234, 0x5678}}},
        {"Int-1=1234:5678", "", {{0, 0x1234, 0x5678}}},
        {"Int05=FFGF:1234", "", {{5, 0, 0x1234}}},
        {"Int05=FFFF:12x4", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:\t12", "", {{5, 0xFFFF, 0}}},  // a tab is not removed
        {"Int05=1111:2222\r\nInt05=F=FF:0000", "", {{5, 0, 0}}},
        // Lines that begin with I but not with INT, up to 15 characters.
        {"I", "", {}},
        {"Ixyz=1234:5678", "", {}},
        {"In05=FFFF:0000", "", {}},
        // Compact lines over 15 characters: two messages from INT on, else one.
        {"Int05=FFFF:12345", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:12345")}), {}},
        {"Int05=FFFF:0000;note", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000;note")}), {}},
        {"Int 05 = FFFF : 0000 ;note", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000;note")}), {}},
        {"Ignore this long line", ConsoleText({TooLong(1)}), {}},
        {"Int05=F\tFFF:000", ConsoleText({BadData(1, "Int05=F\tFFF:000")}), {}},
        // A later line for the same interrupt wins.
        {"Int05=1111:2222\r\nInt05=3333:4444\r\n", "", {{5, 0x3333, 0x4444}}},
        {"IntFF=FFFF:FFFF\r\nInt00=0001:0002", "", {{0xFF, 0xFFFF, 0xFFFF}, {0, 1, 2}}},
    });
}

TEST(IvtReader, LinesWithTheirLineEnds)
{
    // Interrupt lines as a file holds them, each with its CR LF: the form the
    // writer makes is taken a whole line at a time, every other one as above;
    // the results and the line numbers must be the same either way.
    Check({
        {"Int05=FFFF:0000\r\n", "", {{5, 0xFFFF, 0}}},
        {"iNT0a=abCD:Ef01\r\n", "", {{0x0A, 0xABCD, 0xEF01}}},
        {"IntFF=FFFF:FFFF\r\nInt00=0001:0002\r\nInt05=1111:2222\r\nInt05=3333:4444\r\n", "",
         {{0xFF, 0xFFFF, 0xFFFF}, {0, 1, 2}, {5, 0x3333, 0x4444}}},
        // Not hexadecimal somewhere: 0 for that field, as in any other line.
        {"IntG5=1234:5678\r\n", "", {{0, 0x1234, 0x5678}}},
        {"Int05=FFGF:1234\r\n", "", {{5, 0, 0x1234}}},
        {"Int05=FFFF:12x4\r\n", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:\t123\r\n", "", {{5, 0xFFFF, 0}}},
        // The line numbers go on across lines taken whole.
        {"Int05=FFFF:0000\r\nInt06=1111:2222\r\nInt7\r\n", ConsoleText({BadData(3, "Int7")}),
         {{5, 0xFFFF, 0}, {6, 0x1111, 0x2222}}},
        {"Int05=FFFF:0000\r\n;\r\nInt06=1111:2222\r\nIntX\r\n", ConsoleText({BadData(4, "IntX")}),
         {{5, 0xFFFF, 0}, {6, 0x1111, 0x2222}}},
        // Other places of "=" and ":", spaces, other line ends.
        {"Int05:FFFF=0000\r\n", ConsoleText({BadData(1, "Int05:FFFF=0000")}), {}},
        {"Int 5=FFFF:0000\r\n", ConsoleText({BadData(1, "Int5=FFFF:0000")}), {}},
        {"Int05=FFFF:000 \r\n", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:0000\rInt06=1111:2222\r\n", "", {{5, 0xFFFF, 0}, {6, 0x1111, 0x2222}}},
        {"Int05=FFFF:0000\r\rInt7\r\n", ConsoleText({BadData(3, "Int7")}), {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:0000\n\r\n", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000\n")}), {}},
        {"Int05=FFFF:00000\r\n", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:00000")}), {}},
        // A Ctrl-Z ends the file, also inside a line or right after one.
        {"Int05=FFFF:0000\r\n\x1AInt06=1111:2222\r\n", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:00\x1A" "00\r\n", "", {{5, 0xFFFF, 0}}},
    });
}

TEST(IvtReader, OtherLineKinds)
{
    Check({
        {"", "", {}},
        {"; Int05=FFFF:0000\r\n;\r\n", "", {}},
        {": ready", ConsoleText({":COMMENT: ready"}), {}},
        {":", ConsoleText({":COMMENT:"}), {}},
        {":Mixed Case kept", ConsoleText({":COMMENT:Mixed Case kept"}), {}},
        {"[Patches", ConsoleText({"INI SECTION: [PATCHES"}), {}},
        {"[ivt_Setup] x", ConsoleText({"INI SECTION: [IVT_SETUP] X"}), {}},
        {"[a{z}`@\x81\xE4]", ConsoleText({"INI SECTION: [A{Z}`@\x81\xE4]"}), {}},
        {"[", ConsoleText({"INI SECTION: ["}), {}},
        // No meaning: nothing happens.
        {"!Int05=FFFF:0000", "", {}},
        {"X", "", {}},
        {"xInt05=FFFF:0000", "", {}},
        {"\r\n\r\n\r\n", "", {}},
        {"  Int05=FFFF:0000", "", {}},
        {"\x1A", "", {}},
        {"PC_Make=\r\nBIOS_Make=\r\n", "", {}},
        // LineNumber counts every line, of whatever kind.
        {";\r\n\r\n:x\r\n[s]\r\nX\r\nInt5\r\n",
         ConsoleText({":COMMENT:x", "INI SECTION: [S]", BadData(6, "Int5")}), {}},
    });
}

TEST(IvtReader, WhereLinesEnd)
{
    Check({
        // The last line needs no line end.
        {"Int05=FFFF:0000\r\nInt06=1234:5678", "", {{5, 0xFFFF, 0}, {6, 0x1234, 0x5678}}},
        {"Int05=FFFF:0000\rInt06=1234:5678\r", "", {{5, 0xFFFF, 0}, {6, 0x1234, 0x5678}}},
        // LF alone is an ordinary character: an LF-only file is one line.
        {"Int05=FFFF:0000\n", ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000\n")}), {}},
        {":a\n:b\n", ConsoleText({":COMMENT:a\n:b\n"}), {}},
        {"; comment\nInt05=FFFF:0000\n", "", {}},
        // CR LF LF: the second LF begins the next line, which is then ignored.
        {"Int05=FFFF:0000\r\n\nInt06=1234:5678\r\nInt7\r\n", ConsoleText({BadData(3, "Int7")}), {{5, 0xFFFF, 0}}},
        // Only one LF after a CR is skipped; CR CR is an empty line between.
        {"Int05=FFFF:0000\r\r\nInt7", ConsoleText({BadData(3, "Int7")}), {{5, 0xFFFF, 0}}},
        {"\n\r\nInt7", ConsoleText({BadData(2, "Int7")}), {}},
        // Ctrl-Z ends the file where it stands, also in the middle of a line.
        {"Int05=FFFF:0000\x1AInt06=1234:5678\r\n", "", {{5, 0xFFFF, 0}}},
        {"Int05=FF\x1A" "FF:0000\r\n", ConsoleText({BadData(1, "Int05=FF")}), {}},
        {"Int05=FFFF:0000\r\x1A\nInt06=1234:5678", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:0000\r\n\x1A", "", {{5, 0xFFFF, 0}}},
        {"\x1A\r\nInt05=FFFF:0000", "", {}},
        {"[a]\r\n\x1A[b]", ConsoleText({"INI SECTION: [A]"}), {}},
    });
}

TEST(IvtReader, LinesAreCutAt255Characters)
{
    const std::string comment = ":" + std::string(254, 'c');
    Check({
        // A message shows the whole line after its own words, nothing cut.
        {comment, ConsoleText({":COMMENT" + comment}), {}},
        {comment + "\r\n", ConsoleText({":COMMENT" + comment}), {}},
        {"[" + std::string(254, 's'), ConsoleText({"INI SECTION: [" + std::string(254, 'S')}), {}},
        // The 256th character and all after it up to the line end are skipped,
        // and the whole counts as one line.
        {comment + "DROPPED\r\nInt7", ConsoleText({":COMMENT" + comment, BadData(2, "Int7")}), {}},
        {comment + std::string(5000, 'd') + "\r\nInt7", ConsoleText({":COMMENT" + comment, BadData(2, "Int7")}), {}},
        {comment + std::string(300, 'd') + "\x1A\r\nInt7", ConsoleText({":COMMENT" + comment}), {}},
        {"Int05=FFFF:0000" + std::string(240, 'x') + "\r\n",
         ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000" + std::string(240, 'x'))}), {}},
        {"Int05=FFFF:0000" + std::string(241, 'x') + "\r\n",
         ConsoleText({TooLong(1), BadData(1, "Int05=FFFF:0000" + std::string(240, 'x'))}), {}},
        // Spaces are removed after the cut: what lies past 255 is never seen.
        {"Int05=FFFF:0000" + std::string(240, ' ') + "9", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:000" + std::string(241, ' ') + "9", "", {{5, 0xFFFF, 0}}},
        {"Int05=FFFF:000" + std::string(240, ' ') + "9", "", {{5, 0xFFFF, 9}}},
    });
    EXPECT_EQ(comment.size(), 255u);
}

TEST(IvtReader, LineEndsAtEveryPlaceOfTheReadBlocks)
{
    // A CR LF, a Ctrl-Z and the 255th character at every position around the
    // sizes in which a file is read, so that the line rules hold across a
    // refill of the buffer too.
    std::vector<std::size_t> positions;
    for (std::size_t base : {0, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768})
        for (std::size_t d = 0; d < 12; ++d)
            if (base + d >= 6)
                positions.push_back(base + d - 6);
    for (std::size_t at : positions) {
        SCOPED_TRACE(at);
        // The CR at position at, its LF after it.
        std::string pad = at == 0 ? "" : ";" + std::string(at - 1, 'p');
        fake::Outcome o = Read(pad + "\r\nInt05=FFFF:0000\r\nInt7");
        EXPECT_EQ(o.console, ConsoleText({BadData(3, "Int7")}));
        EXPECT_EQ(fake::TableBytes(), TableWith({{5, 0xFFFF, 0}}));

        o = Read(pad + "\x1A" "Int05=FFFF:0000");
        EXPECT_EQ(o.console, "");
        EXPECT_EQ(fake::TableBytes(), TableWith({}));

        // A line of at + 300 characters whose 255 first are kept.
        std::string longLine = ":" + std::string(at + 299, 'q');
        o = Read(pad + "\r\n" + longLine + "\r\n:end");
        EXPECT_EQ(o.console, ConsoleText({":COMMENT" + longLine.substr(0, 255), ":COMMENT:end"}));
    }
}

TEST(IvtReader, StopAndQuit)
{
    // Stop: the message names its line, the reader returns with what it has.
    Check({
        {"Int05=1111:2222\r\nS\r\nInt06=3333:4444\r\n",
         ConsoleText({"** STOP: Stop command encountered EXITing processing at line 2!"}), {{5, 0x1111, 0x2222}}},
        {";\r\n[a]\r\nstop here, Int06=3333:4444\r\nInt06=3333:4444",
         ConsoleText({"INI SECTION: [A]", "** STOP: Stop command encountered EXITing processing at line 3!"}), {}},
        {"s", ConsoleText({"** STOP: Stop command encountered EXITing processing at line 1!"}), {}},
    });

    // Quit: the message, then the run ends with 0 at once.
    for (const char* file : {"Int05=1111:2222\r\n\r\nQ\r\nInt06=3333:4444", "Int05=1111:2222\r\n\r\nquit"}) {
        fake::Outcome o = Read(file);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.console, ConsoleText({"** QUIT: Quit command encountered HALTing processing at line 3!"}));
    }
}

TEST(IvtReader, StopAndQuitInAConversion)
{
    // A stop line: the DAT image holds the table as far as it was read.
    fake::Reset();
    fake::M.files["IN.IVT"].bytes = "Int05=1111:2222\r\nStop\r\nInt06=3333:4444\r\n";
    fake::Outcome o = fake::RunProgram({"in.ivt", "out.dat"});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.console.ends_with("Conversion Type: IVT2DAT\r\n"
                                    "** STOP: Stop command encountered EXITing processing at line 2!\r\n"));
    ASSERT_TRUE(fake::M.files.count("OUT.DAT"));
    EXPECT_EQ(fake::M.files["OUT.DAT"].bytes, TableWith({{5, 0x1111, 0x2222}}));

    // A quit line: no output file, exit code 0; an existing one is not touched.
    for (bool existing : {false, true}) {
        fake::Reset();
        fake::M.files["IN.IVT"].bytes = "Int05=1111:2222\r\nQ\r\n";
        if (existing)
            fake::M.files["OUT.DAT"].bytes = "old";
        o = fake::RunProgram({"in.ivt", "out.dat"});
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.console.ends_with("Conversion Type: IVT2DAT\r\n"
                                        "** QUIT: Quit command encountered HALTing processing at line 2!\r\n"));
        EXPECT_EQ(fake::M.files.count("OUT.DAT"), existing ? 1u : 0u);
        if (existing) {
            EXPECT_EQ(fake::M.files["OUT.DAT"].bytes, "old");
        }
    }
}

TEST(IvtReader, EmptyQuotedPartsInAConversion)
{
    // A section echo and a displayed comment whose quoted part is empty, through
    // the whole program (an empty view once reached memmove with a null pointer).
    fake::Reset();
    fake::M.files["E.IVT"].bytes = "[\r\n:\r\n";
    fake::Outcome o = fake::RunProgram({"e.ivt", "e.dat"});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.console.ends_with("INI SECTION: [\r\n:COMMENT:\r\n")) << o.console;
}

TEST(IvtReader, OpenAndCloseFailures)
{
    fake::Reset();
    fake::Outcome o = fake::Run([] { ReadIvtFile("VECTABLE.IVT"); });
    EXPECT_EQ(o.code, 255);
    EXPECT_EQ(o.console, Fatal("VECTABLE.IVT could NOT be opened"));

    // The close fails after every line has been acted on; a stop or quit line
    // closes the file in the same way, and the fatal error takes the place of
    // the return or of the end with 0.
    struct Case {
        const char* file;
        std::string console;
    };
    const Case cases[] = {
        {":one\r\nInt05=1111:2222\r\n:two", ConsoleText({":COMMENT:one", ":COMMENT:two"})},
        {"", ""},
        {"S", ConsoleText({"** STOP: Stop command encountered EXITing processing at line 1!"})},
        {"Q", ConsoleText({"** QUIT: Quit command encountered HALTing processing at line 1!"})},
    };
    for (const Case& c : cases) {
        o = Read(c.file, [] { fake::M.failClose = true; });
        SCOPED_TRACE(c.file);
        EXPECT_EQ(o.code, 255);
        EXPECT_EQ(o.console, c.console + Fatal("IVTFile could NOT be closed"));
    }
}

TEST(IvtReader, UncheckedConsoleWritesEndTheReading)
{
    // The echo of a displayed comment and the STOP and QUIT messages are not
    // checked (no CheckOutput after them): their failure stays pending,
    // nothing more is read or written, and the close reports it. (The console
    // works again afterwards, so the fatal message shows.)
    struct Case {
        const char* file;
        long limit;  // console bytes taken before the failure
        std::string console;
        std::vector<Entry> entries;
    };
    const std::string stop = "** STOP: Stop command encountered EXITing processing at line 2!";
    const Case cases[] = {
        {":one\r\nInt05=1111:2222\r\n:two", 0, "", {}},
        {":one\r\nInt05=1111:2222\r\n:two", 5, ":COMM", {}},
        {"Int05=1111:2222\r\n:one\r\nInt06=3333:4444\r\n[never]", 0, "", {{5, 0x1111, 0x2222}}},
        {":one\r\n:two\r\nInt05=1111:2222", 14, ":COMMENT:one\r\n", {}},
        {"Int05=1111:2222\r\nStop\r\nInt06=3333:4444", 10, stop.substr(0, 10), {{5, 0x1111, 0x2222}}},
        {"Int05=1111:2222\r\nQuit\r\nInt06=3333:4444", 0, "", {{5, 0x1111, 0x2222}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fake::Outcome o = Read(c.file, [&] {
            fake::M.consoleLimit = c.limit;
            fake::M.consoleRecovers = true;
        });
        EXPECT_EQ(o.code, 255);
        EXPECT_EQ(o.console, c.console + Fatal("IVTFile could NOT be closed"));
        EXPECT_EQ(fake::TableBytes(), TableWith(c.entries));
    }
}

TEST(IvtReader, CheckedConsoleWritesEndTheRunAtOnce)
{
    // The section echo and the two error messages are checked: a failure ends
    // the run with the report line and its error number.
    struct Case {
        const char* file;
        long limit;
        std::uint16_t error;
        std::string console;  // before the report line
    };
    const std::string tooLong = TooLong(2) + "\r\n";
    const Case cases[] = {
        {"Int05=1111:2222\r\n[sec]\r\nInt06=3333:4444", 0, 29, ""},
        {"Int05=1111:2222\r\n[sec]\r\nInt06=3333:4444", 7, 101, "INI SEC"},
        {"Int05=1111:2222\r\nInt5\r\nInt06=3333:4444", 0, 101, ""},
        {"Int05=1111:2222\r\nInt05=FFFF:0000;note\r\nInt06=3333:4444", 0, 101, ""},
        {"Int05=1111:2222\r\nInt05=FFFF:0000;note\r\nInt06=3333:4444", static_cast<long>(tooLong.size()), 29,
         tooLong},
        {"Int05=1111:2222\r\nIgnore this long line\r\nInt06=3333:4444", 3, 101, "** "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fake::Outcome o = Read(c.file, [&] {
            fake::M.consoleLimit = c.limit;
            fake::M.consoleError = c.error;
        });
        EXPECT_EQ(o.code, c.error);
        EXPECT_EQ(o.console, c.console + support::RuntimeError(c.error));
        EXPECT_EQ(fake::TableBytes(), TableWith({{5, 0x1111, 0x2222}}));
    }
}

TEST(IvtReader, ReadErrorEndsTheReading)
{
    // The characters read before the error form the last line. It is acted on
    // without console output of its own; where it would write a tested
    // message the run ends with the read error's number instead.
    struct Case {
        std::string line2;
        long limit;  // bytes of the file that can be read
        int code;
        std::string console;
        std::vector<Entry> entries;
    };
    const std::string first = "Int05=1111:2222\r\n";
    const long at2 = static_cast<long>(first.size());
    const std::string closeFailed = Fatal("IVTFile could NOT be closed");
    const Case cases[] = {
        {"Int06=3333:4444", 0, 255, closeFailed, {}},
        {"Int06=3333:4444", at2 - 1, 255, closeFailed, {{5, 0x1111, 0x2222}}},  // before the LF
        {"Int06=3333:4444", at2, 255, closeFailed, {{5, 0x1111, 0x2222}}},
        {"Int06=3333:4444", at2 + 15, 255, closeFailed, {{5, 0x1111, 0x2222}, {6, 0x3333, 0x4444}}},
        {"Int06=3333:4444", at2 + 13, 255, closeFailed, {{5, 0x1111, 0x2222}, {6, 0x3333, 0x44}}},
        {"Int06=3333:4444", at2 + 8, 30, support::RuntimeError(30), {{5, 0x1111, 0x2222}}},
        {":comment", at2 + 4, 255, closeFailed, {{5, 0x1111, 0x2222}}},
        {"[section]", at2 + 4, 30, support::RuntimeError(30), {{5, 0x1111, 0x2222}}},
        {"Stop", at2 + 2, 255, closeFailed, {{5, 0x1111, 0x2222}}},
        {"Quit", at2 + 1, 255, closeFailed, {{5, 0x1111, 0x2222}}},
        {"Ignore_this_long_line", at2 + 16, 30, support::RuntimeError(30), {{5, 0x1111, 0x2222}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2 + " limit " + std::to_string(c.limit));
        fake::Outcome o = Read(first + c.line2 + "\r\nInt07=7777:7777\r\n", [&] {
            fake::M.readLimit = c.limit;
            fake::M.readError = 30;
        });
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.console, c.console);
        EXPECT_EQ(fake::TableBytes(), TableWith(c.entries));
    }
}
