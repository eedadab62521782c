// The CSV and REG exports of the host program: the four conversions with their
// console lines and whole files. (Their failures are in faults_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "expected_exports.h"
#include "harness.h"

using namespace e2e::expect;
using e2e::SampleDat;
using e2e::Sandbox;

namespace {

expected::Table TableOn(const std::string& table, const std::vector<std::uint8_t>& machine)
{
    return {table, expected::IretsIn(table, machine)};
}

}  // namespace

TEST(ExportConversions, FourConversionsWriteWholeFiles)
{
    Sandbox s;
    std::vector<std::uint8_t> machine = e2e::SampleMachine();
    machine[0x0116 * 16 + 0x109E] = 0xCF;  // 21h, only in the live table, is an IRET
    s.SetMachine(machine);
    s.Write("VECTABLE.DAT", SampleDat());
    const std::string live(machine.begin(), machine.begin() + 1024);

    struct Case {
        std::vector<std::string> args;
        std::string in, out, type, file, content;
    };
    const Case cases[] = {
        {{"vectable.dat", "vectable.csv"}, "VECTABLE.DAT", "VECTABLE.CSV", "DAT2CSV", "VECTABLE.CSV",
         expected::Csv(TableOn(SampleDat(), machine))},
        {{"mem", "current.csv"}, "  MEMORY.MEM", " CURRENT.CSV", "MEM2CSV", "CURRENT.CSV",
         expected::Csv(TableOn(live, machine))},
        {{"vectable.dat", "vectable.reg"}, "VECTABLE.DAT", "VECTABLE.REG", "DAT2REG", "VECTABLE.REG",
         expected::Reg(TableOn(SampleDat(), machine))},
        {{"MEM", "Current.Reg"}, "  MEMORY.MEM", " CURRENT.REG", "MEM2REG", "CURRENT.REG",
         expected::Reg(TableOn(live, machine))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        e2e::Result r = s.Run(c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, Announcement(c.in, c.out, c.type));
        EXPECT_EQ(s.Read(c.file), c.content);
    }
    // The live table differs from the image in 21h only, and so do the files.
    EXPECT_NE(s.Read("CURRENT.CSV").find("\r\n21,0116:109E,0116,109E,FALSE,TRUE\r\n"), std::string::npos);
    EXPECT_NE(s.Read("VECTABLE.CSV").find("\r\n21,0000:0000,0000,0000,TRUE,FALSE\r\n"), std::string::npos);
    EXPECT_EQ(s.Read("CURRENT.REG").size(), support::RegSize);
    EXPECT_EQ(s.Read("VECTABLE.CSV").size(), support::CsvSize(253 + 1));
}
