// The reference model of ReadIvtFile for the tests: the line rules, the line
// kinds, ParseInterruptLine, HexToLong and the pending-failure rules of text
// files, written out as plainly as possible, one character at a time, with
// none of the reader's shortcuts. The differential tests and the fuzz targets
// run the same file through the reader and through this model and compare
// every byte; it is the only model of those rules in the tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace reference {

// The file and the faults of one run, as tests/fake_machine.h injects them.
struct Input {
    std::string file;
    bool present = true;            // false: the file cannot be opened
    long readLimit = -1;            // a read of byte readLimit fails (-1: never)
    std::uint16_t readError = 30;
    long consoleLimit = -1;         // a console write past this many bytes fails
    std::uint16_t consoleError = 101;
    bool consoleRecovers = false;   // only the write that reaches the limit fails
    bool failClose = false;
    std::int32_t lineNumber = 0;    // LineNumber before the reading
};

struct Result {
    int code = -1;                  // -1: the reader returned
    std::string console;
    std::string table;              // the 1024 bytes of the VectorTable
    std::int32_t lineNumber = 0;
};

// What ReadIvtFile("IN.IVT") does on a fresh machine with this input.
Result ReadIvtFile(const Input& input);

// The same input through the real ReadIvtFile, on the in-memory machine of the
// unit tests (tests/fake_machine.h), for comparing with the model.
Result RunReader(const Input& input);

// The one model of HexToLong for the tests: every digit weighed with 16 to the
// power of its place from the right, in 32 bits; any non-digit gives 0.
std::int32_t HexToLong(const std::string& text);
// The model of Power: base multiplied count times, in 32 bits.
std::uint32_t Power(std::uint16_t base, std::uint16_t count);

}  // namespace reference
