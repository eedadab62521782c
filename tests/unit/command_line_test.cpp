// The command line: path split, selection of the conversion and the usage screen.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/program.h"
#include "formats/listing.h"
#include "fake_machine.h"

// Checks how a command line becomes a run: how a path is cut, which conversion the words choose,
// and which screens and exit codes follow. SplitPath is called directly, while the other tests run
// the whole program on the in-memory machine. That machine and the program's globals are shared,
// so each run starts with fake::Reset and is checked before the next.
TEST(CommandLine, SplitPath)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    };
    // The directory runs through the last colon, backslash or slash, so the dot in DIR.X starts no
    // extension. The name ends at the first dot after it and keeps 8 characters at most; the
    // extension keeps 4 with its dot, so X.DAT.TXT gives X and .DAT.
    const Case cases[] = {
        {"A:X.DAT", "A:", "X", ".DAT"},
        {"X.DATA", "", "X", ".DAT"},
        {"X.DAT.TXT", "", "X", ".DAT"},
        {"MEMORY.MEM", "", "MEMORY", ".MEM"},
        {".DATA", "", "", ".DAT"},
        {"ABCDEFGHI.DAT", "", "ABCDEFGH", ".DAT"},  // cut, never carried over
        {"NODOT", "", "NODOT", ""},
        {"C:\\DOS\\Y.IVT", "C:\\DOS\\", "Y", ".IVT"},
        {"A:B\\C:D.CSV", "A:B\\C:", "D", ".CSV"},
        {"/ETC/X.DAT", "/ETC/", "X", ".DAT"},  // a host path stays in the current directory
        {"A/B.DAT", "A/", "B", ".DAT"},
        {"..\\..\\Z.REG", "..\\..\\", "Z", ".REG"},
        {"DIR.X\\F", "DIR.X\\", "F", ""},
    };
    for (const Case& c : cases) {
        PathParts p = SplitPath(c.path);
        EXPECT_EQ(p.directory.View(), c.directory) << c.path;
        EXPECT_EQ(p.name.View(), c.name) << c.path;
        EXPECT_EQ(p.extension.View(), c.extension) << c.path;
    }
    // An overlong directory is cut too: 67 of the 100 backslashes are kept.
    EXPECT_EQ(SplitPath(std::string(100, '\\') + "X.DAT").directory.Size(), 67u);
}

namespace {

// What a command line leads to: "USAGE", or the conversion type it runs.
std::string Outcome(const std::vector<std::string>& args, bool* more = nullptr)
{
    // Only two inputs are put on the machine, each 256 null vectors of 4 bytes. Rows naming
    // another input, such as in.ivt, still match, because the type chosen is compared and not the
    // success of the reading.
    fake::Reset();
    fake::M.files["VECTABLE.DAT"].bytes = std::string(1024, '\0');
    fake::M.files["X.DAT"].bytes = std::string(1024, '\0');
    fake::Outcome o = fake::RunProgram(args);
    if (more != nullptr)
        *more = MoreMode;
    // The checks in here must be EXPECT and not ASSERT: a fatal assertion returns without a value,
    // which a function returning a string cannot do.
    if (o.console.find("Press a key to continue...") != std::string::npos) {
        EXPECT_EQ(o.code, 255);
        EXPECT_EQ(ConversionType.View(), "UNKNOWN");
        return "USAGE";
    }
    return std::string(ConversionType.View());
}

}  // namespace

TEST(CommandLine, SelectsConversionOrShowsUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char* outcome;
    };
    // The rows stand on both sides of each border. X.DATA runs because its extension is cut to
    // .DAT, but X.DA is refused; a name of 8 letters runs, but one of 9 is refused although
    // SplitPath would cut it to 8. MEM is an output for IVT input, not for DAT or MEM. A third
    // word is taken after con but not after x.con.
    const Case cases[] = {
        {{"mem", "con"}, "MEM2CON"},
        {{"Mem", "Console"}, "MEM2CON"},
        {{"memory", "console.con"}, "MEM2CON"},
        {{"MEMORY.MEM", "CON"}, "MEM2CON"},
        {{"mem", "x.con"}, "MEM2CON"},
        {{"x.mem", "out.txt"}, "MEM2TXT"},
        {{"vectable.dat", "con"}, "DAT2CON"},
        {{"vectable.dat", "v.ivt"}, "DAT2IVT"},
        {{"vectable.dat", "v.txt"}, "DAT2TXT"},
        {{"vectable.dat", "v.csv"}, "DAT2CSV"},
        {{"vectable.dat", "v.reg"}, "DAT2REG"},
        {{"in.ivt", "v.dat"}, "IVT2DAT"},
        {{"in.ivt", "mem"}, "IVT2MEM"},
        {{"mem", "current.dat"}, "MEM2DAT"},
        {{"mem", "current.ivt"}, "MEM2IVT"},
        {{"mem", "current.csv"}, "MEM2CSV"},
        {{"mem", "current.reg"}, "MEM2REG"},
        {{"A:X.DAT", "con"}, "DAT2CON"},
        {{"X.DATA", "con"}, "DAT2CON"},
        {{"X.DAT.TXT", "con"}, "DAT2CON"},
        {{"ABCDEFGH.DAT", "con"}, "DAT2CON"},
        {{".DATA", "con"}, "DAT2CON"},
        {{"vectable.dat", "mem"}, "USAGE"},
        {{"mem", "mem"}, "USAGE"},
        {{"con", "x.dat"}, "USAGE"},          // too short
        {{"CONSOLE.CON", "x.dat"}, "USAGE"},  // no console input
        {{"input.ivt", "con"}, "USAGE"},
        {{}, "USAGE"},  // an empty tail (whose empty views once reached memmove as null pointers)
        {{"mem"}, "USAGE"},
        {{"mem", "con", "more", "x"}, "USAGE"},
        {{"mem", "x.dat", "more"}, "USAGE"},
        {{"mem", "x.con", "more"}, "USAGE"},
        {{"X.DA", "con"}, "USAGE"},
        {{"ABCDEFGHI.DAT", "con"}, "USAGE"},
        {{"x.txt", "y.dat"}, "USAGE"},
        {{"x.dat", "y.xyz"}, "USAGE"},
        {{"x.dat", "y.dat"}, "USAGE"},
        {{"mem", "nodot"}, "USAGE"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + ' ';
        EXPECT_EQ(Outcome(c.args), c.outcome) << joined;
    }
}

// The text of the third word does not matter: x turns the mode on just as more does.
TEST(CommandLine, ThirdWordSwitchesLineByLine)
{
    bool more = false;
    EXPECT_EQ(Outcome({"mem", "con", "more"}, &more), "MEM2CON");
    EXPECT_TRUE(more);
    EXPECT_EQ(Outcome({"mem", "CONSOLE", "x"}, &more), "MEM2CON");
    EXPECT_TRUE(more);
    // The run before left the mode on, so this shows that two words switch it off again.
    EXPECT_EQ(Outcome({"mem", "con"}, &more), "MEM2CON");
    EXPECT_FALSE(more);
    // Arguments are split at any character from 0 to 32, not only at spaces.
    EXPECT_EQ(Outcome({"mem\tcon\x01more"}, &more), "MEM2CON");
    // The one argument became three words, split at the tab and at 01h.
    EXPECT_TRUE(more);
}

TEST(CommandLine, AnnouncementAndUsageScreen)
{
    fake::Reset();
    fake::Outcome o = fake::RunProgram({"mem", "current.dat"});
    EXPECT_EQ(o.code, 0);
    const std::string banner =
        "\r\n"
        "VEXTOOL v1.01 - utility for processing/converting Interrupt Vector Table files\r\n"
        "                Release of 22 December 2026 - free software, no warranty\r\n"
        "\r\n";
    // The word mem is shown as MEMORY.MEM. Names stand flush right in 13 columns: 3 spaces and 10
    // characters here, 2 and 11 for CURRENT.DAT.
    EXPECT_EQ(o.console, banner +
                             "INPUT  filename:   MEMORY.MEM\r\n"
                             "OUTPUT filename:  CURRENT.DAT\r\n"
                             "Conversion Type: MEM2DAT\r\n");

    fake::Reset();
    o = fake::RunProgram({".DATA", "x.ivt"});
    EXPECT_NE(o.console.find("INPUT  filename:         .DAT\r\n"), std::string::npos) << o.console;

    fake::Reset();
    o = fake::RunProgram({});
    EXPECT_EQ(o.code, 255);
    EXPECT_EQ(fake::M.keyWaits, 1);
    // Kept without the line end that follows the key, because its size is also the console
    // position at which the key wait must start.
    std::string usage = banner +
                        "Usage:\r\n"
                        "       VEXTOOL vectable.dat vectable.ivt   =   Convert .dat to .IVT file\r\n"
                        "       VEXTOOL vectable.dat vectable.txt   =   Convert .dat to .TXT file\r\n"
                        "       VEXTOOL vectable.dat vectable.csv   =   Convert .dat to .CSV file\r\n"
                        "       VEXTOOL vectable.dat vectable.reg   =   Convert .dat to .REG file\r\n"
                        "       VEXTOOL vectable.dat con            =   Display .dat on console\r\n"
                        "       VEXTOOL vectable.dat con more       =   as above but Line by Line\r\n"
                        "\r\n"
                        "       VEXTOOL input.ivt vectable.dat      =   Create .DAT from .IVT file\r\n"
                        "\r\n"
                        "       VEXTOOL mem con                  =   Output current IVT to CONsole\r\n"
                        "       VEXTOOL mem con more             =   as above but Line by Line\r\n"
                        "       VEXTOOL mem current.dat          =   Create .DAT from current IVT\r\n"
                        "       VEXTOOL mem current.ivt          =   Create .IVT from current IVT\r\n"
                        "       VEXTOOL mem current.txt          =   Create .TXT from current IVT\r\n"
                        "       VEXTOOL mem current.csv          =   Create .CSV from current IVT\r\n"
                        "       VEXTOOL mem current.reg          =   Create .REG from current IVT\r\n"
                        "\r\n"
                        "Press a key to continue...";
    EXPECT_EQ(o.console, usage + "\r\n");
    // The prompt is complete when the key wait starts.
    ASSERT_EQ(fake::M.keyWaitsAtConsoleSize.size(), 1u);
    EXPECT_EQ(fake::M.keyWaitsAtConsoleSize[0], static_cast<int>(usage.size()));
    // The "=" of the two groups stands in columns 44 and 41.
    EXPECT_EQ(usage.find("vectable.ivt   =") + 15 - usage.rfind('\n', usage.find("vectable.ivt")), 44u);
}

TEST(CommandLine, FailedConsoleWriteEndsWithRuntimeError)
{
    struct Case {
        std::vector<std::string> args;
        long limit;  // bytes the console takes before it fails
    };
    // The limits fall on the first byte, inside the 158-byte banner, inside the usage text, and at
    // 222. There the banner and two file name lines of 31 bytes make 158 + 62 = 220, so the
    // failure falls in the Conversion Type line.
    for (Case c : {Case{{"mem", "x.dat"}, 0}, Case{{"mem", "x.dat"}, 100}, Case{{}, 300},
                   Case{{"missing.dat", "x.ivt"}, 222}}) {
        fake::Reset();
        fake::M.consoleLimit = c.limit;
        fake::M.consoleError = 101;
        fake::Outcome o = fake::RunProgram(c.args);
        // The missing input file does not change the code, since the announcement fails before the
        // file matters.
        EXPECT_EQ(o.code, 101) << c.limit;
        EXPECT_TRUE(o.console.ends_with("Runtime error 101 at 1234:5678.\r\n")) << o.console;
        EXPECT_EQ(fake::M.files.count("X.DAT"), 0u) << "the run ended before the conversion";
    }
}
