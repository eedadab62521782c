// DAT images end to end: the files that are taken, and the 1024 bytes written.
// (Those that are refused are in faults_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::SampleDat;
using e2e::Sandbox;

TEST(DatImage, LongerAndReadOnlyFilesAreTaken)
{
    // Longer files are taken, first 1024 bytes only; a read-only file can be read.
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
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
