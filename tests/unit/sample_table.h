// The sample table (tests/support.h) loaded into the in-memory machine, and a
// run of one file writer on it, for the unit tests of the writers.
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "expected_exports.h"
#include "fake_machine.h"
#include "support.h"
#include "table/vector_table.h"

// The sample vectors, the rest null, on a machine whose byte at the sample's
// IRET is CFh; with iretAtZero the byte at 0000:0000 is one too, so every null
// vector points at an IRET.
inline expected::Table LoadSample(bool iretAtZero)
{
    fake::Reset();
    for (const support::SampleVector& v : support::SampleVectors)
        VectorTable[v.number] = {v.offset, v.segment};
    fake::PokeByte(support::SampleIret.segment, support::SampleIret.offset, 0xCF);
    if (iretAtZero)
        fake::PokeByte(0x0000, 0x0000, 0xCF);
    expected::Table t{fake::TableBytes(), {}};
    for (int i = 0; i < 256; ++i)
        t.iret[i] = i == support::SampleIret.number || (iretAtZero && VectorTable[i].segment == 0 && VectorTable[i].offset == 0);
    return t;
}

// Runs one writer to its end and gives the file it made. A writer of a file
// says nothing and does not end the run.
inline std::string Export(void (*write)(const Text&), const std::string& name)
{
    fake::Outcome o = fake::Run([&] { write(Text(name)); });
    EXPECT_EQ(o.code, -1) << "the writer ended the run: " << o.console;
    EXPECT_EQ(o.console, "");
    auto it = fake::M.files.find(name);
    return it == fake::M.files.end() ? "(no file)" : it->second.bytes;
}
