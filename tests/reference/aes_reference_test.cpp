// The step-by-step cipher held to FIPS-197: its examples, the intermediate
// values of its worked round, and the field arithmetic the steps rest on.
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/aes_reference.h"
#include "sealing/support.h"
#include "sealing/vectors.h"

namespace {

using plusaes::detail::State;
using sealing_test::Bytes;
using sealing_test::from_hex;
using sealing_test::to_hex;

// Four draws of the 32-bit engine, one per column word. The engine's seed fixes the whole sequence
// of states the trials see.
State random_state(std::mt19937& engine) {
    State state{};
    for (int i = 0; i < 4; ++i) {
        state[i] = static_cast<std::uint32_t>(engine());
    }
    return state;
}

// True exactly when all four column words match.
bool same(const State& a, const State& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Loads the 16 bytes the 32 hex digits spell, in the byte order that copy_bytes_to_state uses.
// hex_of reverses it, as the last test checks.
State state_of(const std::string& hex) {
    State state{};
    plusaes::detail::copy_bytes_to_state(from_hex(hex).data(), state);
    return state;
}

std::string hex_of(const State& state) {
    Bytes bytes(16);
    plusaes::detail::copy_state_to_bytes(state, bytes.data());
    return to_hex(bytes);
}

// Each FIPS-197 example is checked three ways: encryption, decryption of that ciphertext, and both
// again with one buffer serving as input and output.
TEST(AesReference, Fips197ExampleVectors) {
    for (const sealing_test::BlockVector& v : sealing_test::kFips197Examples) {
        SCOPED_TRACE(v.name);
        const Bytes key = from_hex(v.key);
        const std::vector<State> round_keys = plusaes::detail::expand_key(key.data(), static_cast<int>(key.size()));
        const Bytes plaintext = from_hex(v.plaintext);

        // The output is prefilled with 0xAA, so any byte the cipher leaves unwritten shows up as a
        // mismatch.
        Bytes encrypted(16, 0xAA);
        plusaes::detail::encrypt_state(round_keys, plaintext.data(), encrypted.data());
        EXPECT_EQ(to_hex(encrypted), v.ciphertext);

        Bytes decrypted(16, 0xAA);
        plusaes::detail::decrypt_state(round_keys, encrypted.data(), decrypted.data());
        EXPECT_EQ(to_hex(decrypted), v.plaintext);

        // Same bytes as input and output.
        Bytes block = plaintext;
        // The header allows `in` and `out` to be the same bytes. This pass checks that nothing is
        // overwritten before it has been read.
        plusaes::detail::encrypt_state(round_keys, block.data(), block.data());
        EXPECT_EQ(to_hex(block), v.ciphertext);
        plusaes::detail::decrypt_state(round_keys, block.data(), block.data());
        EXPECT_EQ(to_hex(block), v.plaintext);
    }
}

// One 32-byte key serves all three shapes, cut to 16, 24 or 32 bytes by key_size. Round key 0 is
// always the first 16 key bytes, so one expectation covers every shape.
TEST(AesReference, ExpandKeyGivesOneStatePerRound) {
    const Bytes key = from_hex(sealing_test::kFips197Examples[2].key);  // 32 bytes 00..1f
    const struct {
        int key_size;
        std::size_t round_keys;
    } shapes[] = {{16, 11}, {24, 13}, {32, 15}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.key_size);
        const std::vector<State> round_keys = plusaes::detail::expand_key(key.data(), shape.key_size);
        ASSERT_EQ(round_keys.size(), shape.round_keys);
        EXPECT_EQ(hex_of(round_keys[0]), to_hex(Bytes(key.begin(), key.begin() + 16)));
    }
    for (int size : {0, 15, 17, 20, 31, 33, 64}) {
        SCOPED_TRACE(size);
        try {
            // With a null key, reading the key before the size check would fail. Only the
            // std::invalid_argument with its exact message counts as a pass.
            plusaes::detail::expand_key(nullptr, size);  // a null key: the size test must come first
            ADD_FAILURE() << "expand_key did not throw";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid key size");
        }
    }
}

// Worked doublings: 0x80 shifts to 0x100, and XOR with 0x11B leaves 0x1B. 0xFF shifts to 0x1FE,
// and the XOR leaves 0xE5. 0x57 shifts to 0xAE with no reduction because its top bit is clear.
TEST(AesReference, FieldArithmeticExamples) {
    const struct {
        const char* name;
        unsigned char value;
        unsigned char doubled;
    } doublings[] = {
        {"80", 0x80, 0x1B},
        {"FF", 0xFF, 0xE5},
        // FIPS-197 4.2.1: xtime chain from {57}
        {"57", 0x57, 0xAE},
        {"AE", 0xAE, 0x47},
        {"47", 0x47, 0x8E},
        {"8E", 0x8E, 0x07},
    };
    for (const auto& d : doublings) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(plusaes::detail::mul2(d.value), d.doubled);
    }
    const struct {
        const char* name;
        unsigned char a;
        unsigned char b;
        unsigned char product;
    } products[] = {
        {"FIPS-197 4.2.1 {57}*{13}", 0x57, 0x13, 0xFE},
        {"FIPS-197 4.2 {57}*{83}", 0x57, 0x83, 0xC1},
        {"{53} times its inverse {CA}", 0x53, 0xCA, 0x01},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(plusaes::detail::mul(p.a, p.b), p.product);
    }
}

// Covers every byte value: 1 is the identity, 0 gives 0 on either side, mul by 2 agrees with mul2,
// and mul is commutative over all 65536 pairs. ASSERT stops at the first failure instead of
// reporting thousands.
TEST(AesReference, FieldArithmeticLaws) {
    for (int a = 0; a < 256; ++a) {
        const auto x = static_cast<unsigned char>(a);
        ASSERT_EQ(plusaes::detail::mul(x, 1), x) << a;
        ASSERT_EQ(plusaes::detail::mul(x, 0), 0) << a;
        ASSERT_EQ(plusaes::detail::mul(0, x), 0) << a;
        ASSERT_EQ(plusaes::detail::mul(x, 2), plusaes::detail::mul2(x)) << a;
        for (int b = 0; b < 256; ++b) {
            const auto y = static_cast<unsigned char>(b);
            ASSERT_EQ(plusaes::detail::mul(x, y), plusaes::detail::mul(y, x)) << a << " " << b;
        }
    }
}

// The input is the state at the start of round 1, after the initial AddRoundKey. Each step is
// checked against the next column of the appendix table, ending with round key 1.
TEST(AesReference, StepsMatchFips197RoundOne) {
    // FIPS-197 Appendix B, round 1 (AES-128 key 2b7e1516...).
    State state = state_of("193de3bea0f4e22b9ac68d2ae9f84808");
    plusaes::detail::sub_bytes(state);
    EXPECT_EQ(hex_of(state), "d42711aee0bf98f1b8b45de51e415230");
    plusaes::detail::shift_rows(state);
    EXPECT_EQ(hex_of(state), "d4bf5d30e0b452aeb84111f11e2798e5");
    plusaes::detail::mix_columns(state);
    EXPECT_EQ(hex_of(state), "046681e5e0cb199a48f8d37a2806264c");
    plusaes::detail::add_round_key(state_of("a0fafe1788542cb123a339392a6c7605"), state);
    EXPECT_EQ(hex_of(state), "a49c7ff2689f352b6b5bea43026a5049");
}

// Before the shift, byte i holds the value i. Row r of column c must then hold the byte from
// column (c + r) % 4. For example, row 1 of column 3 holds 4*0 + 1 = 1.
TEST(AesReference, ShiftRowsMovesRowRLeftByR) {
    State state = state_of("000102030405060708090a0b0c0d0e0f");  // byte 4c + r holds 4c + r
    plusaes::detail::shift_rows(state);
    Bytes out(16);
    plusaes::detail::copy_state_to_bytes(state, out.data());
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(out[static_cast<std::size_t>(4 * c + r)], 4 * ((c + r) % 4) + r)
                << "row " << r << " column " << c;
        }
    }
}

// For 1000 random states and keys, each step followed by its inverse must give back the original
// state. add_round_key is an XOR, so applying it twice undoes it.
TEST(AesReference, StepsUndoEachOther) {
    std::mt19937 engine = sealing_test::seeded_engine(20240517);
    for (int trial = 0; trial < 1000; ++trial) {
        const State original = random_state(engine);
        const State round_key = random_state(engine);

        State s = original;
        plusaes::detail::shift_rows(s);
        // Row 0 sits in the low byte of each column word, because the load is little-endian per
        // column. shift_rows must not move it.
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(s[c] & 0xFFu, original[c] & 0xFFu) << "shift_rows moved row 0";
        }
        plusaes::detail::inv_shift_rows(s);
        ASSERT_TRUE(same(s, original)) << "shift_rows, trial " << trial;

        plusaes::detail::mix_columns(s);
        plusaes::detail::inv_mix_columns(s);
        ASSERT_TRUE(same(s, original)) << "mix_columns, trial " << trial;

        plusaes::detail::sub_bytes(s);
        plusaes::detail::inv_sub_bytes(s);
        ASSERT_TRUE(same(s, original)) << "sub_bytes, trial " << trial;

        plusaes::detail::add_round_key(round_key, s);
        plusaes::detail::add_round_key(round_key, s);
        ASSERT_TRUE(same(s, original)) << "add_round_key, trial " << trial;
    }
}

// Bytes 00, 11, 22, 33 become word 0, with the first byte lowest: 0x33221100.
TEST(AesReference, StateLoadIsLittleEndianPerColumn) {
    const State state = state_of("00112233445566778899aabbccddeeff");
    EXPECT_EQ(state[0], 0x33221100u);
    EXPECT_EQ(state[3], 0xFFEEDDCCu);
    EXPECT_EQ(hex_of(state), "00112233445566778899aabbccddeeff");
}

}  // namespace
