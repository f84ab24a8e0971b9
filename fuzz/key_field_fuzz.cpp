// Pelmora::parse_key_field on any key and field index, held to std::stoi in
// base 16 on the field's characters. A field that starts beyond the key throws
// std::out_of_range; one that starts at its end or holds no hex digit
// std::invalid_argument. Both messages are one line whatever bytes the key
// holds, and a field's message names its place, never its characters.
// Nothing else may escape.
//
// Input: byte 0 is the field, as a signed byte; the rest is the key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "key/key.h"

using namespace pel_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const int field = static_cast<std::int8_t>(in.byte());
    const std::string key = in.rest();
    const auto first = static_cast<std::size_t>(4 * field);
    const bool inside = field >= 0 && first < key.size();
    std::optional<int> expected;
    if (inside) {
        try {
            expected = std::stoi(key.substr(first, 4), nullptr, 16);
        } catch (const std::invalid_argument&) {
        }
    }
    int value;
    try {
        value = Pelmora::parse_key_field(key, field);
    } catch (const std::invalid_argument& e) {
        PEL_FUZZ_CHECK(std::strchr(e.what(), '\n') == nullptr, e.what());
        PEL_FUZZ_CHECK(!expected, e.what());
        if (inside) {
            const std::string message =
                Pelmora::unreadable_key_piece(first, std::min<std::size_t>(4, key.size() - first)).what();
            PEL_FUZZ_CHECK(message == e.what(), e.what());
        }
        return 0;
    } catch (const std::out_of_range& e) {
        PEL_FUZZ_CHECK(std::strchr(e.what(), '\n') == nullptr, e.what());
        return 0;
    }
    PEL_FUZZ_CHECK(expected && value == *expected, std::to_string(value));
    // At most four characters: "ffff" at the top, "-fff" at the bottom.
    PEL_FUZZ_CHECK(value >= -0xfff && value <= 0xffff, std::to_string(value));
    PEL_FUZZ_CHECK(field >= 0 && static_cast<std::size_t>(4 * field) <= key.size(), std::to_string(field));
    return 0;
}
