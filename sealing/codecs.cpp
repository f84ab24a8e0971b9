/*
 * Converts bytes to and from base64 text using the standard 64-character alphabet and '=' padding.
 * Encoding packs each three bytes into a 24-bit group and emits four 6-bit indices, padding a one-
 * or two-byte tail. Decoding gathers six bits per character and stops at the first '=' or any
 * character outside the alphabet, so it returns the bytes of the readable prefix and never reports
 * an error.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sealing/codecs.h"

namespace Pelmora::sealing {

std::string base64_encode(const std::vector<unsigned char>& bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t size = bytes.size();
    std::string text;
    // Each group of three bytes, including a padded tail, yields four characters; for example, 4
    // bytes reserve (6 / 3) * 4 = 8.
    text.reserve((size + 2) / 3 * 4);

    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                    static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        text += alphabet[(group >> 6) & 0x3F];
        text += alphabet[group & 0x3F];
    }
    const std::size_t rest = size - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        }
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        // With only one leftover byte there are just 8 bits, so the third character is padding
        // too: byte 0x4D encodes as "TQ==".
        text += rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::vector<unsigned char> base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    // The + 2 covers a trailing two or three values, which add up to two bytes beyond the whole
    // groups.
    bytes.reserve(text.size() / 4 * 3 + 2);

    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        // '=' maps to npos, so padding ends decoding just as an invalid character does, and
        // anything after it is ignored.
        const std::size_t value = c == '=' ? std::string::npos : alphabet.find(c);
        if (value == std::string::npos) {
            break;
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes.push_back(static_cast<unsigned char>(group >> 16));
            bytes.push_back(static_cast<unsigned char>(group >> 8));
            bytes.push_back(static_cast<unsigned char>(group));
            group = 0;
            count = 0;
        }
    }
    // Two or three values left give one or two bytes; their spare low bits are
    // dropped unchecked. One value alone carries no whole byte.
    if (count == 2) {
        // Two values hold 12 bits, and the byte is their top 8: "TQ" gives 19 << 6 | 16 = 1232,
        // and 1232 >> 4 = 77 = 0x4D.
        bytes.push_back(static_cast<unsigned char>(group >> 4));
    } else if (count == 3) {
        bytes.push_back(static_cast<unsigned char>(group >> 10));
        bytes.push_back(static_cast<unsigned char>(group >> 2));
    }
    return bytes;
}

}  // namespace Pelmora::sealing
