// The key expansion of FIPS-197, which both engines start from: the hardware
// engine takes its round keys as they come, the portable engine turns them into
// bit planes. SubWord is the S-box circuit, so the expansion has no table
// indexed by, and no branch on, a byte of the key.
#include <cstdint>
#include <stdexcept>

#include "sealing/aes.h"
#include "sealing/sbox_circuit.h"

namespace plusaes::detail {

namespace {

using bitsliced::Plane;
using bitsliced::Planes;
using bitsliced::transpose8;

std::uint32_t load_word(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void store_word(std::uint32_t word, unsigned char* bytes) {
    for (int row = 0; row < 4; ++row) {
        bytes[row] = static_cast<unsigned char>(word >> (8 * row));
    }
}

// A word's four bytes into bits 0 to 3 of the planes, and back.
void word_to_planes(std::uint32_t word, Plane* planes) {
    const std::uint64_t t = transpose8(word);
    for (int b = 0; b < 8; ++b) planes[b] = (t >> (8 * b)) & 0x0F;
}

std::uint32_t word_from_planes(const Plane* planes) {
    std::uint64_t t = 0;
    for (int b = 0; b < 8; ++b) t |= (planes[b] & 0x0F) << (8 * b);
    return static_cast<std::uint32_t>(transpose8(t));
}

}  // namespace

std::uint32_t sub_word(std::uint32_t word) {
    Planes planes;
    word_to_planes(word, planes);
    bitsliced::sbox_planes(planes);
    return word_from_planes(planes);
}

std::uint32_t rot_word(std::uint32_t word) {
    return (word >> 8) | (word << 24);
}

bool is_valid_key_size(std::uint64_t size) {
    return size == 16 || size == 24 || size == 32;
}

int get_round_count(int key_size) {
    switch (key_size) {
        case 16:
            return 10;
        case 24:
            return 12;
        case 32:
            return 14;
        default:
            throw std::invalid_argument("Invalid key size");
    }
}

void expand_key_into(const unsigned char* key, int key_size, State* round_keys) {
    // Rcon[i] = x^(i-1) in row 0; entry 0 is never read.
    static constexpr std::uint32_t kRoundConstants[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10,
                                                          0x20, 0x40, 0x80, 0x1B, 0x36};
    const int key_words = key_size / 4;
    const int total_words = 4 * (get_round_count(key_size) + 1);
    auto word = [round_keys](int i) -> std::uint32_t& { return round_keys[i / 4][i % 4]; };

    for (int i = 0; i < key_words; ++i) {
        word(i) = load_word(key + 4 * i);
    }
    for (int i = key_words; i < total_words; ++i) {
        std::uint32_t temp = word(i - 1);
        if (i % key_words == 0) {
            temp = sub_word(rot_word(temp)) ^ kRoundConstants[i / key_words];
        } else if (key_words > 6 && i % key_words == 4) {
            temp = sub_word(temp);
        }
        word(i) = word(i - key_words) ^ temp;
    }
}

void copy_state_to_bytes(const State& state, unsigned char* data) {
    for (int column = 0; column < 4; ++column) {
        store_word(state[column], data + 4 * column);
    }
}

}  // namespace plusaes::detail
