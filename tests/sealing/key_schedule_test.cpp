// The key schedule both engines start from, held to FIPS-197: its key
// expansion examples, and the S-box circuit of its SubWord held to the
// standard's tables.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "reference/aes_reference.h"
#include "sealing/aes.h"
#include "sealing/support.h"

namespace {

using plusaes::detail::State;
using sealing_test::Bytes;
using sealing_test::from_hex;

// A word as FIPS-197 lists it (first byte most significant) in this library's
// little-endian column layout.
std::uint32_t from_listing(std::uint32_t listed) {
    // Reverses the byte order: the listing's first byte 0x09 of A.1's w3, 0x09cf4f3c, lands in the
    // lowest byte, giving 0x3c4fcf09.
    return (listed >> 24) | ((listed >> 8) & 0x0000FF00u) | ((listed << 8) & 0x00FF0000u) | (listed << 24);
}

// The 60 words of the longest schedule; shorter keys fill fewer.
struct Schedule {
    // AES-256 runs 14 rounds and so needs 15 round keys of four words each, 60 words in all.
    State round_keys[15];

    // Maps a word index to a round key and a column: w23 is column 3 of round key 5.
    std::uint32_t word(int index) const { return round_keys[index / 4][index % 4]; }
};

Schedule expand(const Bytes& key) {
    // Value-initialized, so the round keys that a shorter key leaves unfilled stay zero.
    Schedule schedule{};
    plusaes::detail::expand_key_into(key.data(), static_cast<int>(key.size()), schedule.round_keys);
    return schedule;
}

struct ScheduleWord {
    const char* name;
    const char* key;
    int index;
    std::uint32_t listed;
};

const char kKeyA1[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kKeyA2[] = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char kKeyA3[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

// Indices equal to the key's word count (4, 6 and 8) are the first words built with RotWord and a
// round constant. Indices 43, 51 and 59 are each schedule's last word, 4 × (rounds + 1) − 1.
const ScheduleWord kScheduleWords[] = {
    // FIPS-197 A.1 (AES-128)
    {"A.1 w3", kKeyA1, 3, 0x09cf4f3c},
    {"A.1 w4", kKeyA1, 4, 0xa0fafe17},
    {"A.1 w5", kKeyA1, 5, 0x88542cb1},
    {"A.1 w10", kKeyA1, 10, 0x5935807a},
    {"A.1 w23", kKeyA1, 23, 0x11f915bc},
    {"A.1 w36", kKeyA1, 36, 0xac7766f3},
    {"A.1 w43", kKeyA1, 43, 0xb6630ca6},
    // FIPS-197 A.2 (AES-192)
    {"A.2 w5", kKeyA2, 5, 0x522c6b7b},
    {"A.2 w6", kKeyA2, 6, 0xfe0c91f7},
    {"A.2 w11", kKeyA2, 11, 0x5c56fec2},
    {"A.2 w12", kKeyA2, 12, 0x4db7b4bd},
    {"A.2 w29", kKeyA2, 29, 0xd19da4e1},
    {"A.2 w45", kKeyA2, 45, 0x8fcc5006},
    {"A.2 w51", kKeyA2, 51, 0x01002202},
    // FIPS-197 A.3 (AES-256); w12 and w20 take the extra SubWord step
    {"A.3 w7", kKeyA3, 7, 0x0914dff4},
    {"A.3 w8", kKeyA3, 8, 0x9ba35411},
    {"A.3 w12", kKeyA3, 12, 0xa8b09c1a},
    {"A.3 w15", kKeyA3, 15, 0xb75d5b9a},
    {"A.3 w20", kKeyA3, 20, 0xb5a9328a},
    {"A.3 w44", kKeyA3, 44, 0x5886ca5d},
    {"A.3 w59", kKeyA3, 59, 0x706c631e},
};

TEST(SealingKeySchedule, KeyExpansionWords) {
    for (const ScheduleWord& w : kScheduleWords) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(expand(from_hex(w.key)).word(w.index), from_listing(w.listed));
    }
}

TEST(SealingKeySchedule, RoundCountsAndKeySizes) {
    const struct {
        int key_size;
        int rounds;
    } sizes[] = {{16, 10}, {24, 12}, {32, 14}};
    // The rounds follow bytes / 4 + 6: 16 bytes give 10 rounds and 32 bytes give 14.
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.key_size);
        EXPECT_TRUE(plusaes::detail::is_valid_key_size(static_cast<std::uint64_t>(s.key_size)));
        EXPECT_EQ(plusaes::detail::get_round_count(s.key_size), s.rounds);
    }
    for (int size : {0, 15, 17, 20, 31, 33, 64}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(plusaes::detail::is_valid_key_size(static_cast<std::uint64_t>(size)));
        // A throw of any other type escapes this catch and fails the test as an uncaught
        // exception.
        try {
            plusaes::detail::get_round_count(size);
            ADD_FAILURE() << "get_round_count did not throw";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid key size");
        }
        // A null key: the size test must come first.
        EXPECT_THROW(plusaes::detail::KeySchedule(nullptr, size), std::invalid_argument);
    }
    // 2^32 + 16 cut to 32 bits would read as 16, a valid size, so the check has to see the full
    // width.
    EXPECT_FALSE(plusaes::detail::is_valid_key_size((std::uint64_t{1} << 32) + 16));
}

TEST(SealingKeySchedule, RoundKeysBeginWithTheKey) {
    // A 32-byte key fills round keys 0 and 1 exactly, and each is written back in byte order.
    const Bytes key = from_hex(kKeyA3);
    const Schedule schedule = expand(key);
    Bytes first(16), second(16);
    plusaes::detail::copy_state_to_bytes(schedule.round_keys[0], first.data());
    plusaes::detail::copy_state_to_bytes(schedule.round_keys[1], second.data());
    EXPECT_EQ(first, Bytes(key.begin(), key.begin() + 16));
    EXPECT_EQ(second, Bytes(key.begin() + 16, key.end()));
}

TEST(SealingKeySchedule, SubWordIsTheSBoxInEveryLane) {
    using plusaes::detail::kSbox;
    // A zero word maps each of its four bytes to 0x63, which is the value the other lanes take in
    // the loop below.
    EXPECT_EQ(plusaes::detail::sub_word(0), 0x63636363u);
    for (int lane = 0; lane < 4; ++lane) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t word = b << (8 * lane);
            // Only one lane carries b and the three zero lanes become 0x63. For lane 2 the word
            // reads 63, kSbox[b], 63, 63 from the top byte down.
            const std::uint32_t expected =
                (0x63636363u & ~(0xFFu << (8 * lane))) | (static_cast<std::uint32_t>(kSbox[b]) << (8 * lane));
            // ASSERT stops at the first of the 1024 cases that differs instead of flooding the
            // log.
            ASSERT_EQ(plusaes::detail::sub_word(word), expected) << "lane " << lane << ", byte " << b;
            // The inverse must undo the forward map exactly, turning the zero lanes back from 0x63
            // into 0.
            ASSERT_EQ(plusaes::detail::inv_sub_word(expected), word) << "lane " << lane << ", byte " << b;
        }
    }
}

TEST(SealingKeySchedule, RotWordTurnsBytesByOne) {
    // a0..a3 = 00 01 02 03 from the least significant byte up.
    EXPECT_EQ(plusaes::detail::rot_word(0x03020100u), 0x00030201u);
    EXPECT_EQ(plusaes::detail::rot_word(0x000000FFu), 0xFF000000u);
}

TEST(SealingKeySchedule, StateStoreIsLittleEndianPerColumn) {
    // Column 0 is 0x33221100 and is stored lowest byte first as 00 11 22 33, followed by column 1
    // and the rest.
    const State state{{0x33221100u, 0x77665544u, 0xBBAA9988u, 0xFFEEDDCCu}};
    Bytes bytes(16);
    plusaes::detail::copy_state_to_bytes(state, bytes.data());
    EXPECT_EQ(bytes, from_hex("00112233445566778899aabbccddeeff"));
}

}  // namespace
