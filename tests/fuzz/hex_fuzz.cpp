// Fuzz target: HexToLong and Power against the tests' models of them
// (tests/reference_reader.h).
//
// The input is the text (cut to the 255 characters a text holds); its first
// four bytes are also a base and a count for Power.
// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "reference_reader.h"
#include "table/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    std::int32_t got = HexToLong(text);
    std::int32_t want = reference::HexToLong(std::string(text));
    FUZZ_CHECK(got == want, "HexToLong(\"" + Shown(std::string(text)) + "\") = " + std::to_string(got) +
                                ", expected " + std::to_string(want));

    if (size >= 4) {
        auto base = static_cast<std::uint16_t>(data[0] | data[1] << 8);
        // Counts above a few hundred only repeat what the wrap shows already,
        // and cost time: keep them to 0..1023.
        auto count = static_cast<std::uint16_t>((data[2] | data[3] << 8) & 0x3FF);
        std::uint32_t p = Power(base, count);
        FUZZ_CHECK(p == reference::Power(base, count), "Power(" + std::to_string(base) + ", " + std::to_string(count) +
                                                     ") = " + std::to_string(p));
    }
    return 0;
}
