// The entry points that report status codes: PKCS#7 padding block by block,
// what is written and what is left alone, and the status of every argument
// check, in the order the checks run.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/aes_reference.h"
#include "sealing/support.h"
#include "sealing/vectors.h"

namespace {

using sealing_test::Bytes;
using sealing_test::from_hex;
using sealing_test::to_hex;

// Bytes prefilled with kJunk mark output the code under test must not write.
constexpr unsigned char kJunk = 0xA5;
// A real pad count is a single byte, so it can never equal this sentinel. The value still being
// there shows the count was not stored.
constexpr std::uint64_t kUnsetPad = 0xDEADBEEF;

// Arbitrary fixed key and IV for the padding cases.
const Bytes kKey = from_hex("000102030405060708090a0b0c0d0e0f");
const unsigned char kIv[16] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                               0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

// One AES-128 block under kKey, with no chaining. The tests use it to build the expected CBC
// output by hand.
Bytes block_encrypt(const Bytes& block) {
    const auto round_keys = plusaes::detail::expand_key(kKey.data(), 16);
    Bytes out(16);
    plusaes::detail::encrypt_state(round_keys, block.data(), out.data());
    return out;
}

// Returns `a` with `b` XORed in, which is the chaining step CBC applies before each block
// encryption. `a` is taken by value, so the caller's block is left unchanged.
Bytes xored(Bytes a, const unsigned char* b) {
    plusaes::detail::xor_data(a.data(), b);
    return a;
}

// Byte i is 0x30 + 7i mod 256. Because 7 is odd, none of the first 256 bytes repeat, so a
// misplaced byte cannot match by chance.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(0x30 + i * 7);
    }
    return bytes;
}

// The buffer holds exactly the padded size. EXPECT is used rather than ASSERT because gtest's
// ASSERT needs a void function.
Bytes padded_encrypt(const Bytes& plaintext, const unsigned char (*iv)[16] = &kIv) {
    Bytes out(plusaes::get_padded_encrypted_size(plaintext.size()), kJunk);
    EXPECT_EQ(plusaes::encrypt_cbc(plaintext.data(), plaintext.size(), kKey.data(), kKey.size(), iv, out.data(),
                                   out.size(), true),
              plusaes::status_ok);
    return out;
}

// Ciphertext of `plaintext` (whole blocks) encrypted without padding, so
// that its decryption ends in whatever last block the test wants.
Bytes raw_encrypt(const Bytes& plaintext) {
    // Whole blocks in, the same count out; no padding block is added.
    Bytes out(plaintext.size(), kJunk);
    EXPECT_EQ(plusaes::encrypt_cbc(plaintext.data(), plaintext.size(), kKey.data(), kKey.size(), &kIv, out.data(),
                                   out.size(), false),
              plusaes::status_ok);
    return out;
}

TEST(CbcReference, Sp80038aVectors) {
    const Bytes plaintext = from_hex(sealing_test::kSp80038aPlaintext);
    for (const sealing_test::CbcVector& v : sealing_test::kSp80038a) {
        SCOPED_TRACE(v.name);
        const Bytes key = from_hex(v.key);
        // The buffer is 8 bytes longer than the 64-byte ciphertext, and those 8 bytes must keep
        // their junk.
        Bytes encrypted(plaintext.size() + 8, kJunk);
        ASSERT_EQ(plusaes::encrypt_cbc(plaintext.data(), plaintext.size(), key.data(), key.size(),
                                       &sealing_test::kSp80038aIv, encrypted.data(), encrypted.size(), false),
                  plusaes::status_ok);
        EXPECT_EQ(to_hex(Bytes(encrypted.begin(), encrypted.begin() + 64)), v.ciphertext);
        EXPECT_EQ(Bytes(encrypted.begin() + 64, encrypted.end()), Bytes(8, kJunk)) << "wrote past the ciphertext";

        const Bytes ciphertext = from_hex(v.ciphertext);
        Bytes decrypted(ciphertext.size(), kJunk);
        ASSERT_EQ(plusaes::decrypt_cbc(ciphertext.data(), ciphertext.size(), key.data(), key.size(),
                                       &sealing_test::kSp80038aIv, decrypted.data(), decrypted.size(), nullptr),
                  plusaes::status_ok);
        EXPECT_EQ(to_hex(decrypted), sealing_test::kSp80038aPlaintext);
    }
}

TEST(CbcReference, PaddedEncryptionBlocks) {
    const Bytes sixteens(16, 0x10);

    // An empty plaintext still gives one block: sixteen 0x10 bytes, XORed with the IV, then
    // encrypted.
    const Bytes empty = padded_encrypt({});
    EXPECT_EQ(to_hex(empty), to_hex(block_encrypt(xored(sixteens, kIv))));

    const Bytes one_block = pattern(16);
    // A full 16-byte block gains a second block made entirely of padding, chained from the first
    // ciphertext block.
    const Bytes c16 = padded_encrypt(one_block);
    ASSERT_EQ(c16.size(), 32u);
    EXPECT_EQ(to_hex(Bytes(c16.begin(), c16.begin() + 16)), to_hex(block_encrypt(xored(one_block, kIv))));
    EXPECT_EQ(to_hex(Bytes(c16.begin() + 16, c16.end())), to_hex(block_encrypt(xored(sixteens, c16.data()))));

    const Bytes seventeen = pattern(17);
    const Bytes c17 = padded_encrypt(seventeen);
    ASSERT_EQ(c17.size(), 32u);
    // 17 bytes: the second block is plaintext byte 16 followed by fifteen 0x0F bytes.
    Bytes second(16, 0x0F);
    second[0] = seventeen[16];
    EXPECT_EQ(to_hex(Bytes(c17.begin() + 16, c17.end())), to_hex(block_encrypt(xored(second, c17.data()))));
}

TEST(CbcReference, PaddedRoundTripOfEveryLength) {
    for (std::size_t m = 0; m <= 50; ++m) {
        SCOPED_TRACE("plaintext of " + std::to_string(m) + " bytes");
        const Bytes plaintext = pattern(m);
        const Bytes ciphertext = padded_encrypt(plaintext);
        // The pad length is 1 to 16, never 0. For example, m = 20 gives 12, and m = 32 gives 16.
        const std::uint64_t pad = 16 - m % 16;

        // Decrypting without a pad count returns the padding bytes along with the plaintext.
        Bytes raw(ciphertext.size(), kJunk);
        ASSERT_EQ(plusaes::decrypt_cbc(ciphertext.data(), ciphertext.size(), kKey.data(), kKey.size(), &kIv,
                                       raw.data(), raw.size(), nullptr),
                  plusaes::status_ok);
        Bytes expected_raw = plaintext;
        expected_raw.insert(expected_raw.end(), pad, static_cast<unsigned char>(pad));
        EXPECT_EQ(raw, expected_raw);

        // A buffer longer than the ciphertext shows which bytes are left alone.
        Bytes out(ciphertext.size() + 5, kJunk);
        std::uint64_t pad_count = kUnsetPad;
        ASSERT_EQ(plusaes::decrypt_cbc(ciphertext.data(), ciphertext.size(), kKey.data(), kKey.size(), &kIv,
                                       out.data(), out.size(), &pad_count),
                  plusaes::status_ok);
        EXPECT_EQ(pad_count, pad);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(m)), plaintext);
        // A one-block ciphertext occurs exactly when m is 15 or less. In that case decrypt_cbc
        // clears the whole buffer, so the tail reads zero rather than junk.
        const unsigned char rest = ciphertext.size() == 16 ? 0x00 : kJunk;  // one block clears the buffer
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(m), out.end()), Bytes(out.size() - m, rest));
    }
}

TEST(CbcReference, NullIvActsAsZeroIv) {
    const unsigned char zero_iv[16] = {};
    const Bytes plaintext = pattern(37);
    const Bytes with_zero = padded_encrypt(plaintext, &zero_iv);
    EXPECT_EQ(padded_encrypt(plaintext, nullptr), with_zero);

    Bytes out(with_zero.size(), kJunk);
    // The null IV is used for decryption too, so the round trip only works if both directions
    // treat null as zeros.
    std::uint64_t pad_count = 0;
    ASSERT_EQ(plusaes::decrypt_cbc(with_zero.data(), with_zero.size(), kKey.data(), kKey.size(), nullptr, out.data(),
                                   out.size(), &pad_count),
              plusaes::status_ok);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 37), plaintext);
}

// The first call needs 48 - 16 = 32 bytes and the plaintext is 32. The second passes the check,
// because 16 >= 32 - 16, but the plaintext is 20 bytes, so it fails only after the padding has
// been read.
TEST(CbcReference, DecryptionIntoTheShortestBuffer) {
    // Output of n - 16 bytes passes the argument check; only a full block of
    // padding fits.
    const Bytes whole = padded_encrypt(pattern(32));  // 48 bytes, pad 16
    Bytes out(32, kJunk);
    std::uint64_t pad_count = kUnsetPad;
    EXPECT_EQ(plusaes::decrypt_cbc(whole.data(), whole.size(), kKey.data(), kKey.size(), &kIv, out.data(), out.size(),
                                   &pad_count),
              plusaes::status_ok);
    EXPECT_EQ(pad_count, 16u);
    EXPECT_EQ(out, pattern(32));

    const Bytes partial = padded_encrypt(pattern(20));  // 32 bytes, pad 12
    Bytes small(16, kJunk);
    pad_count = kUnsetPad;
    EXPECT_EQ(plusaes::decrypt_cbc(partial.data(), partial.size(), kKey.data(), kKey.size(), &kIv, small.data(),
                                   small.size(), &pad_count),
              plusaes::status_bad_buffer_size);
    // The pad count is stored before the buffer is found too small, and the first block has
    // already been written.
    EXPECT_EQ(pad_count, 12u);
    EXPECT_EQ(small, pattern(16)) << "blocks before the last are decrypted";
}

// Each case encrypts sixteen 0x77 bytes followed by a chosen block without padding, so padded
// decryption ends in exactly that last block.
TEST(CbcReference, InvalidPaddingIsRefused) {
    const struct {
        const char* name;
        const char* last_block;
        std::uint64_t pad_count;
    } cases[] = {
        {"final byte 00", "000102030405060708090a0b0c0d0e00", 0x00},
        {"final byte 11", "11111111111111111111111111111111", 0x11},
        {"final byte ff", "000102030405060708090a0b0c0d0eff", 0xFF},
        {"pad 4, one byte differs", "000102030405060708090a0b04050404", 0x04},
        {"pad 16, first byte differs", "0f101010101010101010101010101010", 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes ciphertext = raw_encrypt(from_hex(std::string(32, '7') + c.last_block));
        Bytes out(ciphertext.size(), kJunk);
        std::uint64_t pad_count = kUnsetPad;
        EXPECT_EQ(plusaes::decrypt_cbc(ciphertext.data(), ciphertext.size(), kKey.data(), kKey.size(), &kIv,
                                       out.data(), out.size(), &pad_count),
                  plusaes::status_bad_padding);
        // The pad count is taken from the last byte and stored even when the padding is refused.
        // For example, 0x11 = 17 fails the 1..16 range.
        EXPECT_EQ(pad_count, c.pad_count);
        EXPECT_FALSE(plusaes::detail::check_padding(c.pad_count, from_hex(c.last_block).data()));
    }
    // These two accept: one pad byte of 01, and a whole block of 0x10.
    EXPECT_TRUE(plusaes::detail::check_padding(1, from_hex("000102030405060708090a0b0c0d0e01").data()));
    EXPECT_TRUE(plusaes::detail::check_padding(16, Bytes(16, 0x10).data()));
}

enum class Op { encrypt_padded, encrypt_raw, decrypt_padded, decrypt_raw };

// `status` holds the raw code the table expects: 0 ok, 1 data size, 2 key size, 3 buffer size.
struct StatusCase {
    const char* name;
    Op op;
    std::uint64_t data_size;
    std::uint64_t key_size;
    std::uint64_t output_size;
    int status;
};

// Argument checks, first failing test wins; a failing call writes nothing.
const StatusCase kStatusCases[] = {
    {"raw encryption of 20 bytes, 20-byte key: data size first", Op::encrypt_raw, 20, 20, 32, 1},
    {"padded encryption, 20-byte key, empty output: key size first", Op::encrypt_padded, 32, 20, 0, 2},
    {"padded encryption, 15-byte key", Op::encrypt_padded, 16, 15, 32, 2},
    {"padded encryption, 33-byte key", Op::encrypt_padded, 16, 33, 32, 2},
    {"padded encryption of 16 bytes into 31", Op::encrypt_padded, 16, 16, 31, 3},
    {"padded encryption of 16 bytes into 32", Op::encrypt_padded, 16, 16, 32, 0},
    {"padded encryption of 15 bytes into 15", Op::encrypt_padded, 15, 24, 15, 3},
    {"padded encryption of 0 bytes into 16", Op::encrypt_padded, 0, 32, 16, 0},
    {"raw encryption of 32 bytes into 31", Op::encrypt_raw, 32, 16, 31, 3},
    {"raw encryption of 32 bytes into 32", Op::encrypt_raw, 32, 16, 32, 0},
    {"raw encryption of 0 bytes", Op::encrypt_raw, 0, 16, 0, 0},
    {"padded decryption of 17 bytes", Op::decrypt_padded, 17, 16, 32, 1},
    {"raw decryption of 17 bytes", Op::decrypt_raw, 17, 16, 32, 1},
    {"padded decryption, 20-byte key", Op::decrypt_padded, 32, 20, 32, 2},
    {"padded decryption of 0 bytes, large output", Op::decrypt_padded, 0, 16, 4096, 3},
    {"padded decryption of 32 bytes into 15", Op::decrypt_padded, 32, 16, 15, 3},
    {"raw decryption of 32 bytes into 31", Op::decrypt_raw, 32, 16, 31, 3},
    {"raw decryption of 0 bytes", Op::decrypt_raw, 0, 16, 0, 0},
};

TEST(CbcReference, ArgumentChecks) {
    // The key has 35 bytes, so every key_size in the table (up to 33) stays within it. The 64
    // bytes of data cover every data_size.
    const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f000000");
    const Bytes data = pattern(64);
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        Bytes out(4096, kJunk);
        std::uint64_t pad_count = kUnsetPad;
        int status = -1;
        switch (c.op) {
            case Op::encrypt_padded:
            case Op::encrypt_raw: {
                const bool pads = c.op == Op::encrypt_padded;
                status = plusaes::encrypt_cbc(data.data(), c.data_size, key.data(), c.key_size, &kIv, out.data(),
                                              c.output_size, pads);
                // The condition check must give the same status as the entry point that runs it.
                EXPECT_EQ(plusaes::detail::check_encrypt_cond(c.data_size, c.key_size, c.output_size, pads),
                          c.status);
                break;
            }
            case Op::decrypt_padded:
            case Op::decrypt_raw: {
                std::uint64_t* pad = c.op == Op::decrypt_padded ? &pad_count : nullptr;
                status = plusaes::decrypt_cbc(data.data(), c.data_size, key.data(), c.key_size, &kIv, out.data(),
                                              c.output_size, pad);
                EXPECT_EQ(plusaes::detail::check_decrypt_cond(c.data_size, c.key_size, c.output_size, pad), c.status);
                break;
            }
        }
        EXPECT_EQ(status, c.status);
        // A raw call with no data succeeds but has nothing to write, so its output must stay junk
        // as well.
        const bool nothing_to_do = c.data_size == 0 && (c.op == Op::encrypt_raw || c.op == Op::decrypt_raw);
        if (c.status != plusaes::status_ok || nothing_to_do) {
            EXPECT_EQ(out, Bytes(4096, kJunk)) << "output written";
        }
        // No case is a successful padded decryption, so the count must keep its sentinel in every
        // row. The padded decryption of 0 bytes fails because 0 - 16 wraps to a huge size.
        EXPECT_EQ(pad_count, kUnsetPad) << "pad count written";
    }
}

// 21 bytes pad to 32. The last 8 bytes of the 40-byte buffer must stay junk.
TEST(CbcReference, EncryptionLeavesBytesPastTheCiphertext) {
    const Bytes plaintext = pattern(21);
    Bytes out(40, kJunk);
    ASSERT_EQ(plusaes::encrypt_cbc(plaintext.data(), plaintext.size(), kKey.data(), kKey.size(), &kIv, out.data(),
                                   out.size(), true),
              plusaes::status_ok);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), padded_encrypt(plaintext));
    EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(8, kJunk));
}

}  // namespace
