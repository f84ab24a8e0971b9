// The engine a key schedule runs on, chosen once, and CBC mode with PKCS#7
// padding over it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "key/masks.h"
#include "key/wipe.h"
#include "sealing/aes.h"
#include "sealing/aes_engines.h"

namespace plusaes {

std::uint64_t get_padded_encrypted_size(std::uint64_t data_size) {
    return data_size - data_size % 16 + 16;
}

namespace detail {

namespace {

// Chosen when the library is loaded. A schedule made before then, by another
// library's initialiser, reads zero, the portable engine, which gives the same
// bytes.
const Engine kSelectedEngine = hardware_supported() ? Engine::hardware : Engine::portable;

const unsigned char* block_at(const unsigned char* base, std::uint64_t block) {
    return base + static_cast<std::size_t>(16 * block);
}

unsigned char* block_at(unsigned char* base, std::uint64_t block) {
    return base + static_cast<std::size_t>(16 * block);
}

}  // namespace

bool engine_available(Engine engine) {
    return engine == Engine::portable || kSelectedEngine == Engine::hardware;
}

Engine selected_engine() {
    return kSelectedEngine;
}

const char* engine_name(Engine engine) {
    return engine == Engine::portable ? "portable (bitsliced)" : hardware_name();
}

KeySchedule::KeySchedule(const unsigned char* key, int key_size, Engine engine)
    : engine_(engine_available(engine) ? engine : Engine::portable), rounds_(get_round_count(key_size)) {
    State round_keys[kMaxRoundKeys];
    expand_key_into(key, key_size, round_keys);
    if (engine_ == Engine::hardware) {
        hardware_prepare(round_keys, rounds_, keys_.blocks);
    } else {
        portable_prepare(round_keys, rounds_, keys_.planes);
    }
    Pelmora::secure_wipe(round_keys, sizeof round_keys);
}

KeySchedule::~KeySchedule() {
    Pelmora::secure_wipe(&keys_, sizeof keys_);
}

void KeySchedule::encrypt_block(const unsigned char* in, unsigned char* out) const {
    if (engine_ == Engine::hardware) {
        hardware_encrypt(keys_.blocks, rounds_, in, out);
    } else {
        portable_encrypt(keys_.planes, rounds_, in, out);
    }
}

void KeySchedule::decrypt_block(const unsigned char* in, unsigned char* out) const {
    if (engine_ == Engine::hardware) {
        hardware_decrypt(keys_.blocks, rounds_, in, out);
    } else {
        portable_decrypt(keys_.planes, rounds_, in, out);
    }
}

void xor_data(unsigned char* dst, const unsigned char* src) {
    for (int i = 0; i < 16; ++i) {
        dst[i] = static_cast<unsigned char>(dst[i] ^ src[i]);
    }
}

// The chaining value of each block is the ciphertext block before it, read
// back from `out`.
void encrypt_cbc_blocks(const KeySchedule& keys, const unsigned char* data, std::uint64_t blocks,
                        const unsigned char* iv, unsigned char* out) {
    const unsigned char* chain = iv;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        unsigned char block[16];
        std::copy_n(block_at(data, i), 16, block);
        xor_data(block, chain);
        keys.encrypt_block(block, block_at(out, i));
        chain = block_at(out, i);
    }
}

void encrypt_cbc_padded(const KeySchedule& keys, const unsigned char* data, std::uint64_t data_size,
                        const unsigned char* iv, unsigned char* out) {
    const std::uint64_t whole_blocks = data_size / 16;
    encrypt_cbc_blocks(keys, data, whole_blocks, iv, out);

    // The r bytes left over, then 16 - r bytes of value 16 - r: a whole block of
    // sixteen 16s when nothing is left over.
    const std::size_t remainder = static_cast<std::size_t>(data_size % 16);
    unsigned char block[16];
    std::fill_n(block, 16, static_cast<unsigned char>(16 - remainder));
    std::copy_n(block_at(data, whole_blocks), remainder, block);
    xor_data(block, whole_blocks > 0 ? block_at(out, whole_blocks - 1) : iv);
    keys.encrypt_block(block, block_at(out, whole_blocks));
}

void decrypt_cbc_blocks(const KeySchedule& keys, const unsigned char* data, std::uint64_t blocks,
                        const unsigned char* iv, unsigned char* out) {
    for (std::uint64_t i = 0; i < blocks; ++i) {
        unsigned char* block = block_at(out, i);
        keys.decrypt_block(block_at(data, i), block);
        xor_data(block, i > 0 ? block_at(data, i - 1) : iv);
    }
}

std::uint32_t strip_padding(unsigned char* last_block) noexcept {
    using namespace Pelmora::masks;
    const std::uint32_t pad = last_block[15];
    std::uint32_t valid = in_range(pad, 1, 16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t in_padding = less(15 - i, pad);
        valid &= ~in_padding | equal(last_block[i], pad);
        last_block[i] = static_cast<unsigned char>(last_block[i] & ~in_padding);
    }
    return valid;
}

}  // namespace detail
}  // namespace plusaes
