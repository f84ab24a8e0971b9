// The cipher's timing does not depend on the key or the data: run under
// valgrind's memcheck (scripts/memcheck.sh) with both marked undefined, any
// branch on them or address made from them is a report, and any report fails.
//
// In scope, on each engine and for keys of 16, 24 and 32 bytes: the key
// expansion, padded CBC encryption and CBC decryption, as the cipher object
// runs them through a schedule, and through the entry points that take the key
// itself (encrypt_cbc / decrypt_cbc of the reference). The decryption runs
// without a pad-count pointer, as the cipher object's opening does; the padding
// check of decrypt_cbc with one decides its status from the last decrypted
// block, so it reads those bytes by design and is out of scope. In scope
// instead is what the opening does after the decryption before it inflates:
// strip_padding, the padding check and the zeroing of the pad bytes, on the
// decrypted blocks and on last blocks of every pad value, valid and not. Also
// in scope: the reading of the codec key's characters, the digit pairs of the
// cipher key and the four-character fields of the transform, up to the verdict
// whether the key is usable, which the caller branches on. Out of scope: the
// inflating of the opened bytes (its work depends on them), the base64 armour
// (public), the compression of the plaintext, and the transform that the key
// fields seed.
//
// Without valgrind the marks do nothing and the program checks the results.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <valgrind/memcheck.h>

#include "key/key.h"
#include "reference/aes_reference.h"
#include "sealing/aes.h"

namespace {

using plusaes::detail::Engine;

// Two whole blocks and a partial one: chaining, the full blocks and the padding.
constexpr std::size_t kPlaintextSize = 45;

bool check(bool condition, const char* what, Engine engine, int key_size) {
    if (!condition) {
        std::fprintf(stderr, "constant-time check: %s failed (%s, %d-byte key)\n", what,
                     plusaes::detail::engine_name(engine), key_size);
    }
    return condition;
}

// How a round trip reaches the cipher.
enum class Route {
    schedule,      // as the cipher object: one KeySchedule, then the CBC functions
    entry_points,  // encrypt_cbc / decrypt_cbc, which take the key itself
};

bool run(Engine engine, int key_size, Route route) {
    std::vector<unsigned char> key(static_cast<std::size_t>(key_size));
    std::vector<unsigned char> plaintext(kPlaintextSize);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x3C + 7 * i);
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<unsigned char>(0xA1 ^ (13 * i));
    const std::vector<unsigned char> expected = plaintext;
    const unsigned char iv[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                  0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    std::vector<unsigned char> ciphertext(plusaes::get_padded_encrypted_size(kPlaintextSize));
    std::vector<unsigned char> opened(ciphertext.size());

    VALGRIND_MAKE_MEM_UNDEFINED(key.data(), key.size());
    VALGRIND_MAKE_MEM_UNDEFINED(plaintext.data(), plaintext.size());
    int sealed = 0, opened_status = 0;
    if (route == Route::schedule) {
        const plusaes::detail::KeySchedule keys(key.data(), key_size, engine);
        plusaes::detail::encrypt_cbc_padded(keys, plaintext.data(), plaintext.size(), iv, ciphertext.data());
        plusaes::detail::decrypt_cbc_blocks(keys, ciphertext.data(), ciphertext.size() / 16, iv, opened.data());
    } else {
        sealed = plusaes::encrypt_cbc(plaintext.data(), plaintext.size(), key.data(), key.size(), &iv,
                                      ciphertext.data(), ciphertext.size(), true);
        opened_status = plusaes::decrypt_cbc(ciphertext.data(), ciphertext.size(), key.data(), key.size(), &iv,
                                             opened.data(), opened.size(), nullptr);
    }

    // Out of the measured region: the results may be looked at now.
    VALGRIND_MAKE_MEM_DEFINED(opened.data(), opened.size());
    bool ok = check(sealed == plusaes::status_ok && opened_status == plusaes::status_ok, "status", engine, key_size);
    ok &= check(std::memcmp(opened.data(), expected.data(), kPlaintextSize) == 0, "round trip", engine, key_size);
    const unsigned char pad = static_cast<unsigned char>(opened.size() - kPlaintextSize);
    for (std::size_t i = kPlaintextSize; i < opened.size(); ++i) ok &= check(opened[i] == pad, "padding", engine, key_size);

    // The opening's next step, on the decrypted last block as it came out.
    VALGRIND_MAKE_MEM_UNDEFINED(opened.data(), opened.size());
    std::uint32_t valid = plusaes::detail::strip_padding(&opened[opened.size() - 16]);
    VALGRIND_MAKE_MEM_DEFINED(&valid, sizeof valid);
    VALGRIND_MAKE_MEM_DEFINED(opened.data(), opened.size());
    ok &= check(valid == ~0u, "padding verdict", engine, key_size);
    ok &= check(std::memcmp(opened.data(), expected.data(), kPlaintextSize) == 0, "stripped plaintext", engine, key_size);
    for (std::size_t i = kPlaintextSize; i < opened.size(); ++i) ok &= check(opened[i] == 0, "zeroed padding", engine, key_size);
    return ok;
}

bool report(bool condition, const std::string& what) {
    if (!condition) std::fprintf(stderr, "constant-time check: %s failed\n", what.c_str());
    return condition;
}

// strip_padding on last blocks ending in every byte value, each once as valid
// padding would have it and once with one pad byte wrong, held to
// check_padding and to the bytes a padded decryption keeps.
bool strip_every_padding() {
    bool ok = true;
    for (int last = 0; last < 256; ++last) {
        for (const bool spoiled : {false, true}) {
            unsigned char block[16];
            for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(0xC0 + i);
            const int covered = last > 16 ? 16 : last;
            for (int i = 16 - covered; i < 16; ++i) block[i] = static_cast<unsigned char>(last);
            block[15] = static_cast<unsigned char>(last);
            if (spoiled && covered > 1) block[16 - covered] ^= 0x01;
            const bool expected = plusaes::detail::check_padding(static_cast<std::uint64_t>(last), block);
            unsigned char stripped[16];
            std::memcpy(stripped, block, sizeof block);

            VALGRIND_MAKE_MEM_UNDEFINED(stripped, sizeof stripped);
            std::uint32_t valid = plusaes::detail::strip_padding(stripped);
            VALGRIND_MAKE_MEM_DEFINED(&valid, sizeof valid);
            VALGRIND_MAKE_MEM_DEFINED(stripped, sizeof stripped);

            const std::string name = "strip_padding of a block ending in " + std::to_string(last) +
                                     (spoiled ? ", one pad byte wrong" : "");
            ok &= report(valid == (expected ? ~0u : 0u), name + ": verdict");
            for (int i = 0; i < 16; ++i) {
                ok &= report(stripped[i] == (i < 16 - covered ? block[i] : 0), name + ": byte " + std::to_string(i));
            }
        }
    }
    return ok;
}

// A key's characters marked undefined, read into the cipher key's bytes and
// into the four fields, then compared with std::stoi's reading.
bool read_key(const std::string& key) {
    std::string secret = key;
    VALGRIND_MAKE_MEM_UNDEFINED(&secret[0], secret.size());
    Pelmora::DigitPairs pairs = Pelmora::read_digit_pairs(secret);
    Pelmora::KeyPiece fields[4] = {};
    for (std::size_t f = 0; f < 4 && 4 * f < secret.size(); ++f) {
        fields[f] = Pelmora::read_key_piece(secret.data() + 4 * f, std::min<std::size_t>(4, secret.size() - 4 * f));
    }
    VALGRIND_MAKE_MEM_DEFINED(pairs.bytes.data(), pairs.bytes.size());
    VALGRIND_MAKE_MEM_DEFINED(&pairs.readable, sizeof pairs.readable);
    VALGRIND_MAKE_MEM_DEFINED(&pairs.first_unreadable, sizeof pairs.first_unreadable);
    VALGRIND_MAKE_MEM_DEFINED(fields, sizeof fields);

    bool ok = true;
    bool all_read = true;
    std::size_t first_unreadable = 0;
    for (std::size_t i = 0; i < key.size(); i += 2) {
        try {
            const int value = std::stoi(key.substr(i, 2), nullptr, 16);
            ok &= report(!all_read || pairs.bytes[i / 2] == static_cast<unsigned char>(value & 0xFF),
                         "pair " + std::to_string(i) + " of " + key);
        } catch (const std::invalid_argument&) {
            if (all_read) first_unreadable = i;
            all_read = false;
        }
    }
    ok &= report(pairs.readable == (all_read ? ~0u : 0u), "pairs verdict of " + key);
    ok &= report(all_read || pairs.first_unreadable == first_unreadable, "first unreadable pair of " + key);
    for (std::size_t f = 0; f < 4 && 4 * f < key.size(); ++f) {
        try {
            const int value = std::stoi(key.substr(4 * f, 4), nullptr, 16);
            ok &= report(fields[f].readable == ~0u && static_cast<int>(fields[f].value) == value,
                         "field " + std::to_string(f) + " of " + key);
        } catch (const std::invalid_argument&) {
            ok &= report(fields[f].readable == 0, "field " + std::to_string(f) + " of " + key);
        }
    }
    return ok;
}

}  // namespace

int main() {
    const bool under_memcheck = RUNNING_ON_VALGRIND != 0;
    bool ok = true;
    std::vector<Engine> engines = {Engine::portable};
    if (plusaes::detail::engine_available(Engine::hardware)) engines.push_back(Engine::hardware);
    for (const Engine engine : engines) {
        for (const int key_size : {16, 24, 32}) ok &= run(engine, key_size, Route::schedule);
        std::printf("constant-time check%s: %s engine, keys of 16, 24 and 32 bytes\n",
                    under_memcheck ? " under memcheck" : " (no memcheck: round trips only)",
                    plusaes::detail::engine_name(engine));
    }
    for (const int key_size : {16, 24, 32}) ok &= run(plusaes::detail::selected_engine(), key_size, Route::entry_points);
    std::printf("constant-time check: encrypt_cbc / decrypt_cbc on the selected engine, %s\n",
                plusaes::detail::engine_name(plusaes::detail::selected_engine()));
    ok &= strip_every_padding();
    std::printf("constant-time check: strip_padding on last blocks ending in each byte value\n");
    // Keys of each length, in both cases, and keys that steer every state of
    // the reading: blanks, signs, 0x prefixes, junk after digits, and pieces
    // without a digit (the verdict, and which pair, are then the results).
    for (const char* key : {"2b7e151628aed2a6abf7158809cf4f3c", "8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B",
                            "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                            "2b7e151628aed2a6abf7158809cf4f3", " 1-1+f0x0X1g\t7 a-F0x5Aa0b0c0d0e0f101112",
                            "zDFF3a9c41be07d25f68c1e94a0b7d32", "7e41c09b2d5fa38816cbO4f9a27d5630", "-   +0xg"}) {
        ok &= read_key(key);
    }
    std::printf("constant-time check: the codec key's digit pairs and fields\n");
    if (!plusaes::detail::engine_available(Engine::hardware)) {
        std::printf("constant-time check: %s unavailable\n", plusaes::detail::engine_name(Engine::hardware));
    }
    return ok ? 0 : 1;
}
