// Compressor and decompressor states that serve many texts. Setting up and
// freeing zlib's state costs more than compressing a short text, so a cipher
// object keeps one of each for all the records of a call. Their results are
// those of Utils::pel_compress and Utils::pel_decompress, byte for byte and
// message for message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace Pelmora {

// Throws "Compression failed with error: -10000" for a text too long for the
// sealed format (see compression.cpp), before any work on it.
void check_compress_size(std::uint64_t size);

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::vector<unsigned char> compress(const std::string& text);

private:
    z_stream stream_;
};

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    std::string decompress(const std::vector<unsigned char>& bytes);

    // decompress, with the code it would report returned instead of thrown:
    // Z_OK (0) with the text in `text`, or the code of its "Decompression
    // failed with error: N". Memory that runs out is still std::bad_alloc.
    int decompress_into(const std::vector<unsigned char>& bytes, std::string& text);

private:
    z_stream stream_;
};

}  // namespace Pelmora
