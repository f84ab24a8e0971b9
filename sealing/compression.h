// Compressor and decompressor states that serve many texts. Setting up and
// freeing zlib's state costs more than compressing a short text, so a cipher
// object keeps one of each for all the records of a call. Their results are
// those of Utils::pel_compress and Utils::pel_decompress, the one-call helpers
// (defined with the tests, in tests/reference/utils_codecs.cpp), byte for byte
// and message for message; the size limit and the failures below serve both.
// Private to sealing/.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace Pelmora {

// The runtime errors "Compression failed with error: N" and "Decompression
// failed with error: N" for zlib's code; Z_MEM_ERROR throws std::bad_alloc
// instead.
std::runtime_error compression_error(int code);
std::runtime_error decompression_error(int code);

// -10000 for a size of 2^32 bytes or more, an input or a buffer beyond the
// sealed format (see compression.cpp); Z_OK below.
int size_limit_code(std::uint64_t size);
// Throws "Compression failed with error: -10000" for a text too long for the
// sealed format, before any work on it.
void check_compress_size(std::uint64_t size);
// The code of a decompression of `size` input bytes that is not tried (-3 for
// an empty input, as size_limit_code beyond the limit), or Z_OK.
int decompress_size_code(std::uint64_t size);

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

    // The text of the zlib stream at the start of `bytes` into `text`, trailing
    // bytes ignored: Z_OK (0), or the code of its failure, for
    // decompression_error. Memory that runs out is std::bad_alloc.
    int decompress_into(const std::vector<unsigned char>& bytes, std::string& text);

private:
    z_stream stream_;
};

}  // namespace Pelmora
