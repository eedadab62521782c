// The program's start-up and exit: the vectors that the process start-up
// points at handlers of its own are shown as they were at load, and put back
// when the run ends; the others keep what a patch wrote.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "fake_machine.h"
#include "machine/services.h"

TEST(StartUpAndExit, StartUpRestoresLoadTimeVectorsAndExitPutsThemBack)
{
    // The process start-up pointed 00h and 23h at handlers of its own: the
    // snapshot shows them as they were at load.
    fake::Reset();
    fake::SetMemoryVector(0x00, 0x0116, 0x1060);
    fake::SetMemoryVector(0x23, 0x0A1B, 0x0150);
    fake::M.setAtLoad = {{0x00, 0x2000, 0x0010}, {0x23, 0x2000, 0x0020}, {0x60, 0x2000, 0x0030}};
    EXPECT_EQ(fake::RunProgram({"mem", "x.dat"}).code, 0);
    const std::string& dat = fake::M.files["X.DAT"].bytes;
    EXPECT_EQ(dat.substr(0, 4), std::string("\x60\x10\x16\x01", 4));
    EXPECT_EQ(dat.substr(0x23 * 4, 4), std::string("\x50\x01\x1B\x0A", 4));
    EXPECT_EQ(dat.substr(0x60 * 4, 4), std::string("\x30\x00\x00\x20", 4)) << "not a load-time vector";

    // A patch of 21h lasts until the end of the run; one of 60h stays.
    fake::Reset();
    fake::SetMemoryVector(0x21, 0x0116, 0x109E);
    fake::M.files["P.IVT"].bytes = "Int21=1111:2222\r\nInt60=3333:4444\r\n";
    fake::Outcome o = fake::RunProgram({"p.ivt", "mem"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.console.find("PATCHing current Interrupt $21 from 0116:109E to 1111:2222\r\n"), std::string::npos);
    EXPECT_EQ(ReadLiveVector(0x21).segment, 0x0116);
    EXPECT_EQ(ReadLiveVector(0x60).segment, 0x3333);
}
