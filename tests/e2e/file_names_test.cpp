// How the host program finds and makes its files: names without regard to case,
// new names in upper case, directories dropped.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::SampleDat;
using e2e::Sandbox;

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
