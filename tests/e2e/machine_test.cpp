// The machine of the host program: an image of only the vector table, and the
// default simulated PC, made once and kept. (Images that cannot be used are in
// faults_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "harness.h"

using e2e::Options;
using e2e::Sandbox;
using support::ListingSize;

TEST(Machine, ImageOfOnlyTheVectorTable)
{
    // Exactly 1024 bytes is a PC with nothing but its vector table: the rest reads FFh.
    Sandbox s;
    s.Write("pc.img", std::string(1024, '\0'));
    e2e::Result r = s.Run({"mem", "con"});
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
