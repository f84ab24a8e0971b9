// CBC behind the entry points that take the key itself and report every
// outcome as a status code. The argument checks come before the key is
// expanded: a bad key size is a status, not the schedule's exception. The
// chaining is the cipher's own (sealing/aes.h), on the selected engine.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "reference/aes_reference.h"

namespace plusaes {

namespace detail {

int check_encrypt_cond(std::uint64_t data_size, std::uint64_t key_size, std::uint64_t encrypted_size,
                       bool pads) {
    if (!pads && data_size % 16 != 0) {
        return status_bad_data_size;
    }
    if (!is_valid_key_size(key_size)) {
        return status_bad_key_size;
    }
    const std::uint64_t needed = pads ? get_padded_encrypted_size(data_size) : data_size;
    if (encrypted_size < needed) {
        return status_bad_buffer_size;
    }
    return status_ok;
}

int check_decrypt_cond(std::uint64_t data_size, std::uint64_t key_size, std::uint64_t decrypted_size,
                       const std::uint64_t* pad_count) {
    if (data_size % 16 != 0) {
        return status_bad_data_size;
    }
    if (!is_valid_key_size(key_size)) {
        return status_bad_key_size;
    }
    // Padded: room for the shortest possible plaintext (a last block of pure
    // padding). The subtraction wraps for an empty input, which therefore fails.
    const std::uint64_t needed = pad_count != nullptr ? data_size - 16 : data_size;
    if (decrypted_size < needed) {
        return status_bad_buffer_size;
    }
    return status_ok;
}

bool check_padding(std::uint64_t pad_count, const unsigned char* last_block) {
    if (pad_count < 1 || pad_count > 16) {
        return false;
    }
    for (std::uint64_t i = 16 - pad_count; i < 16; ++i) {
        if (last_block[i] != pad_count) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

namespace {

// A null IV: sixteen zero bytes, with which the XOR changes nothing.
const unsigned char* iv_or_zeros(const unsigned char (*iv)[16]) {
    static const unsigned char kZeros[16] = {};
    return iv != nullptr ? *iv : kZeros;
}

}  // namespace

int encrypt_cbc(const unsigned char* data, std::uint64_t data_size, const unsigned char* key,
                std::uint64_t key_size, const unsigned char (*iv)[16], unsigned char* encrypted,
                std::uint64_t encrypted_size, bool pads) {
    const int status = detail::check_encrypt_cond(data_size, key_size, encrypted_size, pads);
    if (status != status_ok) {
        return status;
    }
    const detail::KeySchedule keys(key, static_cast<int>(key_size));
    if (pads) {
        detail::encrypt_cbc_padded(keys, data, data_size, iv_or_zeros(iv), encrypted);
    } else {
        detail::encrypt_cbc_blocks(keys, data, data_size / 16, iv_or_zeros(iv), encrypted);
    }
    return status_ok;
}

int decrypt_cbc(const unsigned char* data, std::uint64_t data_size, const unsigned char* key,
                std::uint64_t key_size, const unsigned char (*iv)[16], unsigned char* decrypted,
                std::uint64_t decrypted_size, std::uint64_t* pad_count) {
    const int status = detail::check_decrypt_cond(data_size, key_size, decrypted_size, pad_count);
    if (status != status_ok) {
        return status;
    }
    if (data_size == 0) {
        // Only reachable without a pad count: nothing to decrypt.
        return status_ok;
    }
    const detail::KeySchedule keys(key, static_cast<int>(key_size));
    const std::uint64_t blocks = data_size / 16;
    const unsigned char* last_in = data + static_cast<std::size_t>(16 * (blocks - 1));
    unsigned char* last_out = decrypted + static_cast<std::size_t>(16 * (blocks - 1));

    // Every block but the last straight into the output; the last into a block
    // of its own, where its padding is read.
    detail::decrypt_cbc_blocks(keys, data, blocks - 1, iv_or_zeros(iv), decrypted);
    unsigned char last[16];
    detail::decrypt_cbc_blocks(keys, last_in, 1, blocks > 1 ? last_in - 16 : iv_or_zeros(iv), last);
    if (blocks == 1) {
        std::fill_n(decrypted, static_cast<std::size_t>(decrypted_size), static_cast<unsigned char>(0));
    }

    if (pad_count == nullptr) {
        std::copy_n(last, 16, last_out);
        return status_ok;
    }
    const std::uint64_t pad = last[15];
    *pad_count = pad;
    if (!detail::check_padding(pad, last)) {
        return status_bad_padding;
    }
    if (decrypted_size < data_size - pad) {
        return status_bad_buffer_size;
    }
    std::copy_n(last, static_cast<std::size_t>(16 - pad), last_out);
    return status_ok;
}

}  // namespace plusaes
