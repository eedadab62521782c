// The operations on the live vector table.
#include "machine/live_table.h"

#include "formats/ivt_reader.h"
#include "machine/services.h"
#include "machine/text_file.h"
#include "table/vector_table.h"

void RestoreLoadTimeVectors()
{
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k) {
        VectorEntry e = LoadTimeVector(k);
        SetVector(LoadTimeVectorNumbers[k], e.segment, e.offset);
    }
}

void SnapshotLiveTable()
{
    ReadLiveTable(VectorTable);
}

namespace {
constexpr std::string_view Warning = "*** Use this undocumented function with extreme care!!!! ***";

void WriteWarning()
{
    WriteLine(Output, Warning);
    ShowNow(Output);
    TestOutput();
}
}  // namespace

void PatchLiveTable(const Text& inputName, const Text& /*outputName: no file is made*/)
{
    WriteWarning();
    ReadIvtFile(inputName);
    for (int i = 0; i < VectorCount; ++i) {
        VectorEntry e = VectorTable[i];
        if (IsNullVector(e))
            continue;  // a null entry is one the file did not set
        auto n = static_cast<std::uint8_t>(i);
        VectorEntry live = ReadLiveVector(n);
        Text line("PATCHing current Interrupt $");
        line += HexByte(n);
        line += " from ";
        line += HexWord(live.segment);
        line += ':';
        line += HexWord(live.offset);
        line += " to ";
        line += HexWord(e.segment);
        line += ':';
        line += HexWord(e.offset);
        // Each change is on the screen before it takes effect; a line that
        // cannot be shown leaves its vector unset.
        WriteLine(Output, line);
        ShowNow(Output);
        TestOutput();
        SetVector(n, e.segment, e.offset);
    }
    WriteWarning();
}
