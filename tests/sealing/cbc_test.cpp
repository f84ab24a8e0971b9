// CBC as the cipher object runs it, on each engine: the SP 800-38A examples,
// and padded texts of every length held to CBC chained by hand over the
// step-by-step cipher.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/aes_reference.h"
#include "sealing/aes.h"
#include "sealing/support.h"
#include "sealing/vectors.h"

namespace {

using plusaes::detail::Engine;
using plusaes::detail::KeySchedule;
using sealing_test::Bytes;
using sealing_test::from_hex;
using sealing_test::to_hex;

// Filled into every byte past the expected output, so a write beyond the ciphertext or plaintext
// shows up as a changed byte in the trailing eight.
constexpr unsigned char kJunk = 0xA5;

// CBC over PKCS#7-padded `plaintext`, each block through encrypt_state.
Bytes plain_route_padded_cbc(const Bytes& key, const Bytes& iv, Bytes plaintext) {
    // The pad is always 1 to 16 bytes, never 0: for example, 17 bytes get 15 and become 32, while
    // 32 bytes get a whole block of 16 and become 48.
    const std::size_t pad = 16 - plaintext.size() % 16;
    plaintext.insert(plaintext.end(), pad, static_cast<unsigned char>(pad));
    // The round keys come from the step-by-step cipher alone, so this result does not depend on
    // any engine under test.
    const auto round_keys = plusaes::detail::expand_key(key.data(), static_cast<int>(key.size()));
    Bytes ciphertext(plaintext.size());
    Bytes chain = iv;
    for (std::size_t at = 0; at < plaintext.size(); at += 16) {
        unsigned char block[16];
        // Each plaintext block is XORed with the previous ciphertext block, or with the IV for the
        // first, before it is enciphered.
        for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(plaintext[at + i] ^ chain[i]);
        plusaes::detail::encrypt_state(round_keys, block, &ciphertext[at]);
        // The block just written becomes the chain for the next one, so each ciphertext block
        // depends on every block before it.
        chain.assign(ciphertext.begin() + static_cast<long>(at), ciphertext.begin() + static_cast<long>(at + 16));
    }
    return ciphertext;
}

TEST(SealingCbc, PaddedSize) {
    const struct {
        std::uint64_t data_size;
        std::uint64_t padded_size;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {32, 48}};
    for (const auto& c : cases) {
        EXPECT_EQ(plusaes::get_padded_encrypted_size(c.data_size), c.padded_size) << c.data_size;
    }
}

TEST(SealingCbc, Sp80038aVectorsOnEachEngine) {
    const Bytes plaintext = from_hex(sealing_test::kSp80038aPlaintext);
    for (const Engine engine : sealing_test::available_engines()) {
        for (const sealing_test::CbcVector& v : sealing_test::kSp80038a) {
            SCOPED_TRACE(std::string(v.name) + " on " + plusaes::detail::engine_name(engine));
            const Bytes key = from_hex(v.key);
            const KeySchedule keys(key.data(), static_cast<int>(key.size()), engine);

            Bytes encrypted(plaintext.size() + 8, kJunk);
            // The block count is the size divided by 16, and nothing is padded: these examples are
            // whole blocks and test the raw chaining only.
            plusaes::detail::encrypt_cbc_blocks(keys, plaintext.data(), plaintext.size() / 16,
                                                sealing_test::kSp80038aIv, encrypted.data());
            EXPECT_EQ(to_hex(Bytes(encrypted.begin(), encrypted.begin() + 64)), v.ciphertext);
            EXPECT_EQ(Bytes(encrypted.begin() + 64, encrypted.end()), Bytes(8, kJunk)) << "wrote past the ciphertext";

            const Bytes ciphertext = from_hex(v.ciphertext);
            Bytes decrypted(ciphertext.size() + 8, kJunk);
            plusaes::detail::decrypt_cbc_blocks(keys, ciphertext.data(), ciphertext.size() / 16,
                                                sealing_test::kSp80038aIv, decrypted.data());
            EXPECT_EQ(to_hex(Bytes(decrypted.begin(), decrypted.begin() + 64)), sealing_test::kSp80038aPlaintext);
            EXPECT_EQ(Bytes(decrypted.begin() + 64, decrypted.end()), Bytes(8, kJunk)) << "wrote past the plaintext";
        }
    }
}

// Sealing writes exactly the padded ciphertext; opening gives the plaintext
// and its padding, which strip_padding turns into zeros with a valid verdict.
TEST(SealingCbc, PaddedTextsOfEveryLengthMatchThePlainRoute) {
    std::mt19937 random = sealing_test::seeded_engine(31337);
    const std::vector<Engine> engines = sealing_test::available_engines();
    const int key_sizes[] = {16, 24, 32};
    // Lengths 0 to 80 cover every remainder mod 16 across several blocks, and the key size cycles
    // through 16, 24 and 32 with the length.
    for (std::size_t length = 0; length <= 80; ++length) {
        const int key_size = key_sizes[length % 3];
        Bytes key(static_cast<std::size_t>(key_size)), iv(16), plaintext(length);
        for (Bytes* bytes : {&key, &iv, &plaintext}) {
            for (unsigned char& b : *bytes) b = static_cast<unsigned char>(random());
        }
        SCOPED_TRACE(std::to_string(length) + " bytes under a key of " + std::to_string(key_size));
        const Bytes expected = plain_route_padded_cbc(key, iv, plaintext);
        // The hand-chained route must first agree with the library's size formula; otherwise the
        // engine comparisons below would measure against a wrong length.
        ASSERT_EQ(expected.size(), plusaes::get_padded_encrypted_size(length));

        for (const Engine engine : engines) {
            SCOPED_TRACE(plusaes::detail::engine_name(engine));
            const KeySchedule keys(key.data(), key_size, engine);
            Bytes ciphertext(expected.size() + 8, kJunk);
            plusaes::detail::encrypt_cbc_padded(keys, plaintext.data(), plaintext.size(), iv.data(),
                                                ciphertext.data());
            ASSERT_EQ(Bytes(ciphertext.begin(), ciphertext.begin() + static_cast<long>(expected.size())), expected);
            ASSERT_EQ(Bytes(ciphertext.end() - 8, ciphertext.end()), Bytes(8, kJunk)) << "wrote past the ciphertext";

            Bytes opened(expected.size(), kJunk);
            // decrypt_cbc_blocks leaves the padding in place, so the opened bytes are checked
            // against the plaintext followed by its pad bytes.
            plusaes::detail::decrypt_cbc_blocks(keys, expected.data(), expected.size() / 16, iv.data(), opened.data());
            const std::size_t pad = expected.size() - length;
            Bytes padded = plaintext;
            padded.insert(padded.end(), pad, static_cast<unsigned char>(pad));
            ASSERT_EQ(opened, padded);

            // Only the final block is passed, because the pad never exceeds 16 bytes and so always
            // lies within it.
            ASSERT_EQ(plusaes::detail::strip_padding(&opened[opened.size() - 16]), ~0u);
            Bytes stripped = plaintext;
            stripped.insert(stripped.end(), pad, 0);
            ASSERT_EQ(opened, stripped);
        }
    }
}

}  // namespace
