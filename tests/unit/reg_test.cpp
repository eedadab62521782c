// The REG export compared with whole expected files: its fixed size, the table
// value's line breaks and bytes, and the blocks of null and IRET interrupts.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "expected_exports.h"
#include "fake_machine.h"
#include "formats/reg.h"
#include "sample_table.h"
#include "table/vector_table.h"

namespace {

std::string ExportReg() { return Export(WriteRegFile, "VECTABLE.REG"); }

// The lines of a text whose every line ends with CR LF; element 0 is line 1.
std::vector<std::string> SplitLines(const std::string& s)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = s.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(s.substr(start, end - start));
    EXPECT_EQ(start, s.size()) << "text after the last line end";
    return lines;
}

// Lines first to first + count - 1 (numbered from 1), each with its line end.
std::string LineRange(const std::vector<std::string>& lines, std::size_t first, std::size_t count)
{
    std::string s;
    for (std::size_t n = first; n < first + count && n <= lines.size(); ++n)
        s += lines[n - 1] + "\r\n";
    return s;
}

}  // namespace

TEST(RegExport, SampleTableWholeFile)
{
    for (bool iretAtZero : {false, true}) {
        SCOPED_TRACE(iretAtZero ? "CFh at 0000:0000" : "00h at 0000:0000");
        expected::Table t = LoadSample(iretAtZero);
        std::string reg = ExportReg();
        EXPECT_EQ(reg, expected::Reg(t));

        // The first lines, typed out (the blocks are in the next test).
        std::vector<std::string> lines = SplitLines(reg);
        EXPECT_EQ(LineRange(lines, 1, 7),
                  "REGEDIT4\r\n"
                  "\r\n"
                  "[HKEY_USERS\\.Default\\Software\\Vextool]\r\n"
                  "\r\n"
                  "[HKEY_USERS\\.Default\\Software\\Vextool\\InterruptVectorTable]\r\n"
                  "\"@\"=hex:A8,10,94,02,F4,06,70,00,00,00,00,00,00,00,00,00,00,00,00,00,\\\r\n"
                  "00,00,00,00,00,00,00,00,00,00,00,00,A5,FE,00,F0,00,00,00,00,00,00,00,00,\\\r\n");
        // The last block's closing empty line and one more end the file.
        EXPECT_TRUE(reg.ends_with("\"UsePatchedValue\"=dword:00000000\r\n\r\n\r\n"));
    }
}

TEST(RegExport, BlocksOfSetNullAndIretInterrupts)
{
    // The 9 lines of an interrupt's key, typed out once; the rows give its
    // number, value, bytes and the three flags.
    const char* const layout =
        "[HKEY_USERS\\.Default\\Software\\Zandrel\\InterruptVectorTable\\Int%02X]\r\n"
        "@=\"%s\"\r\n"
        "\"DefaultValueHex\"=hex:%s\r\n"
        "\"PatchedValueHex\"=hex:00,00,00,00\r\n"
        "\"DefaultNullPointer\"=dword:0000000%d\r\n"
        "\"DefaultPointsToIRET\"=dword:0000000%d\r\n"
        "\"InterruptEnabled\"=dword:0000000%d\r\n"
        "\"UsePatchedValue\"=dword:00000000\r\n"
        "\r\n";
    struct Case {
        bool iretAtZero;
        int interrupt;
        const char* value;
        const char* bytes;
        int null, iret, enabled;
    };
    const Case cases[] = {
        {false, 0x08, "F000:FEA5", "A5,FE,00,F0", 0, 0, 1},
        {true, 0x08, "F000:FEA5", "A5,FE,00,F0", 0, 0, 1},
        {false, 0x01, "0070:06F4", "F4,06,70,00", 0, 1, 0},
        {false, 0x60, "0000:0000", "00,00,00,00", 1, 0, 0},
        // A null vector looks at 0000:0000: CFh there makes it both.
        {true, 0x60, "0000:0000", "00,00,00,00", 1, 1, 0},
        {true, 0xFF, "0000:0000", "00,00,00,00", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interrupt);
        LoadSample(c.iretAtZero);
        std::vector<std::string> lines = SplitLines(ExportReg());
        char block[512];
        std::snprintf(block, sizeof block, layout, static_cast<unsigned>(c.interrupt), c.value, c.bytes, c.null, c.iret,
                      c.enabled);
        EXPECT_EQ(LineRange(lines, 50 + 9 * static_cast<std::size_t>(c.interrupt), 9), block);
    }
}

TEST(RegExport, EveryTableGivesTheSameLayout)
{
    struct Case {
        const char* what;
        void (*setup)();
    };
    const Case cases[] = {
        {"all null", [] {}},
        {"all bytes FFh, CFh at FFFF:FFFF",
         [] {
             std::memset(VectorTable, 0xFF, sizeof VectorTable);
             fake::PokeByte(0xFFFF, 0xFFFF, 0xCF);
         }},
        {"the sample table, CFh at 0000:0000", [] { LoadSample(true); }},
        {"every byte its own index",
         [] {
             auto* p = reinterpret_cast<std::uint8_t*>(VectorTable);
             for (int k = 0; k < 1024; ++k)
                 p[k] = static_cast<std::uint8_t>(k);
         }},
        {"mixed: random, null and IRET vectors",
         [] {
             std::uint32_t x = 12345;
             for (int i = 0; i < 256; ++i) {
                 x = x * 1103515245u + 12345u;
                 VectorEntry e{static_cast<std::uint16_t>(x >> 16), static_cast<std::uint16_t>(x >> 4)};
                 VectorTable[i] = i % 5 == 0 ? VectorEntry{0, 0} : e;
                 if (i % 3 == 0)
                     fake::PokeByte(e.segment, e.offset, 0xCF);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        c.setup();
        const std::string table = fake::TableBytes();
        std::string reg = ExportReg();
        EXPECT_EQ(reg, expected::Reg({table, expected::IretsIn(table, fake::M.memory)}));
        EXPECT_EQ(reg.size(), support::RegSize);
        std::vector<std::string> lines = SplitLines(reg);
        ASSERT_EQ(lines.size(), support::RegLines);

        // Lines 6 to 48: 5 entries, then 41 lines of 6, then the last 5, each
        // line but the last ending ",\"; read back they are the table's bytes.
        std::string bytes;
        for (std::size_t n = 6; n <= 48; ++n) {
            std::string line = lines[n - 1];
            EXPECT_EQ(line.size(), n == 6 ? 69u : n == 48 ? 59u : 73u) << "line " << n;
            if (n == 6) {
                ASSERT_TRUE(line.starts_with("\"@\"=hex:"));
                line.erase(0, 8);
            }
            if (n != 48) {
                ASSERT_TRUE(line.ends_with(",\\")) << "line " << n;
                line.resize(line.size() - 2);
            }
            for (std::size_t k = 0; k < line.size(); k += 3) {
                ASSERT_TRUE(k + 2 == line.size() || line[k + 2] == ',') << "line " << n;
                bytes += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
                EXPECT_EQ(line.substr(k, 2).find_first_of("abcdef"), std::string::npos);
            }
        }
        EXPECT_EQ(bytes, table);
        EXPECT_EQ(lines[48], "") << "line 49";
        EXPECT_EQ(lines[support::RegLines - 1], "") << "the last line";
    }
}
