// Utils::hex_decode on any text, held to std::stoi in base 16 on each pair,
// which is how keys were always read. A pair without a readable digit throws
// std::invalid_argument naming the first such pair's place, never its
// characters; nothing else may escape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "key/key.h"
#include "transform/utils.h"

using Pelmora::Utils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> expected;
    std::size_t unreadable = size;
    for (std::size_t i = 0; i < size && unreadable == size; i += 2) {
        try {
            expected.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16) & 0xFF));
        } catch (const std::invalid_argument&) {
            unreadable = i;
        }
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = Utils::hex_decode(text);
    } catch (const std::invalid_argument& e) {
        PEL_FUZZ_CHECK(unreadable < size, text);
        const std::string message =
            Pelmora::unreadable_key_piece(unreadable, std::min<std::size_t>(2, size - unreadable)).what();
        PEL_FUZZ_CHECK(message == e.what(), e.what());
        return 0;
    }
    PEL_FUZZ_CHECK(unreadable == size, text);
    // One byte per pair, a single last digit forming a byte of its own.
    PEL_FUZZ_CHECK(bytes == expected, text);

    // Lower-case hex of the bytes reads back to them.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    PEL_FUZZ_CHECK(Utils::hex_decode(hex) == bytes, hex);
    return 0;
}
