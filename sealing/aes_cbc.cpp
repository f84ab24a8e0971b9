#include "sealing/aes_cbc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "key/key.h"
#include "sealing/aes.h"
#include "sealing/codecs.h"
#include "sealing/compression.h"

namespace Pelmora {

namespace {

constexpr std::size_t kIvSize = 16;

// Every text that does not open fails with this one message, whatever went
// wrong inside. Told apart, a wrong padding and a right padding over damaged
// data would be an oracle: whoever can tamper with a sealed text and read the
// failure could recover the plaintext, a byte at a time.
[[noreturn]] void fail_to_open() {
    throw std::runtime_error("Decryption failed.");
}

}  // namespace

AES_CBC::AES_CBC(const std::string& codec_key, sealing::RandomRequest random)
    : key_bytes(read_cipher_key(codec_key)), random_request_(random) {
    if (!plusaes::detail::is_valid_key_size(key_bytes.size())) {
        throw std::runtime_error("Invalid key size. Must be 16, 24, or 32 bytes. " +
                                 key_size_note(codec_key, key_bytes.size()));
    }
    keys_ = std::make_unique<plusaes::detail::KeySchedule>(key_bytes.data(), static_cast<int>(key_bytes.size()));
}

AES_CBC::~AES_CBC() = default;

void AES_CBC::init_iv() {
    // Every byte comes from the kernel itself. An engine seeded with one 32-bit
    // draw could produce only 2^32 IVs, and two seals would share an IV after
    // some tens of thousands of calls.
    if (!random_) {
        random_ = std::make_unique<sealing::RandomBytes>(random_request_);
    }
    iv_bytes.assign(kIvSize, 0);
    random_->take(iv_bytes.data(), kIvSize);
}

std::string AES_CBC::encrypt(const std::string& plaintext) {
    if (!deflater_) {
        deflater_ = std::make_unique<Deflater>();
    }
    const std::vector<unsigned char> stream = deflater_->compress(plaintext);
    init_iv();
    std::vector<unsigned char> ciphertext(plusaes::get_padded_encrypted_size(stream.size()), 0);
    plusaes::detail::encrypt_cbc_padded(*keys_, stream.data(), stream.size(), iv_bytes.data(), ciphertext.data());
    return sealing::base64_encode(iv_bytes) + ":" + sealing::base64_encode(ciphertext);
}

std::string AES_CBC::decrypt(const std::string& sealed) {
    const std::size_t separator = sealed.find(':');
    iv_bytes = sealing::base64_decode(sealed.substr(0, separator));
    // Without a separator there is no ciphertext part, whatever the text decodes to.
    if (separator == std::string::npos || iv_bytes.size() != kIvSize) {
        fail_to_open();
    }
    const std::vector<unsigned char> ciphertext = sealing::base64_decode(sealed.substr(separator + 1));
    if (ciphertext.empty() || ciphertext.size() % 16 != 0) {
        fail_to_open();
    }

    // Decrypted whole, the padding left in; strip_padding then zeroes it (the
    // stream is followed by zeros, which the decompression ignores) without a
    // branch on the plaintext. The decompression runs whether the padding was
    // valid or not, and one verdict is taken from both at the end.
    std::vector<unsigned char> plain(ciphertext.size(), 0);
    plusaes::detail::decrypt_cbc_blocks(*keys_, ciphertext.data(), ciphertext.size() / 16, iv_bytes.data(),
                                        plain.data());
    const std::uint32_t padding_valid = plusaes::detail::strip_padding(&plain[plain.size() - 16]);
    if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
    }
    std::string text;
    const int code = inflater_->decompress_into(plain, text);
    if (padding_valid == 0 || code != Z_OK) {
        fail_to_open();
    }
    return text;
}

}  // namespace Pelmora
