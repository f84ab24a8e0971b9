// The base64 armour of the sealed metadata text (text_codecs.cpp).
// Utils::base64_encode and Utils::base64_decode are these functions; the
// codec key's digit pairs, which Utils::hex_decode reads, are key/key.h's.
#pragma once

#include <string>
#include <vector>

namespace Pelmora::sealing {

// RFC 4648 base64 with padding.
std::string base64_encode(const std::vector<unsigned char>& bytes);
// Decodes the longest readable prefix of `text`; never fails.
std::vector<unsigned char> base64_decode(const std::string& text);

}  // namespace Pelmora::sealing
