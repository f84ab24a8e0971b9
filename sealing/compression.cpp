#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "sealing/compression.h"

namespace Pelmora {

namespace {

// The one-call compressor the sealed format was first written with refuses
// inputs and buffers of 2^32 bytes or more with -10000. zlib has no such limit;
// it is kept here and reported with the same code.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 32;
constexpr int kParamError = -10000;

// That compressor sized its output buffer by this bound (miniz's
// mz_compressBound), not by zlib's compressBound, which is smaller. The bound
// reaches 2^32 at a text of 3,904,515,608 bytes (128 + 3,904,515,608 * 110 / 100
// = 2^32, the second term being far smaller there), so that length and every
// longer one is beyond the format's limit, though zlib's bound would take texts
// up to 4,293,656,835 bytes. size must be below 2^32.
std::uint64_t format_compress_bound(std::uint64_t size) {
    const std::uint64_t by_ratio = 128 + size * 110 / 100;
    const std::uint64_t by_blocks = 128 + size + (size / (31 * 1024) + 1) * 5;
    return by_ratio > by_blocks ? by_ratio : by_blocks;
}

static_assert(sizeof(uLong) >= 8, "zlib's uLong must hold sizes up to 2^32");

// zlib's code as a failure to report. Z_MEM_ERROR is memory that ran out, no
// fault of the text: it passes as std::bad_alloc, like the failure of any
// other allocation.
int failure_code(int code) {
    if (code == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return code;
}

}  // namespace

std::runtime_error compression_error(int code) {
    return std::runtime_error("Compression failed with error: " + std::to_string(failure_code(code)));
}

std::runtime_error decompression_error(int code) {
    return std::runtime_error("Decompression failed with error: " + std::to_string(failure_code(code)));
}

int size_limit_code(std::uint64_t size) {
    return size >= kSizeLimit ? kParamError : Z_OK;
}

void check_compress_size(std::uint64_t size) {
    if (size_limit_code(size) != Z_OK || size_limit_code(format_compress_bound(size)) != Z_OK) {
        throw compression_error(kParamError);
    }
}

int decompress_size_code(std::uint64_t size) {
    // An empty input is no zlib stream; with it the doubling would never grow.
    return size == 0 ? Z_DATA_ERROR : size_limit_code(size);
}

Deflater::Deflater() : stream_{} {
    const int code = deflateInit(&stream_, Z_DEFAULT_COMPRESSION);
    if (code != Z_OK) {
        throw compression_error(code);
    }
}

Deflater::~Deflater() { deflateEnd(&stream_); }

std::vector<unsigned char> Deflater::compress(const std::string& text) {
    const std::uint64_t size = text.size();
    check_compress_size(size);
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(size)), 0);
    int code = deflateReset(&stream_);
    if (code == Z_OK) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(size);
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        code = deflate(&stream_, Z_FINISH);
    }
    // The bound guarantees that one call finishes the stream.
    if (code != Z_STREAM_END) {
        throw compression_error(code == Z_OK ? Z_BUF_ERROR : code);
    }
    out.resize(stream_.total_out);
    return out;
}

Inflater::Inflater() : stream_{} {
    const int code = inflateInit(&stream_);
    if (code != Z_OK) {
        throw decompression_error(code);
    }
}

Inflater::~Inflater() { inflateEnd(&stream_); }

int Inflater::decompress_into(const std::vector<unsigned char>& bytes, std::string& text) {
    const std::uint64_t size = bytes.size();
    int code = decompress_size_code(size);
    if (code != Z_OK) {
        return code;
    }
    code = inflateReset(&stream_);
    if (code != Z_OK) {
        return failure_code(code);
    }
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(size);
    // The same capacities as Utils::pel_decompress, 2n doubling, but the decoder
    // goes on where it stopped instead of starting over.
    text.clear();
    for (std::uint64_t capacity = 2 * size;; capacity *= 2) {
        if (const int limit = size_limit_code(capacity); limit != Z_OK) {
            return limit;
        }
        const std::size_t produced = stream_.total_out;
        text.resize(static_cast<std::size_t>(capacity));
        stream_.next_out = reinterpret_cast<Bytef*>(&text[produced]);
        stream_.avail_out = static_cast<uInt>(capacity - produced);
        code = inflate(&stream_, Z_FINISH);
        if (code == Z_STREAM_END) {
            text.resize(stream_.total_out);
            return Z_OK;
        }
        if (code == Z_BUF_ERROR && stream_.avail_out == 0) {
            continue;  // output full: grow
        }
        // Input used up before the end of the stream, a preset dictionary, or
        // malformed data: all count as data that is not a whole zlib stream.
        if (code == Z_BUF_ERROR || code == Z_NEED_DICT || code == Z_OK) {
            code = Z_DATA_ERROR;
        }
        return failure_code(code);
    }
}

}  // namespace Pelmora
