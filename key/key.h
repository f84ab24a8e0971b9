// Reading the codec key: the four key fields of the transform, the digit pairs
// of the cipher key, and the words their failures use to say where the key is
// wrong. Neither the linear algebra nor the cipher is needed for it: the cipher
// takes the bytes from here and only tests their size.
//
// No message quotes the key: a failure names the positions of the characters
// at fault and what was expected there, never what they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "key/wipe.h"

namespace Pelmora {

// Key field f (0: noise, 1: scale, 2: shear, 3: rotation) is characters 4f to
// 4f+3 of the key (fewer at its end), read as read_key_piece does. Throws
// std::out_of_range when the field starts beyond the end of the key,
// std::invalid_argument when it starts exactly at the end or holds no
// hexadecimal digit. The messages say which characters are at fault.
int parse_key_field(const std::string& key, int field);

// One piece of the key read as std::stoi reads it in base 16: leading blanks
// (space, \t, \n, \v, \f, \r), one sign, a 0x or 0X prefix where a hexadecimal
// digit follows it, then hexadecimal digits up to the first other character,
// which ends the number (as does a NUL). Keys were always read this way, so
// the leniency is part of the format.
struct KeyPiece {
    // The number in two's complement; 0 when the piece is not readable.
    std::uint32_t value;
    // All ones when a digit was read, zero when std::stoi would have thrown
    // std::invalid_argument.
    std::uint32_t readable;
};

// Reads `count` characters (at most 4, so the value fits an int) without a
// branch on, or a table indexed by, any of them: the caller turns `readable`
// into its one branch, whether the key is usable.
KeyPiece read_key_piece(const char* chars, std::size_t count) noexcept;

// The cipher key's bytes from the codec key's digit pairs: two characters to a
// byte, a single last character a byte of its own, each piece read as
// read_key_piece does and without a branch on, or a table indexed by, any
// character. `readable` is all ones when every pair holds a hexadecimal digit;
// otherwise `first_unreadable` is where the first pair without one starts, and
// the bytes mean nothing.
struct DigitPairs {
    SecretBytes bytes;
    std::uint32_t readable;
    std::size_t first_unreadable;
};
DigitPairs read_digit_pairs(const std::string& key);

// The cipher key's bytes, as read_digit_pairs gives them, with the verdict
// turned into its one failure: std::invalid_argument (unreadable_key_piece)
// for the first pair without a hexadecimal digit. The bytes are wiped when
// their storage goes, on that failure too.
SecretBytes read_cipher_key(const std::string& key);

// The failure of the piece of `count` characters from `first` that holds no
// hexadecimal digit: "The key's characters 20 to 21 are not hexadecimal;
// expected digits 0-9, a-f or A-F."
std::invalid_argument unreadable_key_piece(std::size_t first, std::size_t count);

// The generator seed of a key-field value: sign-extended to 64 bits.
inline std::uint64_t key_seed(int field_value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(field_value));
}

// What follows the cipher's refusal of a key whose digit pairs gave `bytes`
// bytes: "The key has 40 characters (20 bytes); use 32, 48 or 64 hexadecimal
// digits." Characters, not digits: a blank, a sign or a 0x prefix is read
// within its pair but is no digit.
std::string key_size_note(const std::string& key, std::size_t bytes);

// The text between double quotes, escaped so that a message stays one
// printable line whatever bytes the host passed (a metric name, a member name).
std::string quoted(const std::string& text);

}  // namespace Pelmora
