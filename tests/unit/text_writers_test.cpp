// What the four text writers (IVT file, listing, CSV and REG exports) share:
// an existing file is replaced, and every create, write and close failure
// ends the run with a message naming the file, leaving what was written.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "fake_machine.h"
#include "formats/csv.h"
#include "formats/ivt_writer.h"
#include "formats/listing.h"
#include "formats/reg.h"
#include "sample_table.h"

namespace {

struct Writer {
    void (*write)(const Text&);
    const char* extension;
};

const Writer Writers[] = {
    {WriteIvtFile, ".IVT"},
    {WriteListing, ".TXT"},
    {WriteCsvFile, ".CSV"},
    {WriteRegFile, ".REG"},
};

}  // namespace

TEST(TextWriters, ReplaceAnExistingFile)
{
    for (const Writer& w : Writers) {
        const std::string name = std::string("OLD") + w.extension;
        SCOPED_TRACE(name);
        LoadSample(false);
        std::string fresh = Export(w.write, name);
        fake::M.files[name].bytes = std::string(100000, 'x');
        EXPECT_EQ(Export(w.write, name), fresh);
    }
}

TEST(TextWriters, FailuresEndTheRunNamingTheFile)
{
    constexpr long Whole = 1 << 20;  // everything is written
    constexpr long NoFile = -1;
    constexpr long Untouched = -2;   // the read-only file keeps its bytes
    struct Failure {
        const char* what;
        void (*inject)(const std::string& name);
        const char* message;
        long kept;  // bytes of the complete file left in it
    };
    // Writes are not checked one by one: the first failure silences the rest
    // and the close reports it. What was written stays.
    const Failure failures[] = {
        {"a write fails at byte 100", [](const std::string&) { fake::M.fileLimit = 100; }, "Error closing file ", 100},
        {"a write fails at byte 1000", [](const std::string&) { fake::M.fileLimit = 1000; }, "Error closing file ",
         1000},
        {"a short write at byte 1000 (disk full)",
         [](const std::string&) {
             fake::M.fileLimit = 1000;
             fake::M.fileShortWrite = true;
         },
         "Error closing file ", 1000},
        {"a short write at byte 5000 (disk full)",
         [](const std::string&) {
             fake::M.fileLimit = 5000;
             fake::M.fileShortWrite = true;
         },
         "Error closing file ", 5000},
        {"the first write fails", [](const std::string&) { fake::M.fileLimit = 0; }, "Error closing file ", 0},
        {"the close fails", [](const std::string&) { fake::M.failClose = true; }, "Error closing file ", Whole},
        {"no file can be made", [](const std::string&) { fake::M.failCreate = true; }, "Unable to create file ",
         NoFile},
        {"a read-only file of that name",
         [](const std::string& name) { fake::M.files[name] = {"keep", true}; }, "Unable to create file ",
         Untouched},
    };
    for (const Writer& w : Writers) {
        const std::string name = std::string("X") + w.extension;
        LoadSample(false);
        const std::string whole = Export(w.write, name);
        for (const Failure& f : failures) {
            SCOPED_TRACE(name + ": " + f.what);
            LoadSample(false);
            f.inject(name);
            fake::Outcome o = fake::Run([&] { w.write(Text(name)); });
            EXPECT_EQ(o.code, 255);
            EXPECT_EQ(o.console, std::string("\r\nFATAL ERROR: ") + f.message + name);
            auto file = fake::M.files.find(name);
            if (f.kept == NoFile) {
                EXPECT_EQ(file, fake::M.files.end());
                continue;
            }
            ASSERT_NE(file, fake::M.files.end());
            EXPECT_EQ(file->second.bytes,
                      f.kept == Untouched ? "keep" : whole.substr(0, static_cast<std::size_t>(f.kept)));
        }
    }
}
