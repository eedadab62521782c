// The host program end to end: command line, listings, DAT images, the
// simulated PC, terminal keys and the failures a user can cause.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::CrLf;
using e2e::SampleDat;
using e2e::VectorOf;
using e2e::Options;
using e2e::Sandbox;

using support::ListingSize;

TEST(Listing, FileAndConsoleFromDatImage)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("VECTABLE.DAT", SampleDat());

    e2e::Result r = s.Run({"vectable.dat", "listing.txt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("VECTABLE.DAT", " LISTING.TXT", "DAT2TXT"));
    std::string listing = s.Read("LISTING.TXT");
    EXPECT_EQ(listing, SampleListing(false));
    EXPECT_EQ(listing.size(), ListingSize(253 + 1));

    // The console listing is all that is written.
    r = s.Run({"VECTABLE.DAT", "con"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, SampleListing(false));

    // IRET markers come from live memory: CFh at 0000:0000 marks every null vector.
    std::vector<std::uint8_t> m = e2e::SampleMachine();
    m[0] = 0xCF;
    e2e::SetVector(m, 0, 0x02CF, 0x10CF);  // keep byte 0 CFh
    s.SetMachine(m);
    r = s.Run({"vectable.dat", "con"});
    EXPECT_EQ(r.out, SampleListing(true));
    EXPECT_EQ(r.out.size(), ListingSize(1 + 253 * 2));
}

TEST(Listing, LiveTableConversionsAgree)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    EXPECT_EQ(s.Run({"mem", "current.dat"}).code, 0);
    std::string dat = s.Read("CURRENT.DAT");
    ASSERT_EQ(dat.size(), 1024u);
    std::vector<std::uint8_t> m = e2e::SampleMachine();
    EXPECT_EQ(dat, std::string(m.begin(), m.begin() + 1024));

    EXPECT_EQ(s.Run({"mem", "current.txt"}).code, 0);
    e2e::Result con = s.Run({"mem", "con"});
    e2e::Result fromDat = s.Run({"current.dat", "con"});
    EXPECT_EQ(con.code, 0);
    EXPECT_EQ(con.out, s.Read("CURRENT.TXT"));
    EXPECT_EQ(con.out, fromDat.out);
    EXPECT_NE(con.out.find("$21   0116:109E\r\n"), std::string::npos);
}

TEST(Listing, LineByLineWaitsForExactly256Keys)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    int taken = 0;
    bool restored = false;
    e2e::Result r = s.RunOnTerminal({"mem", "con", "more"}, 256, &taken, &restored);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(taken, 256);
    EXPECT_TRUE(restored);
    EXPECT_EQ(r.out.size(), ListingSize(252 + 1));  // 252 null vectors and one IRET in the sample

    // Without the 256th key the program is still waiting after line FFh.
    r = s.RunOnTerminal({"mem", "con", "x"}, 255, &taken);
    EXPECT_EQ(r.code, -2);
    EXPECT_NE(r.out.find("$FF   0000:0000  NULL \r\n"), std::string::npos);

    // Without "more" no key is waited for.
    r = s.RunOnTerminal({"mem", "con"}, 0, &taken);
    EXPECT_EQ(r.code, 0);
}

TEST(Usage, ScreenAndExitCode)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"mem"}, {"mem", "x.con", "more"}, {"x.dat", "mem"}, {"input.ivt", "con"}}) {
        e2e::Result r = s.Run(args);  // no terminal: the key wait returns at once
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(r.out.starts_with(Banner + "Usage:\r\n"));
        EXPECT_TRUE(r.out.ends_with("\r\n\r\nPress a key to continue...\r\n"));
    }
    // On a terminal it waits for one key.
    int taken = 0;
    e2e::Result r = s.RunOnTerminal({}, 1, &taken);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(taken, 1);
}

TEST(DatImage, ReadErrorsAndAcceptedSizes)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    const std::string fatal = "\r\nFATAL ERROR: IN.DAT NOT found or file is NOT 1024 bytes!";
    for (int size : {-1, 0, 1, 1023}) {
        if (size >= 0)
            s.Write("IN.DAT", std::string(static_cast<std::size_t>(size), 'x'));
        e2e::Result r = s.Run({"in.dat", "out.txt"});
        EXPECT_EQ(r.code, 255) << size;
        EXPECT_EQ(r.out, Announcement("      IN.DAT", "     OUT.TXT", "DAT2TXT") + fatal) << size;
        EXPECT_FALSE(s.Exists("OUT.TXT")) << size;
    }
    // A directory of that name is no DAT image either.
    mkdir(s.Path("DIR.DAT").c_str(), 0755);
    EXPECT_EQ(s.Run({"dir.dat", "con"}).code, 255);

    // Longer files are taken, first 1024 bytes only; a read-only file can be read.
    s.Write("IN.DAT", SampleDat() + "trailing bytes");
    chmod(s.Path("IN.DAT").c_str(), 0444);
    EXPECT_EQ(s.Run({"in.dat", "con"}).out, SampleListing(false));
}

TEST(DatImage, WritesExactly1024BytesOverALongerFile)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("OUT.DAT", std::string(5000, 'z'));
    e2e::Result r = s.Run({"mem", "out.dat"});
    EXPECT_EQ(r.code, 0);
    std::string dat = s.Read("OUT.DAT");
    ASSERT_EQ(dat.size(), 1024u);
    // F000:FEA5 at 08h is stored as A5 FE 00 F0.
    EXPECT_EQ(dat.substr(8 * 4, 4), std::string("\xA5\xFE\x00\xF0", 4));
}

TEST(Files, NamesAreFoundWithoutRegardToCase)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("vecTable.dat", SampleDat());
    EXPECT_EQ(s.Run({"VECTABLE.DAT", "con"}).out, SampleListing(false));
    // An existing file of another case is replaced, not joined by a second one.
    s.Write("out.txt", "old");
    EXPECT_EQ(s.Run({"vectable.dat", "OUT.TXT"}).code, 0);
    EXPECT_EQ(s.Read("out.txt"), SampleListing(false));
    EXPECT_FALSE(s.Exists("OUT.TXT"));
    // Without a match, the upper-case name is made.
    EXPECT_EQ(s.Run({"vectable.dat", "new.txt"}).code, 0);
    EXPECT_TRUE(s.Exists("NEW.TXT"));
    // A directory in the path is dropped: the file is made here.
    EXPECT_EQ(s.Run({"vectable.dat", "/tmp/E.TXT"}).code, 0);
    EXPECT_TRUE(s.Exists("E.TXT"));
}

TEST(Files, TargetsThatCannotBeCreated)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("RO.TXT", "keep");
    chmod(s.Path("RO.TXT").c_str(), 0444);
    mkdir(s.Path("D.TXT").c_str(), 0755);
    for (const char* name : {"RO.TXT", "D.TXT"}) {
        e2e::Result r = s.Run({"mem", name});
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(r.out.ends_with(std::string("\r\nFATAL ERROR: Unable to create file ") + name)) << r.out;
    }
    EXPECT_EQ(s.Read("RO.TXT"), "keep");
    // The machine image itself is never replaced by an output file.
    s.Write("PC.DAT", s.Read("pc.img"));
    e2e::Result r = s.Run({"mem", "pc.dat"}, {.env = {"VEXTOOL_MACHINE=" + s.Path("PC.DAT")}});
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(r.out.ends_with("FATAL ERROR: Unable to create file PC.DAT")) << r.out;
    EXPECT_EQ(s.Read("PC.DAT").size(), 0x100000u);
}

TEST(Failures, OutputFilesPastTheSizeLimit)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    e2e::Result r = s.Run({"mem", "x.txt"}, {.fileSizeLimit = 1000});
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(r.out.ends_with("\r\nFATAL ERROR: Error closing file X.TXT")) << r.out;
    EXPECT_EQ(s.Read("X.TXT").size(), 1000u) << "what was written stays";

    r = s.Run({"mem", "x.dat"}, {.fileSizeLimit = 500});
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(r.out.ends_with("\r\nFATAL ERROR: Error during creation of file X.DAT")) << r.out;
}

TEST(Failures, ConsoleThatCannotBeWritten)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("V.DAT", SampleDat());
    struct Case {
        std::vector<std::string> args;
        Options options;
        int code;
    };
    const Case cases[] = {
        {{"mem", "con"}, {.stdoutPath = "/dev/full"}, 101},
        {{"mem", "x.dat"}, {.stdoutPath = "/dev/full"}, 101},
        {{}, {.stdoutPath = "/dev/full"}, 101},
        {{"v.dat", "con"}, {.closeStdout = true}, 9},
        {{"mem", "x.dat"}, {.brokenPipe = true}, 32},
    };
    for (const Case& c : cases) {
        e2e::Result r = s.Run(c.args, c.options);
        EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0] + " " + c.args[1]);
    }
    // A console listing redirected to a full file reports at the close.
    e2e::Result r = s.Run({"v.dat", "con"}, {.fileSizeLimit = 2000});
    EXPECT_EQ(r.code, 101);
}

TEST(Machine, ImageFaultsAreReportedClearly)
{
    Sandbox s;
    e2e::Result r = s.Run({"mem", "con"});  // no image at VEXTOOL_MACHINE
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "\r\nFATAL ERROR: machine image " + s.MachinePath() + ": No such file or directory");
    s.Write("pc.img", std::string(1023, '\0'));
    r = s.Run({"mem", "con"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "\r\nFATAL ERROR: machine image " + s.MachinePath() +
                         ": shorter than the 1024 bytes of a vector table");
    // Exactly 1024 bytes is a PC with nothing but its vector table: the rest reads FFh.
    s.Write("pc.img", std::string(1024, '\0'));
    r = s.Run({"mem", "con"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.size(), ListingSize(256));
}

TEST(Machine, DefaultSimulatedPcIsMadeOnceAndKept)
{
    Sandbox s;
    Options unset{.env = {"VEXTOOL_MACHINE="}};
    e2e::Result r = s.Run({"mem", "con"}, unset);
    EXPECT_EQ(r.code, 0);
    std::string image = s.Read("state/vextool/machine.img");
    EXPECT_EQ(image.size(), 0x100000u);
    // BIOS vectors in F000 (some of them IRETs), DOS vectors, null user vectors.
    EXPECT_NE(r.out.find("$08   F000:FEA5\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$1C   F000:FF53  IRET \r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$21   0116:109E\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("$60   0000:0000  NULL \r\n"), std::string::npos);
    EXPECT_EQ(s.Run({"mem", "con"}, unset).out, r.out);
    // Without XDG_STATE_HOME it lives under ~/.local/state.
    r = s.Run({"mem", "con"}, {.env = {"VEXTOOL_MACHINE=", "XDG_STATE_HOME="}});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(s.Exists("home/.local/state/vextool/machine.img"));
}
