// The byte and text codecs of the sealed metadata text, without the linear
// algebra that the rest of Utils needs. Utils::pel_compress, ::pel_decompress,
// ::base64_encode and ::base64_decode are these functions; the codec key's
// digit pairs, which Utils::hex_decode reads, are key/key.h's.
#pragma once

#include <string>
#include <vector>

namespace Pelmora::sealing {

// One zlib stream (RFC 1950) of the text; "Compression failed with error: N".
std::vector<unsigned char> pel_compress(const std::string& text);
// The text of the zlib stream at the start of `bytes`; trailing bytes are
// ignored. "Decompression failed with error: N".
std::string pel_decompress(const std::vector<unsigned char>& bytes);

// RFC 4648 base64 with padding.
std::string base64_encode(const std::vector<unsigned char>& bytes);
// Decodes the longest readable prefix of `text`; never fails.
std::vector<unsigned char> base64_decode(const std::string& text);

}  // namespace Pelmora::sealing
