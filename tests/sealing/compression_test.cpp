// The cipher object's compressor and decompressor, one of each serving every
// case of a test as they serve every record of a call.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "sealing/compression.h"
#include "sealing/support.h"

namespace {

using sealing_test::Bytes;
using sealing_test::runtime_error_of;

// The exact message that every damaged, truncated, empty or foreign stream must raise. The tests
// compare whole strings, so any change to the decompressor's wording fails them.
const char kDataError[] = "Decompression failed with error: -3";

// Draws each byte uniformly from 0 to 255, zero included, from the caller's engine. A fixed seed
// therefore gives the same texts on every run.
std::string random_text(std::mt19937& engine, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text(size, '\0');
    for (char& c : text) {
        c = static_cast<char>(byte(engine));
    }
    return text;
}

// A zlib stream made by zlib itself at the given level, for texts that did not
// come through the cipher object.
Bytes zlib_stream(const std::string& text, int level) {
    // compressBound is the most output compress2 can need, so the one-shot call fits. length goes
    // in as the capacity and comes back as the bytes written, which the resize keeps.
    Bytes out(compressBound(text.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), level), Z_OK);
    out.resize(length);
    return out;
}

Bytes gzip_stream(const std::string& text) {
    z_stream stream{};
    // A windowBits of 15 + 16 makes deflate write a gzip wrapper instead of a zlib one, which the
    // inflater must refuse.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // A margin above deflateBound, so that the single Z_FINISH call, checked for Z_STREAM_END,
    // never runs short of output space.
    Bytes out(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out is the count of bytes written; the unused capacity is trimmed off.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One deflater and one inflater serve each test, and every case of the test goes through the same
// pair. Any state one call leaves behind would show up in the next.
class SealingCompression : public ::testing::Test {
protected:
    Bytes compress(const std::string& text) { return deflater_.compress(text); }
    std::string decompress(const Bytes& bytes) { return sealing_test::inflate(inflater_, bytes); }

private:
    Pelmora::Deflater deflater_;
    Pelmora::Inflater inflater_;
};

// The cases cover embedded and all-zero bytes, a long run of one letter and short JSON; each case
// is named in the trace.
TEST_F(SealingCompression, RoundTrips) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"zero bytes inside", std::string("a\0b\0\0c", 6)},
        {"only zero bytes", std::string(300, '\0')},
        {"ten thousand copies of one letter", std::string(10000, 'x')},
        {"compact JSON", R"({"name":"alpha","tags":["red","green"],"count":42})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = compress(c.text);
        // Even the empty text must compress to some bytes, since decompressing no bytes at all
        // fails with the data error.
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(decompress(stream), c.text);
    }
    // Far below half the text's size: the first capacities are too small.
    EXPECT_LT(compress(std::string(10000, 'x')).size() * 16, 10000u);
}

// Random texts of every length from 0 to 600, from a fixed seed. ASSERT stops at the first failing
// length, which the message names.
TEST_F(SealingCompression, RoundTripsOfEveryLength) {
    std::mt19937 engine = sealing_test::seeded_engine(7331);
    for (std::size_t size = 0; size <= 600; ++size) {
        const std::string text = random_text(engine, size);
        ASSERT_EQ(decompress(compress(text)), text) << "length " << size;
    }
}

TEST_F(SealingCompression, ReadsStreamsOfAnyLevel) {
    // A 1008-byte text of long runs, made by zlib at levels 0 through 9. The inflater must read
    // each one, not only its own deflater's output.
    const std::string text = std::string(500, 'a') + "metadata" + std::string(500, 'b');
    for (int level : {0, 1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_EQ(decompress(zlib_stream(text, level)), text);
    }
}

// Decompression ends at the first complete stream. Trailing zeros, junk that starts like a zlib
// header, or a whole second stream are left unread.
TEST_F(SealingCompression, BytesAfterTheStreamAreIgnored) {
    const std::string text = R"({"k":"value","n":[1,2,3]})";
    Bytes with_zeros = compress(text);
    with_zeros.insert(with_zeros.end(), 16, 0x00);
    EXPECT_EQ(decompress(with_zeros), text);

    Bytes with_junk = compress(text);
    for (unsigned char b : {0xFF, 0x78, 0x9C, 0x01, 0x42}) {
        with_junk.push_back(b);
    }
    EXPECT_EQ(decompress(with_junk), text);

    Bytes twice = compress(text);
    const Bytes other = compress("second");
    twice.insert(twice.end(), other.begin(), other.end());
    EXPECT_EQ(decompress(twice), text);
}

TEST_F(SealingCompression, DamagedStreamsFailWithDataError) {
    const std::string text(10000, 'q');
    const Bytes stream = compress(text);

    Bytes adler = stream;
    // The last byte belongs to the trailing Adler-32 checksum, so the data still inflates but the
    // check must fail.
    adler.back() ^= 0x01;
    EXPECT_EQ(runtime_error_of([&] { decompress(adler); }), kDataError) << "flipped Adler-32 bit";

    EXPECT_EQ(runtime_error_of([&] { decompress({}); }), kDataError) << "empty input";
    EXPECT_EQ(runtime_error_of([&] { decompress(gzip_stream(text)); }), kDataError) << "gzip stream";

    // Every prefix is a stream cut short, including those whose text fills the
    // capacity exactly.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        // cut runs from 1 to one less than the full size, so every nonempty proper prefix is
        // tried.
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
        ASSERT_EQ(runtime_error_of([&] { decompress(prefix); }), kDataError) << "first " << cut << " bytes";
    }
    std::mt19937 engine = sealing_test::seeded_engine(4242);
    // Random bytes give a stream unlike the single repeated letter above, so its prefixes cut
    // through different data.
    const std::string varied = random_text(engine, 200);
    const Bytes varied_stream = compress(varied);
    for (std::size_t cut = 1; cut < varied_stream.size(); ++cut) {
        const Bytes prefix(varied_stream.begin(), varied_stream.begin() + static_cast<long>(cut));
        ASSERT_EQ(runtime_error_of([&] { decompress(prefix); }), kDataError) << "first " << cut << " bytes";
    }
}

// The limit is the one-call compressor's the sealed format was first written
// with: its bound reaches 2^32 bytes at a text of 3,904,515,608 bytes. zlib's
// own bound would take texts up to 4,293,656,835 bytes. Only the size check is
// run: no text of gigabytes is made.
TEST_F(SealingCompression, TextsFromTheFormatsLimitOnAreRefused) {
    // The message that every refused size must produce.
    const char kParamError[] = "Compression failed with error: -10000";
    enum class Verdict { taken, refused };
    const struct {
        const char* name;
        std::uint64_t size;
        Verdict verdict;
    } cases[] = {
        {"empty", 0, Verdict::taken},
        {"one byte short of the limit", 3904515607u, Verdict::taken},
        {"the limit", 3904515608u, Verdict::refused},
        {"the longest that zlib's bound keeps below 2^32", 4293656835u, Verdict::refused},
        {"2^32", std::uint64_t{1} << 32, Verdict::refused},
        {"the largest size", UINT64_MAX, Verdict::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken sizes must yield "<no exception>" from runtime_error_of, and refused ones the
        // exact parameter message.
        EXPECT_EQ(c.verdict == Verdict::refused ? kParamError : "<no exception>",
                  sealing_test::runtime_error_of([&] { Pelmora::check_compress_size(c.size); }));
    }
}

}  // namespace
