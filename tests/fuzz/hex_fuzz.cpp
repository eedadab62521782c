// Fuzz target: HexToLong and Power against straightforward models.
//
// The input is the text (cut to the 255 characters every text of the system
// holds); its first four bytes are also a base and a count for Power.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "table/hex.h"

namespace {

// Shifting in four bits per digit keeps exactly the last eight digits: the
// value modulo 2^32. One character that is no digit makes the whole text 0.
std::int32_t ModelHexToLong(std::string_view text)
{
    std::uint32_t value = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            return 0;
        value = value << 4 | d;
    }
    return static_cast<std::int32_t>(value);
}

// Square and multiply, modulo 2^32.
std::uint32_t ModelPower(std::uint32_t base, unsigned count)
{
    std::uint32_t result = 1;
    for (; count != 0; count >>= 1, base *= base)
        if (count & 1)
            result *= base;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    std::int32_t got = HexToLong(text);
    std::int32_t want = ModelHexToLong(text);
    FUZZ_CHECK(got == want, "HexToLong(\"" + Shown(std::string(text)) + "\") = " + std::to_string(got) +
                                ", expected " + std::to_string(want));

    if (size >= 4) {
        auto base = static_cast<std::uint16_t>(data[0] | data[1] << 8);
        // Counts above a few hundred only repeat what the wrap shows already,
        // and cost time: keep them to 0..1023.
        auto count = static_cast<std::uint16_t>((data[2] | data[3] << 8) & 0x3FF);
        std::uint32_t p = Power(base, count);
        FUZZ_CHECK(p == ModelPower(base, count), "Power(" + std::to_string(base) + ", " + std::to_string(count) +
                                                     ") = " + std::to_string(p));
    }
    return 0;
}
