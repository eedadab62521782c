// The usage screen of the host program: its exit code, and its one key wait
// on a terminal.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e::expect;
using e2e::Sandbox;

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
