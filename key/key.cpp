#include "key/key.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "key/masks.h"

namespace Pelmora {

namespace {

std::string count_of(std::size_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

std::string quoted(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Bytes of a UTF-8 character too: a field may cut one in half.
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int parse_key_field(const std::string& key, int field) {
    const auto first = static_cast<std::size_t>(4 * field);
    if (first >= key.size()) {
        // The field has nothing to read: the key is too short, whatever it holds.
        const std::string message =
            "The key has " + count_of(key.size(), "character", "characters") + "; the codec reads the first 16.";
        if (first > key.size()) {
            throw std::out_of_range(message);
        }
        throw std::invalid_argument(message);
    }
    const std::size_t count = std::min<std::size_t>(4, key.size() - first);
    const KeyPiece piece = read_key_piece(key.data() + first, count);
    if (piece.readable == 0) {
        throw unreadable_key_piece(first, count);
    }
    return static_cast<int>(static_cast<std::int32_t>(piece.value));
}

KeyPiece read_key_piece(const char* chars, std::size_t count) noexcept {
    using namespace masks;
    // Where std::strtol stands after each character, one mask per state: still
    // in the leading blanks; just past the sign; past a leading 0, which a 0x
    // prefix may follow; past "0x", a prefix only if a digit comes; in the
    // digits. After the character that ends the number no state is set.
    std::uint32_t blanks = ~0u, after_sign = 0, after_zero = 0, after_prefix = 0, in_digits = 0;
    std::uint32_t negative = 0, readable = 0, value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = static_cast<unsigned char>(chars[i]);
        const std::uint32_t blank = equal(c, ' ') | in_range(c, '\t', '\r');
        const std::uint32_t sign = equal(c, '+') | equal(c, '-');
        const std::uint32_t zero = equal(c, '0');
        const std::uint32_t x = equal(c | 0x20u, 'x');
        const std::uint32_t decimal = in_range(c, '0', '9');
        const std::uint32_t lower = in_range(c, 'a', 'f');
        const std::uint32_t upper = in_range(c, 'A', 'F');
        const std::uint32_t hex = decimal | lower | upper;
        const std::uint32_t digit = (decimal & (c - '0')) | (lower & (c - 'a' + 10)) | (upper & (c - 'A' + 10));

        const std::uint32_t number_may_start = blanks | after_sign;
        // A digit after "0x" makes it a prefix; the 0 before it was worth
        // nothing, so value * 16 + digit is right either way.
        const std::uint32_t take = (number_may_start | after_zero | after_prefix | in_digits) & hex;
        value = select(take, value * 16 + digit, value);
        readable |= take;
        negative |= blanks & equal(c, '-');

        const std::uint32_t next_after_zero = number_may_start & zero;
        in_digits = (number_may_start & hex & ~zero) | ((after_zero | after_prefix | in_digits) & hex);
        after_prefix = after_zero & x;
        after_zero = next_after_zero;
        after_sign = blanks & sign;
        blanks &= blank;
    }
    return {(value ^ negative) - negative, readable};
}

DigitPairs read_digit_pairs(const std::string& key) {
    DigitPairs pairs{SecretBytes((key.size() + 1) / 2), ~0u, 0};
    for (std::size_t i = 0; i < key.size(); i += 2) {
        const KeyPiece piece = read_key_piece(key.data() + i, std::min<std::size_t>(2, key.size() - i));
        pairs.bytes[i / 2] = static_cast<unsigned char>(piece.value & 0xFF);
        pairs.first_unreadable = masks::select(pairs.readable & ~piece.readable, i, pairs.first_unreadable);
        pairs.readable &= piece.readable;
    }
    return pairs;
}

SecretBytes read_cipher_key(const std::string& key) {
    DigitPairs pairs = read_digit_pairs(key);
    if (pairs.readable == 0) {
        throw unreadable_key_piece(pairs.first_unreadable,
                                   std::min<std::size_t>(2, key.size() - pairs.first_unreadable));
    }
    return std::move(pairs.bytes);
}

std::invalid_argument unreadable_key_piece(std::size_t first, std::size_t count) {
    const std::string where = count == 1 ? "character " + std::to_string(first) + " is"
                                         : "characters " + std::to_string(first) + " to " +
                                               std::to_string(first + count - 1) + " are";
    return std::invalid_argument("The key's " + where + " not hexadecimal; expected digits 0-9, a-f or A-F.");
}

std::string key_size_note(const std::string& key, std::size_t bytes) {
    return "The key has " + count_of(key.size(), "character", "characters") + " (" +
           count_of(bytes, "byte", "bytes") + "); use 32, 48 or 64 hexadecimal digits.";
}

}  // namespace Pelmora
