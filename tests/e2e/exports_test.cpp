// The CSV and REG exports of the host program: the four conversions with their
// console lines and whole files, and output files that cannot be completed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../expected_exports.h"
#include "harness.h"

using namespace e2e::expect;
using e2e::CrLf;
using e2e::SampleDat;
using e2e::VectorOf;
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

TEST(ExportConversions, FilesThatCannotBeCompleted)
{
    Sandbox s;
    s.SetMachine(e2e::SampleMachine());
    s.Write("VECTABLE.DAT", SampleDat());
    s.Write("RO.REG", "keep");
    chmod(s.Path("RO.REG").c_str(), 0444);

    struct Case {
        std::vector<std::string> args;
        e2e::Options options;
        std::string in, out, type, message;
        long kept;  // bytes in the file afterwards, -1 for what was there before
    };
    const Case cases[] = {
        {{"mem", "x.csv"}, {.fileSizeLimit = 4000}, "  MEMORY.MEM", "       X.CSV", "MEM2CSV",
         "Error closing file X.CSV", 4000},
        {{"vectable.dat", "x.reg"}, {.fileSizeLimit = 50000}, "VECTABLE.DAT", "       X.REG", "DAT2REG",
         "Error closing file X.REG", 50000},
        {{"mem", "ro.reg"}, {}, "  MEMORY.MEM", "      RO.REG", "MEM2REG", "Unable to create file RO.REG", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        e2e::Result r = s.Run(c.args, c.options);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, Announcement(c.in, c.out, c.type) + "\r\nFATAL ERROR: " + c.message);
        std::string name = c.message.substr(c.message.rfind(' ') + 1);
        if (c.kept < 0) {
            EXPECT_EQ(s.Read(name), "keep");
            continue;
        }
        // What was written before the limit stays, and it is the start of the export.
        std::string kept = s.Read(name);
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(c.kept));
        EXPECT_EQ(s.Run({c.args[0], "whole" + name.substr(1)}).code, 0);
        EXPECT_TRUE(s.Read("WHOLE" + name.substr(1)).starts_with(kept));
    }
}
