// The key's pieces are read without std::stoi, so that no branch depends on
// the key's characters; these tests hold that reading to std::stoi in base 16,
// which is how keys were always read: every piece of one and two characters,
// pieces of three and four characters over the characters that steer the
// reading, and random ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "key/key.h"
#include "sealing/support.h"

namespace {

using Pelmora::read_key_piece;

// What std::stoi makes of the piece in base 16, or nothing where it throws
// std::invalid_argument.
std::optional<int> stoi_of(const std::string& piece) {
    try {
        return std::stoi(piece, nullptr, 16);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// An empty string when the reading agrees with std::stoi, else what differs.
std::string disagreement(const std::string& piece) {
    const std::optional<int> expected = stoi_of(piece);
    const Pelmora::KeyPiece read = read_key_piece(piece.data(), piece.size());
    const bool readable = read.readable == ~0u;
    if (read.readable != 0 && !readable) {
        return "readable is no mask";
    }
    if (readable != expected.has_value()) {
        return readable ? "read, std::stoi throws" : "not read, std::stoi gives " + std::to_string(*expected);
    }
    if (readable && static_cast<int>(read.value) != *expected) {
        return "value " + std::to_string(static_cast<int>(read.value)) + ", std::stoi gives " +
               std::to_string(*expected);
    }
    return "";
}

std::string escaped(const std::string& piece) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

void expect_agreement(const std::string& piece) {
    const std::string difference = disagreement(piece);
    EXPECT_EQ("", difference) << "piece \"" << escaped(piece) << "\"";
}

TEST(KeyPieces, EveryPieceOfOneOrTwoCharactersReadsAsStoi) {
    for (int first = 0; first < 256; ++first) {
        expect_agreement(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            expect_agreement(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
}

TEST(KeyPieces, PiecesOfThreeAndFourCharactersReadAsStoi) {
    // Each character that steers the reading (NUL, blanks, signs, the 0 and x
    // of a prefix, digits of each kind) and two that end it.
    const std::string alphabet(std::string("\0\t\r +-07aFxXg:", 14));
    for (const std::size_t length : {3u, 4u}) {
        std::vector<std::size_t> at(length, 0);
        for (;;) {
            std::string piece;
            for (const std::size_t i : at) piece += alphabet[i];
            expect_agreement(piece);
            std::size_t k = 0;
            while (k < length && ++at[k] == alphabet.size()) at[k++] = 0;
            if (k == length) break;
        }
    }
}

TEST(KeyPieces, RandomPiecesReadAsStoi) {
    std::mt19937 engine = sealing_test::seeded_engine(20240613);
    // Half the characters from those that steer the reading, half any byte.
    const std::string steering(std::string("\0\t\n\v\f\r +-0x9aAfF", 16));
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 100000; ++n) {
        std::string piece(1 + n % 4, '\0');
        for (char& c : piece) {
            const int b = byte(engine);
            c = (b & 1) != 0 ? steering[static_cast<std::size_t>(b >> 1) % steering.size()] : static_cast<char>(byte(engine));
        }
        const std::string difference = disagreement(piece);
        ASSERT_EQ("", difference) << "piece \"" << escaped(piece) << "\"";
    }
}

TEST(KeyPieces, DigitPairsNameTheFirstUnreadablePair) {
    const struct {
        const char* key;
        std::size_t first_unreadable;
    } cases[] = {
        {"zz", 0},
        {"00zz11yy", 2},
        {"0011223344556677889900aabbccddz", 30},
        {"0011 -", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Pelmora::DigitPairs pairs = Pelmora::read_digit_pairs(c.key);
        EXPECT_EQ(0u, pairs.readable);
        EXPECT_EQ(c.first_unreadable, pairs.first_unreadable);
    }
    const Pelmora::DigitPairs pairs = Pelmora::read_digit_pairs("-1 f0x+f");
    EXPECT_EQ(~0u, pairs.readable);
    EXPECT_EQ(sealing_test::from_hex("ff0f000f"), sealing_test::Bytes(pairs.bytes.begin(), pairs.bytes.end()));
}

}  // namespace
