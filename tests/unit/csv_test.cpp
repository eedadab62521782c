// The CSV export compared with whole expected files, and its length rule.
// (Its failures are in text_writers_test.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "expected_exports.h"
#include "fake_machine.h"
#include "formats/csv.h"
#include "sample_table.h"
#include "table/vector_table.h"

// Exports known tables with WriteCsvFile and compares the bytes with a separately built text and
// with a size worked out from the number of TRUE fields. The writer reads the shared machine, so
// the table is loaded before each export.
TEST(CsvExport, SampleTableWholeFile)
{
    // A null vector points at 0000:0000, so the one byte there decides Ptr2IRET for all 253 null
    // rows.
    for (bool iretAtZero : {false, true}) {
        SCOPED_TRACE(iretAtZero ? "CFh at 0000:0000" : "00h at 0000:0000");
        expected::Table t = LoadSample(iretAtZero);
        std::string csv = Export(WriteCsvFile, "VECTABLE.CSV");
        EXPECT_EQ(csv, expected::Csv(t));

        // The rows of the set vectors and of two null ones, typed out.
        EXPECT_TRUE(csv.starts_with("'Interrupt','Ptr','Segment','Offset','NullPtr','Ptr2IRET'\r\n"
                                    "00,0294:10A8,0294,10A8,FALSE,FALSE\r\n"
                                    "01,0070:06F4,0070,06F4,FALSE,TRUE\r\n"));
        EXPECT_NE(csv.find("\r\n08,F000:FEA5,F000,FEA5,FALSE,FALSE\r\n"), std::string::npos);
        EXPECT_NE(csv.find(iretAtZero ? "\r\n60,0000:0000,0000,0000,TRUE,TRUE\r\n"
                                      : "\r\n60,0000:0000,0000,0000,TRUE,FALSE\r\n"),
                  std::string::npos);
        EXPECT_TRUE(csv.ends_with(iretAtZero ? "\r\nFF,0000:0000,0000,0000,TRUE,TRUE\r\n"
                                             : "\r\nFF,0000:0000,0000,0000,TRUE,FALSE\r\n"));
        // 253 null vectors and one IRET; with CFh at 0000:0000 the nulls count twice.
        EXPECT_EQ(csv.size(), support::CsvSize(iretAtZero ? 253 * 2 + 1 : 253 + 1));
    }
}

// The heading takes 59 bytes and a row with two FALSE fields 36, so 59 + 256 * 36 = 9275 is the
// longest file.
TEST(CsvExport, LengthIsOneByteLessPerTrue)
{
    struct Case {
        const char* what;
        void (*setup)();
        std::size_t size;
    };
    const Case cases[] = {
        {"all null, 00h at 0000:0000", [] {}, support::CsvSize(256)},
        {"all null, CFh at 0000:0000", [] { fake::PokeByte(0, 0, 0xCF); }, support::CsvSize(512)},
        {"none null, none an IRET",
         [] {
             // Entries are written offset first: F000:1000 to F000:10FF.
             for (int i = 0; i < 256; ++i)
                 VectorTable[i] = {static_cast<std::uint16_t>(0x1000 + i), 0xF000};
         },
         support::CsvSize(0)},
        {"none null, all IRETs",
         [] {
             // One CFh is enough, because all 256 vectors point at this byte.
             fake::PokeByte(0xF000, 0xFF53, 0xCF);
             for (int i = 0; i < 256; ++i)
                 VectorTable[i] = {0xFF53, 0xF000};
         },
         support::CsvSize(256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before setup, which it would otherwise undo; the first case relies on the null
        // table it leaves.
        fake::Reset();
        c.setup();
        std::string csv = Export(WriteCsvFile, "X.CSV");
        EXPECT_EQ(csv.size(), c.size);
        EXPECT_EQ(csv, expected::Csv({fake::TableBytes(), expected::IretsIn(fake::TableBytes(), fake::M.memory)}));
    }
}
