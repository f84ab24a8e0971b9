/*
 * Tests the exported calls encode_vector and decode_vector, and last_error_message, which reports
 * on the most recent call. Both calls take a key, a metric name, a version, a dimension, an input
 * array and an output array, and return nothing. Success therefore shows only as
 * last_error_message() returning null afterwards, and failure as the text it then holds. Each
 * failing call is checked to leave its output still filled with kJunk and to print exactly one
 * line on stderr, which the test captures around the call. A later successful call is expected to
 * clear the message, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pel_arm64.h"

namespace {

// Key given to every call, except in the failure rows that pass their own malformed or null key.
const char* const kKey = "7e41c09b2d5fa38816cb0e4f9a27d563";
// Written into output arrays before a call, so that an entry the call never wrote still compares
// equal to it afterwards.
constexpr double kJunk = -12345.678;

using Transform = void (*)(const char*, const char*, int, int, const double*, double*);

// Which of a call's arrays is passed as a null pointer.
enum class Arrays { given, null_input, null_output };

// Gives distinct nonzero entries: for dim 3 the result is {0.5, 1.5, 2.5}. No ramp therefore has
// norm zero, and the NaN result that zero vectors get does not arise in the round trips.
std::vector<double> ramp(int dim) {
    std::vector<double> v(dim);
    for (int i = 0; i < dim; ++i) v[i] = 0.5 + i;
    return v;
}

TEST(VectorExports, RoundTripInPlaceAndSeparate) {
    for (const int version : {1, 2}) {
        for (const int dim : {2, 5, 64}) {
            SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(dim));
            const std::vector<double> input = ramp(dim);
            // encoded and decoded start as kJunk, so a slot the call skipped would fail the
            // comparisons below; in_place starts as a copy of the input.
            std::vector<double> encoded(dim, kJunk), in_place = input, decoded(dim, kJunk);
            encode_vector(kKey, "COSINE", version, dim, input.data(), encoded.data());
            EXPECT_EQ(nullptr, last_error_message());
            // Passing one array as both input and output must give exactly the result of separate
            // arrays, so the transform cannot overwrite an entry that it still has to read.
            encode_vector(kKey, "COSINE", version, dim, in_place.data(), in_place.data());
            EXPECT_EQ(encoded, in_place);
            decode_vector(kKey, "COSINE", version, dim, encoded.data(), decoded.data());
            EXPECT_EQ(nullptr, last_error_message());
            // The tolerance grows with the dimension. At dim 64 an entry may be off by up to
            // 6.4e-11, which leaves room for rounding that accumulates across the vector.
            for (int i = 0; i < dim; ++i) EXPECT_NEAR(input[i], decoded[i], 1e-12 * dim);
        }
    }
}

// In version 1, "L2" and an arbitrary name encode identically while "COSINE" differs, and an L2
// encoding decodes under "INNER_PRODUCT". Outside "COSINE", the name therefore leaves the result
// unchanged.
TEST(VectorExports, MetricNameActsOnlyThroughScaling) {
    const int dim = 6;
    const std::vector<double> input = ramp(dim);
    std::vector<double> l2(dim), other(dim), cosine(dim), back(dim);
    encode_vector(kKey, "L2", 1, dim, input.data(), l2.data());
    encode_vector(kKey, "whatever", 1, dim, input.data(), other.data());
    encode_vector(kKey, "COSINE", 1, dim, input.data(), cosine.data());
    EXPECT_EQ(l2, other);
    EXPECT_NE(l2, cosine);
    decode_vector(kKey, "INNER_PRODUCT", 1, dim, l2.data(), back.data());
    for (int i = 0; i < dim; ++i) EXPECT_NEAR(input[i], back[i], 1e-12);
}

TEST(VectorExports, FailuresLeaveOutputAndReportTheReason) {
    const int dim = 4;
    const std::vector<double> input = ramp(dim);
    struct Case {
        const char* name;
        Transform function;
        const char* key;
        const char* space;
        int version;
        int dim;
        Arrays arrays;
        const char* reason;  // substring of last_error_message()
        // The codec's own line on stderr, which the guard does not repeat.
        const char* own_line = nullptr;
    };
    // Each row gets exactly one argument wrong. The dim rows pass their own dimension, while the
    // output still holds 4 entries, so any write at all would show.
    const Case cases[] = {
        {"bad noise field", encode_vector, "zzzz567890abcdef", "COSINE", 1, dim, Arrays::given,
         R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"short key", decode_vector, "0123456789a", "COSINE", 1, dim, Arrays::given,
         "The key has 11 characters; the codec reads the first 16."},
        {"version 3", encode_vector, kKey, "COSINE", 3, dim, Arrays::given,
         "Invalid version number. The version given is 3; the versions are 1 and 2.", "Invalid version number"},
        {"version 0 decode", decode_vector, kKey, "COSINE", 0, dim, Arrays::given,
         "Invalid version number. The version given is 0; the versions are 1 and 2.", "Invalid version number"},
        {"version -1", encode_vector, kKey, "L2", -1, dim, Arrays::given,
         "Invalid version number. The version given is -1; the versions are 1 and 2.", "Invalid version number"},
        {"null key", encode_vector, nullptr, "COSINE", 1, dim, Arrays::given, "key is null"},
        {"null space", decode_vector, kKey, nullptr, 1, dim, Arrays::given, "space is null"},
        {"null input", encode_vector, kKey, "COSINE", 1, dim, Arrays::null_input, "input is null"},
        {"null output", decode_vector, kKey, "COSINE", 1, dim, Arrays::null_output, "output is null"},
        {"negative dim", encode_vector, kKey, "COSINE", 1, -3, Arrays::given, "negative"},
        {"decode dim 1", decode_vector, kKey, "COSINE", 1, 1, Arrays::given, "at least 2"},
        {"decode dim 0", decode_vector, kKey, "COSINE", 1, 0, Arrays::given, "at least 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> output(dim, kJunk);
        testing::internal::CaptureStderr();
        // Only the null_input and null_output rows pass a null array. Every other row passes real
        // buffers, so its rejection comes from the key, the space, the version or dim alone.
        c.function(c.key, c.space, c.version, c.dim, c.arrays == Arrays::null_input ? nullptr : input.data(),
                   c.arrays == Arrays::null_output ? nullptr : output.data());
        // stderr is read right after the call, so the captured text holds only that call's output.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, last_error_message());
        EXPECT_NE(std::string::npos, std::string(last_error_message()).find(c.reason)) << last_error_message();
        // One line per failure: a bad version's own line, word for word and not
        // repeated by the guard; else the guard's line with the whole reason.
        if (c.own_line != nullptr) {
            // For a bad version, stderr must be exactly the short line plus a newline. For version
            // 3 that is "Invalid version number\n", while last_error_message() holds the longer
            // sentence.
            EXPECT_EQ(std::string(c.own_line) + "\n", err);
        } else {
            EXPECT_NE(std::string::npos, err.find(last_error_message())) << err;
            // Exactly one newline, so the reason is printed once and on a single line.
            EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        }
        // The output keeps all four kJunk entries on every failure, the null-input rows included.
        EXPECT_EQ(std::vector<double>(dim, kJunk), output);
    }
    // The next successful call clears the reason.
    std::vector<double> output(dim);
    // Run after the failed calls to show that success resets the message to null.
    encode_vector(kKey, "COSINE", 1, dim, input.data(), output.data());
    EXPECT_EQ(nullptr, last_error_message());
}

// A zero vector under COSINE is no error, yet every entry comes out NaN. Encoding with dim 0 also
// succeeds and writes nothing, whereas the table above expects decode to reject dims 0 and 1 with
// "at least 2".
TEST(VectorExports, ZeroVectorAndEmptyDimension) {
    std::vector<double> zeros(3, 0.0), output(3, kJunk);
    encode_vector(kKey, "COSINE", 1, 3, zeros.data(), output.data());
    EXPECT_EQ(nullptr, last_error_message());
    for (const double x : output) EXPECT_TRUE(std::isnan(x));
    double untouched = kJunk;
    // With dim 0 the same address serves as input and output, and the value must still be kJunk
    // afterwards.
    encode_vector(kKey, "COSINE", 1, 0, &untouched, &untouched);
    EXPECT_EQ(nullptr, last_error_message());
    EXPECT_EQ(kJunk, untouched);
}

}  // namespace
