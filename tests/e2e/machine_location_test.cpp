// Where the host program finds its machine, and the message that says which
// setting is wrong when it cannot.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "harness.h"

using e2e::Result;
using e2e::Sandbox;

TEST(MachineLocation, SettingsThatGiveNoMachineNameTheirFault)
{
    Sandbox s;
    const std::string tooLong = "/" + std::string(4090, 'x');
    const std::string fault = "\r\nFATAL ERROR: ";
    struct Case {
        std::vector<std::string> env;
        std::string message;
    };
    const Case cases[] = {
        {{"VEXTOOL_MACHINE=" + tooLong + "/pc.img"}, "machine image " + tooLong + "/pc.img: name too long"},
        {{"VEXTOOL_MACHINE=", "XDG_STATE_HOME=" + tooLong},
         "simulated PC $XDG_STATE_HOME/vextool/machine.img: XDG_STATE_HOME is too long"},
        {{"VEXTOOL_MACHINE=", "XDG_STATE_HOME=", "HOME=" + tooLong},
         "simulated PC ~/.local/state/vextool/machine.img: HOME is too long"},
        {{"VEXTOOL_MACHINE=", "XDG_STATE_HOME=", "HOME="}, "simulated PC ~/.local/state/vextool/machine.img: no HOME directory"},
        // A relative XDG_STATE_HOME is not used: the default under HOME is.
        {{"VEXTOOL_MACHINE=", "XDG_STATE_HOME=state", "HOME="}, "simulated PC ~/.local/state/vextool/machine.img: no HOME directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Result r = s.Run({"mem", "con"}, {.env = c.env});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, fault + c.message);
    }
}
