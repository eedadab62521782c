// Patching the live table from an IVT file, on the memory image of the host program.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "harness.h"

using namespace e2e::expect;
using e2e::CrLf;
using e2e::VectorOf;
using e2e::Sandbox;

namespace {

// What a patch run prints after the announcement.
std::string Tail(const std::string& out)
{
    // The marker is 26 characters long with its line end. If it is missing, the whole output is
    // returned, so that a failed comparison shows what the run printed instead.
    std::size_t at = out.find("Conversion Type: IVT2MEM\r\n");
    return at == std::string::npos ? out : out.substr(at + 26);
}

}  // namespace

TEST(Patch, SetsNamedVectorsAndRestoresLoadTimeOnes)
{
    Sandbox s;
    std::vector<std::uint8_t> before = e2e::SampleMachine();
    // Gives 1Ch an old value that is not null, so the "from" part of its message has something to
    // show. The same bytes serve as the baseline for the comparison at the end.
    e2e::SetVector(before, 0x1C, 0xF000, 0xFF53);
    s.SetMachine(before);
    s.Write("P.IVT", CrLf("[Patches2VectorTable]\n"
                          "Int60=1234:0001\n"
                          "Int1C=0070:0123\n"
                          "Int21=DEAD:BEEF\n"
                          "Int62=0000:0000\n"
                          "Int60=1234:5678\n"));
    e2e::Result r = s.Run({"p.ivt", "mem"});
    EXPECT_EQ(r.code, 0);
    // Messages come in order of interrupt number, not of file lines. 60h is named twice in the
    // file but patched once, with its last value, and the null entry for 62h causes no message.
    EXPECT_EQ(Tail(r.out), Warning + "INI SECTION: [PATCHES2VECTORTABLE]\r\n" +
                               "PATCHing current Interrupt $1C from F000:FF53 to 0070:0123\r\n"
                               "PATCHing current Interrupt $21 from 0116:109E to DEAD:BEEF\r\n"
                               "PATCHing current Interrupt $60 from 0000:0000 to 1234:5678\r\n" +
                               Warning);
    std::vector<std::uint8_t> after = s.Machine();
    // VectorOf puts the segment in the high word: 0070:0123 reads as 00700123h.
    EXPECT_EQ(VectorOf(after, 0x1C), 0x00700123u);
    EXPECT_EQ(VectorOf(after, 0x60), 0x12345678u);
    EXPECT_EQ(VectorOf(after, 0x21), 0x0116109Eu) << "a load-time vector is put back at the end";
    EXPECT_EQ(VectorOf(after, 0x62), 0u);
    // Nothing else in the image changed.
    e2e::SetVector(after, 0x1C, 0xF000, 0xFF53);
    // With the two lasting patches undone in this copy, any other difference from the baseline is
    // a stray write.
    e2e::SetVector(after, 0x60, 0, 0);
    EXPECT_TRUE(after == before);

    // A later run sees the patch.
    r = s.Run({"mem", "con"});
    EXPECT_NE(r.out.find("$60   1234:5678\r\n"), std::string::npos);
}

TEST(Patch, FilesThatChangeNothing)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    struct Case {
        const char* name;
        std::string file;
        std::string tail;
    };
    // Each file leaves the table alone for a different reason: no entries, null entries only, or a
    // Quit that discards the valid line before it. The warning is printed twice in the first two
    // cases, but only once when Quit ends the run early.
    const Case cases[] = {
        {"no interrupt lines", CrLf("; nothing\n:hello\n"), Warning + ":COMMENT:hello\r\n" + Warning},
        {"only null entries", CrLf("Int60=0000:0000\nInt21=0000:0000\n"), Warning + Warning},
        {"quit line", CrLf("Int60=1234:5678\nQ\nInt61=1:1\n"),
         Warning + "** QUIT: Quit command encountered HALTing processing at line 2!\r\n"},
    };
    for (const Case& c : cases) {
        s.Write("P.IVT", c.file);
        e2e::Result r = s.Run({"p.ivt", "mem"});
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(Tail(r.out), c.tail) << c.name;
        EXPECT_TRUE(s.Machine() == e2e::SampleMachine()) << c.name;
    }
}

TEST(Patch, StopLinePatchesWhatCameBeforeInAscendingOrder)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("P.IVT", CrLf("Int65=0000:0065\nInt61=0000:0061\nstop here\nInt62=0000:0062\n"));
    e2e::Result r = s.Run({"p.ivt", "mem"});
    EXPECT_EQ(r.code, 0);
    // The STOP message precedes all PATCHing lines: the file is read to its stopping point first,
    // and only then are the collected vectors set, 61h before 65h although the file has them the
    // other way round.
    EXPECT_EQ(Tail(r.out), Warning + "** STOP: Stop command encountered EXITing processing at line 3!\r\n" +
                               "PATCHing current Interrupt $61 from 0000:0000 to 0000:0061\r\n"
                               "PATCHing current Interrupt $65 from 0000:0000 to 0000:0065\r\n" +
                               Warning);
    std::vector<std::uint8_t> after = s.Machine();
    // 0000:0061 has a zero segment but is not null, so it is patched like any other value.
    EXPECT_EQ(VectorOf(after, 0x61), 0x61u);
    EXPECT_EQ(VectorOf(after, 0x62), 0u);
}

TEST(Patch, FileWrittenFromTheLiveTablePatchesEqualValues)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    ASSERT_EQ(s.Run({"mem", "current.ivt"}).code, 0);
    e2e::Result r = s.Run({"current.ivt", "mem"});
    EXPECT_EQ(r.code, 0);
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("PATCHing"); at != std::string::npos; at = r.out.find("PATCHing", at + 1)) {
        std::string line = r.out.substr(at, r.out.find("\r\n", at) - at);
        // In "PATCHing current Interrupt $21 from 0116:109E to 0116:109E" the old value starts at
        // column 36 and the new one at column 49, each nine characters long.
        EXPECT_EQ(line.substr(36, 9), line.substr(49, 9)) << line;
        ++lines;
    }
    // Null vectors are in the file too, but none of them gives a line here.
    EXPECT_EQ(lines, 4u);  // the four non-null vectors of the sample
    EXPECT_TRUE(s.Machine() == e2e::SampleMachine());
}

TEST(Patch, ConcurrentRunsAllTakeEffect)
{
    // Each run patches its own eight vectors; the lock keeps the runs apart.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    // Twelve runs of eight vectors cover 80h to DFh without overlap, so a value missing at the end
    // means that one run overwrote the work of another.
    constexpr int Runs = 12;
    for (int k = 0; k < Runs; ++k) {
        std::string file;
        for (int v = 0; v < 8; ++v)
            file += support::InterruptLine(0x80 + k * 8 + v, 0x1000 + k, v + 1);
        s.Write("P" + std::to_string(k) + ".IVT", file);
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the vector needs no lock. The -1 stays if a
    // thread never stores a result.
    std::vector<int> codes(Runs, -1);
    // k is captured by value because the loop changes it while threads are running; the rest is
    // captured by reference and outlives them through the joins below.
    for (int k = 0; k < Runs; ++k)
        threads.emplace_back([&, k] { codes[k] = s.Run({"p" + std::to_string(k) + ".ivt", "mem"}, {.stdoutPath = "/dev/null"}).code; });
    for (auto& t : threads)
        t.join();
    std::vector<std::uint8_t> after = s.Machine();
    for (int k = 0; k < Runs; ++k) {
        EXPECT_EQ(codes[k], 0);
        // For example run 2, v 3: vector 93h must hold 1002:0004, which is 10020004h.
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(VectorOf(after, 0x80 + k * 8 + v), static_cast<std::uint32_t>((0x1000 + k) << 16 | (v + 1)));
    }
}

TEST(Patch, ReadOnlyImageIsNeverChanged)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    chmod(s.MachinePath().c_str(), 0444);
    // Setting a vector to the value it has changes nothing and is allowed.
    s.Write("SAME.IVT", "Int08=F000:FEA5\r\n");
    EXPECT_EQ(s.Run({"same.ivt", "mem"}).code, 0);
    // The first entry equals the present value and passes; the second is a real change and must
    // stop the run.
    s.Write("P.IVT", "Int08=F000:FEA5\r\nInt60=1234:5678\r\n");
    e2e::Result r = s.Run({"p.ivt", "mem"});
    EXPECT_EQ(r.code, 255);
    // The PATCHing line is printed before the write is tried, so it appears even though the vector
    // is not set. The error ends the output, without the closing warning of a successful run.
    EXPECT_TRUE(r.out.ends_with("PATCHing current Interrupt $60 from 0000:0000 to 1234:5678\r\n\r\n"
                                "FATAL ERROR: machine image " + s.MachinePath() + ": read-only: vector 60h NOT set"))
        << r.out;
    EXPECT_TRUE(s.Machine() == e2e::SampleMachine());
    // Reading a read-only image is fine.
    EXPECT_EQ(s.Run({"mem", "con"}).code, 0);
}

TEST(Patch, DefaultSimulatedPcKeepsPatchesBetweenRuns)
{
    Sandbox s;
    // An empty setting makes the program use its default simulated PC instead of an image the test
    // supplies. The first run creates it.
    e2e::Options unset{.env = {"VEXTOOL_MACHINE="}};
    s.Write("P.IVT", "Int60=1234:5678\r\nInt21=1:1\r\n");
    EXPECT_EQ(s.Run({"p.ivt", "mem"}, unset).code, 0);
    e2e::Result r = s.Run({"mem", "con"}, unset);
    EXPECT_NE(r.out.find("$60   1234:5678\r\n"), std::string::npos);
    // 21h was patched to 0001:0001 as well, but as a load-time vector it was put back when that
    // run ended.
    EXPECT_NE(r.out.find("$21   0116:109E\r\n"), std::string::npos);
}

TEST(Patch, WholeCaptureUndoesLaterChanges)
{
    // A capture of the simulated PC, a later hook of INT 09h, and the capture
    // patched back: it sets all its non-null vectors (the figure the manual
    // gives) and so takes the hook out again.
    Sandbox s;
    // All the runs below need these same options, or they would not work on the same machine.
    e2e::Options unset{.env = {"VEXTOOL_MACHINE="}};
    // The capture has to come before the hook, so that the file holds the old 09h.
    ASSERT_EQ(s.Run({"mem", "current.ivt"}, unset).code, 0);
    s.Write("TSR.IVT", "Int09=1234:5678\r\n");
    ASSERT_EQ(s.Run({"tsr.ivt", "mem"}, unset).code, 0);
    e2e::Result r = s.Run({"current.ivt", "mem"}, unset);
    EXPECT_EQ(r.code, 0);
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("PATCHing"); at != std::string::npos; at = r.out.find("PATCHing", at + 1))
        ++lines;
    // Vectors that already hold the captured value are reported too, so this counts every non-null
    // entry of the capture and not just the one that differs.
    EXPECT_EQ(lines, 58u);
    // The old value in this line proves that the hook was in place until now.
    EXPECT_NE(r.out.find("PATCHing current Interrupt $09 from 1234:5678 to F000:E987\r\n"), std::string::npos);
    EXPECT_NE(s.Run({"mem", "con"}, unset).out.find("$09   F000:E987\r\n"), std::string::npos);
}
