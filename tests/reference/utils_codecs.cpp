// The codecs of Utils, over the sealing module's functions that the codec calls
// directly, and the key module's reading of the cipher key.
#include "key/key.h"
#include "sealing/codecs.h"
#include "transform/utils.h"

namespace Pelmora {

std::vector<unsigned char> Utils::pel_compress(const std::string& text) { return sealing::pel_compress(text); }

std::string Utils::pel_decompress(const std::vector<unsigned char>& bytes) { return sealing::pel_decompress(bytes); }

std::vector<unsigned char> Utils::hex_decode(const std::string& text) {
    const SecretBytes bytes = read_cipher_key(text);
    return {bytes.begin(), bytes.end()};
}

std::string Utils::base64_encode(const std::vector<unsigned char>& bytes) { return sealing::base64_encode(bytes); }

std::vector<unsigned char> Utils::base64_decode(const std::string& text) { return sealing::base64_decode(text); }

}  // namespace Pelmora
