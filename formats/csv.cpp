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
    // A row begins with fields of fixed width, "nn,ssss:oooo,ssss,oooo,": their
    // commas and colon stay in place from row to row, only the digits are
    // written anew (the segment and offset fields copied from the pointer's);
    // the two truths and the line end follow.
    char row[] = "nn,ssss:oooo,ssss,oooo,FALSE,FALSE\r\n";
    constexpr std::size_t Truths = 23;
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        PutHexDigits(row, static_cast<std::uint8_t>(i), 2);
        PutHexDigits(row + 3, e.segment, 4);
        PutHexDigits(row + 8, e.offset, 4);
        __builtin_memcpy(row + 13, row + 3, 4);
        __builtin_memcpy(row + 18, row + 8, 4);
        std::size_t size = Truths;
        for (std::string_view truth : {Truth(IsNullVector(e)), Truth(PointsToIret(e))}) {
            __builtin_memcpy(row + size, truth.data(), truth.size());
            size += truth.size();
            row[size++] = ',';
        }
        row[size - 1] = '\r';
        row[size++] = '\n';
        WriteText(CsvFile, {row, size});
    }
    CloseOutputFile(CsvFile, name);
}
