// The codec members of Utils, which only the tests and the fuzz targets call:
// the cipher object keeps a compressor and a decompressor for all the records
// of a call (sealing/compression.h) and reads its key through key/key.h. The
// one-call compression here is the plain route those states are held to.
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "key/key.h"
#include "sealing/codecs.h"
#include "sealing/compression.h"
#include "transform/utils.h"

namespace Pelmora {

std::vector<unsigned char> Utils::pel_compress(const std::string& text) {
    const std::uint64_t size = text.size();
    check_compress_size(size);
    const uLong bound = compressBound(static_cast<uLong>(size));
    std::vector<unsigned char> stream(bound, 0);
    uLongf length = bound;
    const int code = compress(stream.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                              static_cast<uLong>(size));
    if (code != Z_OK) {
        throw compression_error(code);
    }
    stream.resize(length);
    return stream;
}

// Each attempt decodes the stream again from its start, into twice the room of
// the one before.
std::string Utils::pel_decompress(const std::vector<unsigned char>& bytes) {
    const std::uint64_t size = bytes.size();
    if (const int code = decompress_size_code(size); code != Z_OK) {
        throw decompression_error(code);
    }
    std::string text;
    for (std::uint64_t capacity = 2 * size;; capacity *= 2) {
        if (const int code = size_limit_code(capacity); code != Z_OK) {
            throw decompression_error(code);
        }
        text.resize(static_cast<std::size_t>(capacity));
        uLongf length = static_cast<uLongf>(capacity);
        const int code = uncompress(reinterpret_cast<Bytef*>(&text[0]), &length, bytes.data(),
                                    static_cast<uLong>(size));
        if (code == Z_OK) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        // Z_BUF_ERROR stands both for "output full" and for "input ran out";
        // only a full output is worth a larger buffer, the other is a stream
        // cut short.
        if (code == Z_BUF_ERROR && length == capacity) {
            continue;
        }
        throw decompression_error(code == Z_BUF_ERROR ? Z_DATA_ERROR : code);
    }
}

std::vector<unsigned char> Utils::hex_decode(const std::string& text) {
    const SecretBytes bytes = read_cipher_key(text);
    return {bytes.begin(), bytes.end()};
}

std::string Utils::base64_encode(const std::vector<unsigned char>& bytes) { return sealing::base64_encode(bytes); }

std::vector<unsigned char> Utils::base64_decode(const std::string& text) { return sealing::base64_decode(text); }

}  // namespace Pelmora
