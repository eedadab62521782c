// The vector listing end to end: to a file and to the console, from a DAT image
// and from the live table, and line by line on a terminal.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::SampleDat;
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
    EXPECT_EQ(r.out.size(), e2e::expect::SampleMachineListingSize);

    // Without the 256th key the program is still waiting after line FFh.
    r = s.RunOnTerminal({"mem", "con", "x"}, 255, &taken);
    EXPECT_EQ(r.code, -2);
    EXPECT_NE(r.out.find("$FF   0000:0000  NULL \r\n"), std::string::npos);

    // Without "more" no key is waited for.
    r = s.RunOnTerminal({"mem", "con"}, 0, &taken);
    EXPECT_EQ(r.code, 0);
}
