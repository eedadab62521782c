// The CSV export compared with whole expected files, its length rule, and the
// create, write and close failures that the CSV and REG exports share.
#include <gtest/gtest.h>

#include <cstring>

#include "sample_table.h"
#include "expected_exports.h"
#include "fake_machine.h"
#include "formats/csv.h"
#include "formats/reg.h"
#include "table/vector_table.h"

namespace {

struct Writer {
    void (*write)(const Text&);
    const char* name;
};

// Runs one export to its end and gives the file it made.
std::string Export(void (*write)(const Text&), const std::string& name)
{
    fake::Outcome o = fake::Run([&] { write(Text(name)); });
    EXPECT_EQ(o.code, -1) << "the export ended the run: " << o.console;
    EXPECT_EQ(o.console, "");
    auto it = fake::M.files.find(name);
    return it == fake::M.files.end() ? "(no file)" : it->second.bytes;
}

}  // namespace

TEST(CsvExport, ExampleTableWholeFile)
{
    for (bool iretAtZero : {false, true}) {
        SCOPED_TRACE(iretAtZero ? "CFh at 0000:0000" : "00h at 0000:0000");
        expected::Table t = LoadExample(iretAtZero);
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
             for (int i = 0; i < 256; ++i)
                 VectorTable[i] = {static_cast<std::uint16_t>(0x1000 + i), 0xF000};
         },
         support::CsvSize(0)},
        {"none null, all IRETs",
         [] {
             fake::PokeByte(0xF000, 0xFF53, 0xCF);
             for (int i = 0; i < 256; ++i)
                 VectorTable[i] = {0xFF53, 0xF000};
         },
         support::CsvSize(256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        c.setup();
        std::string csv = Export(WriteCsvFile, "X.CSV");
        EXPECT_EQ(csv.size(), c.size);
        EXPECT_EQ(csv, expected::Csv({fake::TableBytes(), expected::IretsIn(fake::TableBytes(), fake::M.memory)}));
    }
}

TEST(Exports, ReplaceAnExistingFile)
{
    for (auto [write, name] : {Writer{WriteCsvFile, "OLD.CSV"}, Writer{WriteRegFile, "OLD.REG"}}) {
        LoadExample(false);
        std::string fresh = Export(write, name);
        fake::M.files[name].bytes = std::string(100000, 'x');
        EXPECT_EQ(Export(write, name), fresh) << name;
    }
}

TEST(Exports, FailuresEndTheRunNamingTheFile)
{
    constexpr long Whole = 1 << 20;  // everything is written
    constexpr long NoFile = -1;
    constexpr long Untouched = -2;   // the read-only file keeps its bytes
    struct Case {
        const char* what;
        void (*inject)(const std::string& name);
        const char* message;
        long kept;  // bytes of the complete export left in the file
    };
    const Case cases[] = {
        {"a write fails at byte 1000", [](const std::string&) { fake::M.fileLimit = 1000; }, "Error closing file ",
         1000},
        {"a short write at byte 1000 (disk full)",
         [](const std::string&) {
             fake::M.fileLimit = 1000;
             fake::M.fileShortWrite = true;
         },
         "Error closing file ", 1000},
        {"the first write fails", [](const std::string&) { fake::M.fileLimit = 0; }, "Error closing file ", 0},
        {"the close fails", [](const std::string&) { fake::M.failClose = true; }, "Error closing file ", Whole},
        {"no file can be made", [](const std::string&) { fake::M.failCreate = true; }, "Unable to create file ",
         NoFile},
        {"a read-only file of that name",
         [](const std::string& name) { fake::M.files[name] = {"keep", true}; }, "Unable to create file ",
         Untouched},
    };
    for (auto [write, name] : {Writer{WriteCsvFile, "X.CSV"}, Writer{WriteRegFile, "X.REG"}}) {
        LoadExample(false);
        const std::string whole = Export(write, name);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            LoadExample(false);
            c.inject(name);
            fake::Outcome o = fake::Run([&] { write(Text(name)); });
            EXPECT_EQ(o.code, 255);
            EXPECT_EQ(o.console, std::string("\r\nFATAL ERROR: ") + c.message + name);
            auto file = fake::M.files.find(name);
            if (c.kept == NoFile) {
                EXPECT_EQ(file, fake::M.files.end());
                continue;
            }
            ASSERT_NE(file, fake::M.files.end());
            EXPECT_EQ(file->second.bytes, c.kept == Untouched ? "keep" : whole.substr(0, static_cast<std::size_t>(c.kept)));
        }
    }
}
