// The CSV export: a header row and one row of six fields per vector.
#include "formats/csv.h"

#include "formats/output_file.h"
#include "machine/live_table.h"
#include "table/hex.h"
#include "table/vector_table.h"

namespace {
TextFile CsvFile;

std::string_view Truth(bool b) { return b ? "TRUE" : "FALSE"; }
}  // namespace

void WriteCsvFile(const Text& name)
{
    CreateOutputFile(CsvFile, name);
    WriteLine(CsvFile, "'Interrupt','Ptr','Segment','Offset','NullPtr','Ptr2IRET'");
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        Text row = HexByte(static_cast<std::uint8_t>(i));
        row += ',';
        AppendFarPointer(row, e.segment, e.offset);
        row += ',';
        row += HexWord(e.segment);
        row += ',';
        row += HexWord(e.offset);
        row += ',';
        row += Truth(IsNullVector(e));
        row += ',';
        row += Truth(PointsToIret(e));
        WriteLine(CsvFile, row);
    }
    CloseOutputFile(CsvFile, name);
}
