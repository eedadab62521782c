// IVT files end to end: written from a DAT image and from the memory image,
// and read back into a DAT image. (Their failures are in faults_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "harness.h"

using namespace e2e::expect;
using e2e::CrLf;
using e2e::Sandbox;

using support::InterruptLine;
using support::IvtLines;
using support::IvtSize;
using support::LineCount;

namespace {

// What a read prints for an IVT file the program wrote itself: one line for each section heading,
// in file order and in capitals, so [IRETs] shows as [IRETS].
const std::string SixSections = CrLf(
    "INI SECTION: [IVT_PC_INFO]\n"
    "INI SECTION: [IVT_SETUP]\n"
    "INI SECTION: [INITIALBOOTUPVECTORTABLE]\n"
    "INI SECTION: [NULLPOINTERS]\n"
    "INI SECTION: [IRETS]\n"
    "INI SECTION: [PATCHES2VECTORTABLE]\n");

}  // namespace

TEST(IvtFile, DatToIvtAndBackGivesTheSameImage)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    // Every kind of entry: null ones, ones that point at the sample's IRET,
    // and values of all sizes.
    std::mt19937 random(4);
    std::string dat(1024, '\0');
    // Indexes divisible by 5 stay null: 0, 5, up to 255, which makes 52. The fixed seed gives the
    // same image on every run, so the counts below cannot change by chance.
    for (int i = 0; i < 256; ++i)
        if (i % 5 != 0)
            for (int k = 0; k < 4; ++k)
                dat[i * 4 + k] = static_cast<char>(random());
    // Low byte first, and the offset word before the segment word.
    const char iret[4] = {'\xF4', '\x06', '\x70', '\x00'};  // 0070:06F4
    // 33h is index 51, bytes 204 to 207. As 51 is not divisible by 5, this replaces a random entry
    // and leaves the 52 nulls alone.
    std::copy(iret, iret + 4, dat.begin() + 4 * 0x33);
    s.Write("TABLE.DAT", dat);

    e2e::Result r = s.Run({"table.dat", "table.ivt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("   TABLE.DAT", "   TABLE.IVT", "DAT2IVT"));
    std::string ivt = s.Read("TABLE.IVT");
    // Besides its line in the full table, a null vector is listed again under [NullPointers], and
    // one that points at an IRET under [IRETs]. The file's length therefore depends on the sum of
    // the two, here 53.
    const std::size_t nulls = 52, irets = 1;
    EXPECT_EQ(LineCount(ivt), IvtLines(nulls + irets));
    EXPECT_EQ(ivt.size(), IvtSize(nulls + irets));
    // The heading before and the blank line after leave room for exactly one entry, so no random
    // vector was taken for an IRET.
    EXPECT_NE(ivt.find("\r\n[IRETs]\r\nInt33=0070:06F4\r\n\r\n"), std::string::npos);

    r = s.Run({"table.ivt", "back.dat"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("   TABLE.IVT", "    BACK.DAT", "IVT2DAT") + SixSections);
    EXPECT_EQ(s.Read("BACK.DAT"), dat);
}

TEST(IvtFile, SnapshotOfTheMachine)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    e2e::Result r = s.Run({"mem", "current.ivt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("  MEMORY.MEM", " CURRENT.IVT", "MEM2IVT"));
    std::string ivt = s.Read("CURRENT.IVT");

    // The sample vectors and the live-only one set; the IRET behind the sample's.
    std::string table;
    std::string nulls;
    std::vector<support::SampleVector> set(std::begin(support::SampleVectors), std::end(support::SampleVectors));
    set.push_back(support::SampleLiveOnly);
    for (int i = 0; i < 256; ++i) {
        unsigned seg = 0, off = 0;
        for (const support::SampleVector& v : set)
            if (v.number == i)
                seg = v.segment, off = v.offset;
        table += InterruptLine(i, seg, off);
        // A vector is null only when both words are zero; a zero segment alone does not count.
        if (seg == 0 && off == 0)
            nulls += InterruptLine(i, 0, 0);
    }
    const support::SampleVector iret = support::SampleIret;
    EXPECT_TRUE(ivt.starts_with("[IVT_PC_Info]\r\n"));
    // One unbroken string, so the three lists must follow each other in this order with nothing
    // between them. What comes before "decimal!!" is covered only by the first heading and the
    // counts below.
    EXPECT_NE(ivt.find("decimal!!\r\n" + table + "\r\n[NullPointers]\r\n" + nulls + "\r\n[IRETs]\r\n" +
                       InterruptLine(iret.number, iret.segment, iret.offset) + "\r\n[Patches2VectorTable]\r\n"),
              std::string::npos);
    // 256 entries less the four set ones leave 252 nulls; the IRET adds one more line.
    EXPECT_EQ(LineCount(ivt), IvtLines(252 + 1));
    EXPECT_EQ(ivt.size(), IvtSize(252 + 1));

    // The same table through a DAT image gives the same file.
    ASSERT_EQ(s.Run({"mem", "current.dat"}).code, 0);
    ASSERT_EQ(s.Run({"current.dat", "fromdat.ivt"}).code, 0);
    EXPECT_EQ(s.Read("FROMDAT.IVT"), ivt);
}

TEST(IvtFile, ReadingShowsItsMessages)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("EDITED.IVT", CrLf("; made by hand\n"
                               ": patching the timer\n"
                               "[Patches]\n"
                               "Int 08 = 0070 : 1234\n"
                               "Int8=0070:1234\n"
                               "Int09=F000:E987;keyboard\n"
                               "int60=abcd:ef\n"
                               "Stop\n"
                               "Int61=1111:1111\n"));
    e2e::Result r = s.Run({"edited.ivt", "out.dat"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("  EDITED.IVT", "     OUT.DAT", "IVT2DAT") +
                         CrLf(":COMMENT: patching the timer\n"
                              "INI SECTION: [PATCHES]\n"
                              "** ERROR! Line 5 has been ignored due to bad data: Int8=0070:1234\n"
                              "** ERROR! Line 6 is greater than 15 characters (ignoring line completely)\n"
                              "** ERROR! Line 6 has been ignored due to bad data: Int09=F000:E987;keyboard\n"
                              "** STOP: Stop command encountered EXITing processing at line 8!\n"));
    // Vectors 09h (rejected) and 61h (after Stop) stay null. Stop still writes what was read
    // before it.
    std::vector<std::uint8_t> expected(1024, 0);
    e2e::SetVector(expected, 0x08, 0x0070, 0x1234);
    e2e::SetVector(expected, 0x60, 0xABCD, 0x00EF);
    EXPECT_EQ(s.Read("OUT.DAT"), std::string(expected.begin(), expected.end()));
}

TEST(IvtFile, QuitLineWritesNothingAndEndsWithZero)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("Q.IVT", CrLf("Int08=0070:1234\nquit now\nInt09=0070:1234\n"));
    e2e::Result r = s.Run({"q.ivt", "out.dat"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Announcement("       Q.IVT", "     OUT.DAT", "IVT2DAT") +
                         CrLf("** QUIT: Quit command encountered HALTing processing at line 2!\n"));
    // Unlike Stop, Quit also drops the valid entry read before it, so the announced output file is
    // never made.
    EXPECT_FALSE(s.Exists("OUT.DAT"));
}
