// The CSV export: a header row and one row of six fields per vector.
// SPDX-License-Identifier: MIT
#include "formats/csv.h"

#include "formats/output_file.h"
#include "machine/live_table.h"
#include "table/hex.h"
#include "table/vector_table.h"

using namespace std::string_view_literals;  // literals whose length is known when compiled

namespace {
TextFile CsvFile;

std::string_view Truth(bool b) { return b ? "TRUE"sv : "FALSE"sv; }
}  // namespace

void WriteCsvFile(const Text& name)
{
    CreateOutputFile(CsvFile, name);
    WriteLine(CsvFile, "'Interrupt','Ptr','Segment','Offset','NullPtr','Ptr2IRET'"sv);
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        Text row;
        AppendHexByte(row, static_cast<std::uint8_t>(i));
        row += ',';
        AppendFarPointer(row, e.segment, e.offset);
        // The segment and offset fields are the digits of the pointer just
        // written ("nn,ssss:oooo"): copied, not converted again.
        std::string_view segment = Slice(row, 3, 4);
        std::string_view offset = Slice(row, 8, 4);
        row += ',';
        row += segment;
        row += ',';
        row += offset;
        row += ',';
        row += Truth(IsNullVector(e));
        row += ',';
        row += Truth(PointsToIret(e));
        WriteLine(CsvFile, row);
    }
    CloseOutputFile(CsvFile, name);
}
