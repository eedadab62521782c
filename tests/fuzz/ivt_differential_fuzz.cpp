// Fuzz target: the IVT reader against its reference model (tests/reference_reader.h).
//
// The input is the file. It is read by ReadIvtFile on the in-memory machine and
// by the model, four times: as it is; with a read error part-way; with the
// console full part-way (failing once or for good, with one of a few error
// numbers); and with a read error, a failed close and LineNumber about to wrap
// together. The fault points come from a hash of the input, so a run can be
// repeated. Console, exit code, table and LineNumber must agree byte for byte.
// Built like the other targets, with ../reference_reader.cpp linked in.
// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "reference_reader.h"

namespace {

reference::Result Compare(const reference::Input& in)
{
    reference::Result got = reference::RunReader(in);
    reference::Result want = reference::ReadIvtFile(in);
    std::string where = "read error at " + std::to_string(in.readLimit) + ", console full at " +
                        std::to_string(in.consoleLimit) + ", close fails " + std::to_string(in.failClose) +
                        ", LineNumber from " + std::to_string(in.lineNumber) + ": " + Shown(in.file);
    FUZZ_CHECK(got.console == want.console,
               where + "\n  console " + Shown(got.console) + "\n  model   " + Shown(want.console));
    FUZZ_CHECK(got.code == want.code, where + ": exit code " + std::to_string(got.code) + ", model " +
                                          std::to_string(want.code));
    FUZZ_CHECK(got.table == want.table, where + ": the table differs from the model's");
    FUZZ_CHECK(got.lineNumber == want.lineNumber, where + ": LineNumber " + std::to_string(got.lineNumber));
    return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Larger files only repeat what their first blocks show, more slowly.
    if (size > 40000)
        return 0;
    reference::Input plain;
    plain.file.assign(reinterpret_cast<const char*>(data), size);
    reference::Result result = Compare(plain);

    std::uint64_t h = support::Hash(plain.file);
    reference::Input in = plain;
    in.readLimit = static_cast<long>(h % (size + 1));
    in.readError = h & 0x100 ? 5 : 30;
    Compare(in);

    static const std::uint16_t errors[] = {0, 5, 29, 101, 300};
    in = plain;
    in.consoleLimit = static_cast<long>((h >> 16) % (result.console.size() + 1));
    in.consoleError = errors[(h >> 40) % 5];
    in.consoleRecovers = (h >> 44) & 1;
    Compare(in);

    in = plain;
    in.readLimit = static_cast<long>((h >> 24) % (size + 2));
    in.failClose = (h >> 45) & 1;
    in.lineNumber = (h >> 46) & 1 ? 0x7FFFFFFF - static_cast<std::int32_t>((h >> 47) % 8) : 0;
    Compare(in);
    return 0;
}
