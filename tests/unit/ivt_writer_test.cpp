// The IVT file writer: the whole text for known tables, and reading a written
// file back. (Its failures are in text_writers_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "formats/ivt_reader.h"
#include "formats/ivt_writer.h"
#include "sample_table.h"
#include "support.h"
#include "table/vector_table.h"

namespace {

using support::IvtLines;
using support::IvtSize;
using support::LineCount;

// The text of an IVT file, typed out once here: lines 1 to 23 and the last
// five lines never change.
const char* const Head =
    "[IVT_PC_Info]\r\n"
    "; This section is NOT currently used but is here for possible future use!\r\n"
    "PC_Make=\r\n"
    "CPU_Type=\r\n"
    "BIOS_Make=\r\n"
    "BIOS_VersionNumber=\r\n"
    "BIOS_SerialNumber=\r\n"
    "\r\n"
    "[IVT_Setup]\r\n"
    "; This section is NOT currently used but is here for possible future use!\r\n"
    "; Note: IVT INI files use these special characters in position 1 of each line:\r\n"
    ";       ; = internal comment NOT displayed on console when processing file\r\n"
    ";       : = comment to DISPLAY as console output when processing this file\r\n"
    ";       [ = start of ini header followed by text and closing ] bracket\r\n"
    ";       I or i = paraser expects Interrupt in this format: Intxx=xxxx:xxxx\r\n"
    ";       S or s = stop paraser but still create outputfile up to this point\r\n"
    ";       Q or q = Quit - completely HALT paraser and do NOT create output\r\n"
    ";       X or x = eXecute another command ** NOT CURRENTLY IMPLEMENTED **\r\n"
    "\r\n"
    "[InitialBootupVectorTable]\r\n"
    "; Following are the values of the Interrupt Vector Table prior to an OS boot\r\n"
    "; IMPORTANT: If you wish to PATCH these values use patching section down below!\r\n"
    "; IMPORTANT: All values are in HEX!! - be aware of weird people using decimal!!\r\n";

const char* const Tail =
    "\r\n"
    "[Patches2VectorTable]\r\n"
    "; Add any Interrupt patches below this line, e.g Int05=FFFF:0000 to patch Int05\r\n"
    "; IMPORTANT: the values in this section *override* any default PC values above!\r\n"
    "; IMPORTANT: All values are in HEX!! - be aware of weird people using decimal!!\r\n";

std::string InterruptLine(int i) { return support::InterruptLine(i, VectorTable[i].segment, VectorTable[i].offset); }

// The file for the VectorTable, with the entries listed under NullPointers
// and IRETs given by the test.
std::string Expected(const std::vector<int>& nulls, const std::vector<int>& irets)
{
    std::string s = Head;
    for (int i = 0; i < VectorCount; ++i)
        s += InterruptLine(i);
    s += "\r\n[NullPointers]\r\n";
    for (int i : nulls)
        s += InterruptLine(i);
    s += "\r\n[IRETs]\r\n";
    for (int i : irets)
        s += InterruptLine(i);
    return s + Tail;
}

std::vector<int> AllBut(std::initializer_list<int> skipped)
{
    std::vector<int> v;
    for (int i = 0; i < VectorCount; ++i)
        if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
            v.push_back(i);
    return v;
}

// The sample table, an IRET where its 01h points.
void SetUpSample() { LoadSample(false); }

fake::Outcome Write() { return fake::Run([] { WriteIvtFile("OUT.IVT"); }); }

}  // namespace

TEST(IvtWriter, SampleTable)
{
    SetUpSample();
    const std::string table = fake::TableBytes();
    fake::Outcome o = Write();
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.console, "");  // the writer says nothing
    const std::string& file = fake::M.files["OUT.IVT"].bytes;
    EXPECT_EQ(file, Expected(AllBut({0x00, 0x01, 0x08}), {0x01}));
    EXPECT_EQ(LineCount(file), IvtLines(253 + 1));
    EXPECT_EQ(file.size(), IvtSize(253 + 1));
    // Lines 24 to 26 and 32, and the end of the file, typed out.
    EXPECT_NE(file.find("Int00=0294:10A8\r\nInt01=0070:06F4\r\nInt02=0000:0000\r\n"), std::string::npos);
    EXPECT_NE(file.find("Int07=0000:0000\r\nInt08=F000:FEA5\r\n"), std::string::npos);
    EXPECT_TRUE(file.ends_with(std::string("IntFF=0000:0000\r\n\r\n[IRETs]\r\nInt01=0070:06F4\r\n") + Tail));
    EXPECT_EQ(fake::TableBytes(), table);  // only read
}

TEST(IvtWriter, NullEntriesPointAtTheByteAt0000)
{
    // With CFh at 0000:0000 every null entry is also listed under IRETs.
    SetUpSample();
    fake::M.memory[0] = 0xCF;
    Write();
    const std::string& file = fake::M.files["OUT.IVT"].bytes;
    std::vector<int> irets = AllBut({0x00, 0x08});
    EXPECT_EQ(file, Expected(AllBut({0x00, 0x01, 0x08}), irets));
    EXPECT_EQ(LineCount(file), IvtLines(253 + 254));
    EXPECT_EQ(file.size(), IvtSize(253 + 254));

    // A table of 256 null entries: listed twice, or three times with the IRET.
    for (bool iret : {false, true}) {
        fake::Reset();
        fake::M.memory[0] = iret ? 0xCF : 0x00;
        Write();
        std::vector<int> all = AllBut({});
        EXPECT_EQ(fake::M.files["OUT.IVT"].bytes, Expected(all, iret ? all : std::vector<int>{}));
    }
}

TEST(IvtWriter, NoNullAndNoIretEntry)
{
    fake::Reset();
    for (int i = 0; i < VectorCount; ++i)
        VectorTable[i] = {static_cast<std::uint16_t>(0x100 + i), static_cast<std::uint16_t>(0xF000 + i)};
    fake::Outcome o = Write();
    EXPECT_EQ(o.code, -1);
    const std::string& file = fake::M.files["OUT.IVT"].bytes;
    EXPECT_EQ(file, Expected({}, {}));
    EXPECT_EQ(LineCount(file), IvtLines(0));
    EXPECT_EQ(file.size(), IvtSize(0));
    EXPECT_NE(file.find("\r\n[NullPointers]\r\n\r\n[IRETs]\r\n\r\n[Patches2VectorTable]\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nInt9C=F09C:019C\r\n"), std::string::npos);
}

TEST(IvtWriter, WrittenFileReadsBackIntoTheSameTable)
{
    // Null entries, IRET targets, values that only the lists repeat: the
    // reading gives the table back and shows only the six section echoes.
    fake::Reset();
    for (int i = 0; i < VectorCount; ++i)
        if (i % 3 != 0)
            VectorTable[i] = {static_cast<std::uint16_t>(i * 257), static_cast<std::uint16_t>(0xFFFF - i * 131)};
    VectorTable[0x60] = {0x06F4, 0x0070};
    fake::PokeByte(0x0070, 0x06F4, 0xCF);
    fake::M.memory[0] = 0xCF;
    Write();
    const std::string table = fake::TableBytes();
    const std::string file = fake::M.files["OUT.IVT"].bytes;

    fake::Reset();
    fake::M.files["OUT.IVT"].bytes = file;
    fake::Outcome o = fake::Run([] { ReadIvtFile("OUT.IVT"); });
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(fake::TableBytes(), table);
    EXPECT_EQ(o.console,
              "INI SECTION: [IVT_PC_INFO]\r\n"
              "INI SECTION: [IVT_SETUP]\r\n"
              "INI SECTION: [INITIALBOOTUPVECTORTABLE]\r\n"
              "INI SECTION: [NULLPOINTERS]\r\n"
              "INI SECTION: [IRETS]\r\n"
              "INI SECTION: [PATCHES2VECTORTABLE]\r\n");
    EXPECT_EQ(LineNumber, static_cast<std::int32_t>(LineCount(file)));

    // An edit in the first section of an entry that a list repeats is undone
    // by the list; a patch line at the end wins.
    std::string edited = file;
    edited.replace(edited.find("Int00=0000:0000"), 15, "Int00=1234:5678");
    edited += "Int00=ABCD:EF01\r\nInt01=FFFF:0000\r\n";
    fake::Reset();
    fake::M.files["OUT.IVT"].bytes = edited;
    fake::Run([] { ReadIvtFile("OUT.IVT"); });
    EXPECT_EQ(VectorTable[0].segment, 0xABCD);
    EXPECT_EQ(VectorTable[0].offset, 0xEF01);
    EXPECT_EQ(VectorTable[1].segment, 0xFFFF);
    EXPECT_EQ(fake::TableBytes().substr(8), table.substr(8));

    edited = file;
    edited.replace(edited.find("Int00=0000:0000"), 15, "Int00=1234:5678");
    fake::Reset();
    fake::M.files["OUT.IVT"].bytes = edited;
    fake::Run([] { ReadIvtFile("OUT.IVT"); });
    EXPECT_EQ(fake::TableBytes(), table);
}
