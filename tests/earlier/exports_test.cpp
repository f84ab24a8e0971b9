// The exported pair of the earlier libraries, linked in from this executable's
// core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pel_earlier.h"
#include "vectors.h"

namespace {

const char* const kKey = "9f3e77a1c05b2d68";
// Sentinel that output buffers start with, so a test can tell whether a call wrote to them:
// failures and dimension 0 must leave it in place.
constexpr double kJunk = -12345.678;
// Base seed; each dimension adds its own offset so every size draws a different vector, and the
// trace prints the exact seed for reproducing a failure.
constexpr std::uint64_t kSeed = 20240611;

using Transform = void (*)(const char*, const double*, int, double*);

// Which of a call's arrays is passed as a null pointer.
enum class Arrays { given, null_input, null_output };

// Encode then decode must bring every dimension from 1 to 64 back within the shared round-trip
// tolerance. ASSERT ends the test at the first reported error, so later dimensions do not repeat
// it.
TEST(EarlierExports, RoundTripAtEveryDimensionUpTo64) {
    for (int dim = 1; dim <= 64; ++dim) {
        SCOPED_TRACE("dim " + std::to_string(dim) + ", seed " + std::to_string(kSeed + dim));
        const std::vector<double> input = pel_test::sample_vector(kSeed + dim, dim);
        std::vector<double> encoded(dim, kJunk), decoded(dim, kJunk);
        encode(kKey, input.data(), dim, encoded.data());
        ASSERT_EQ(nullptr, last_error_message());
        decode(kKey, encoded.data(), dim, decoded.data());
        ASSERT_EQ(nullptr, last_error_message());
        EXPECT_LE(pel_test::relative_distance(input, decoded), pel_test::kRoundTripTolerance);
    }
}

// Vectors are compared with ==, so repeated, long-key and in-place encodings must be equal, not
// merely close.
TEST(EarlierExports, InPlaceRepeatedAndLongKeyGiveTheSameBits) {
    const int dim = 7;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    const std::vector<double> input = pel_test::sample_vector(kSeed, dim);
    std::vector<double> first(dim), again(dim), longer(dim), in_place = input;
    encode(kKey, input.data(), dim, first.data());
    encode(kKey, input.data(), dim, again.data());
    // Characters after the sixteenth are not read by the vector codec.
    encode("9f3e77a1c05b2d68ZZ-not-hex", input.data(), dim, longer.data());
    // Input and output are the same buffer here; the result must match the separate-buffer
    // encoding.
    encode(kKey, in_place.data(), dim, in_place.data());
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, longer);
    EXPECT_EQ(first, in_place);

    // The in-place decode starts from a copy of the encoding, so both decodes read the same data.
    std::vector<double> decoded(dim), decoded_in_place = first;
    decode(kKey, first.data(), dim, decoded.data());
    decode(kKey, decoded_in_place.data(), dim, decoded_in_place.data());
    EXPECT_EQ(decoded, decoded_in_place);
}

// Runs each failing call against an output buffer filled with kJunk, then checks that
// last_error_message() contains the case's reason, that nothing reached stderr, and that no
// component of the output was written. The two bad-noise-field cases expect the same message from
// encode and from decode.
TEST(EarlierExports, FailuresLeaveOutputAndReportTheReason) {
    const int dim = 4;
    const std::vector<double> input = pel_test::sample_vector(kSeed, dim);
    struct Case {
        const char* name;
        Transform transform;
        const char* key;
        int dim;
        Arrays arrays;
        const char* reason;  // substring of last_error_message()
    };
    const Case cases[] = {
        {"bad noise field", encode, "zzzz77a1c05b2d68", dim, Arrays::given,
         R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"bad noise field after the products", decode, "zzzz77a1c05b2d68", dim, Arrays::given,
         R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"short key", encode, "9f3e77a1c05", dim, Arrays::given,
         "The key has 11 characters; the codec reads the first 16."},
        {"null key", decode, nullptr, dim, Arrays::given, "key is null"},
        {"null input", encode, kKey, dim, Arrays::null_input, "input is null"},
        {"null output", decode, kKey, dim, Arrays::null_output, "output is null"},
        {"negative dim encode", encode, kKey, -3, Arrays::given, "negative"},
        {"negative dim decode", decode, kKey, -1, Arrays::given, "negative"},
        {"decode dim 0", decode, kKey, 0, Arrays::given, "at least 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> output(dim, kJunk);
        testing::internal::CaptureStderr();
        // Only the pointer named by the case is null; the other stays a real buffer.
        c.transform(c.key, c.arrays == Arrays::null_input ? nullptr : input.data(), c.dim,
                    c.arrays == Arrays::null_output ? nullptr : output.data());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, last_error_message());
        const std::string reason = last_error_message();
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
        // The reason is for last_error_message() alone.
        EXPECT_EQ("", err);
        // For the null-output case the buffer was never passed, so this holds trivially there.
        EXPECT_EQ(std::vector<double>(dim, kJunk), output);
    }
    // A successful call after the failures must clear last_error_message(), so a reason never
    // outlives the call that set it.
    std::vector<double> output(dim);
    encode(kKey, input.data(), dim, output.data());
    EXPECT_EQ(nullptr, last_error_message());
}

// An all-zero input is not an error for encode: every component comes out NaN while
// last_error_message() stays null. Encode also accepts dimension 0 and writes nothing, unlike
// decode, which the case table makes fail at dimension 0.
TEST(EarlierExports, ZeroVectorAndEmptyDimension) {
    std::vector<double> zeros(3, 0.0), output(3, kJunk);
    encode(kKey, zeros.data(), 3, output.data());
    EXPECT_EQ(nullptr, last_error_message());
    for (const double x : output) EXPECT_TRUE(std::isnan(x));
    double untouched = kJunk;
    // The same pointer serves as input and output; with dimension 0 neither may be touched.
    encode(kKey, &untouched, 0, &untouched);
    EXPECT_EQ(nullptr, last_error_message());
    EXPECT_EQ(kJunk, untouched);
}

}  // namespace
