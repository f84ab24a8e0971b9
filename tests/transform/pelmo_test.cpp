/*
 * Checks how the codec is built and how its key is read: the profile that version and space
 * select, what an invalid version leaves behind, and how each four-character key field is parsed
 * as base-16 std::stoi would parse it, with the exception type and message for a bad or missing
 * field. Key fields are tested through Pelmora::parse_key_field directly or reached through
 * get_matrix.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bits.h"
#include "transform/pelmo.h"
#include "transform/stages.h"

namespace {

using Pelmora::Pelmo;
using Pelmora::Profile;

// Compares every field of two profiles. The bounds go through EXPECT_SAME_BITS, so a bound that is
// off in its last bit or in the sign of zero fails.
void expect_profile(const Profile& expected, const Profile& actual) {
    EXPECT_EQ(expected.scale_enabled, actual.scale_enabled);
    EXPECT_SAME_BITS(expected.scale_min, actual.scale_min);
    EXPECT_SAME_BITS(expected.scale_max, actual.scale_max);
    EXPECT_EQ(expected.shear_enabled, actual.shear_enabled);
    EXPECT_SAME_BITS(expected.shear_min, actual.shear_min);
    EXPECT_SAME_BITS(expected.shear_max, actual.shear_max);
    EXPECT_EQ(expected.rotation_enabled, actual.rotation_enabled);
    EXPECT_EQ(expected.noise_enabled, actual.noise_enabled);
    EXPECT_SAME_BITS(expected.noise_min, actual.noise_min);
    EXPECT_SAME_BITS(expected.noise_max, actual.noise_max);
}

TEST(Pelmo, ProfileBitPatterns) {
    using pel_test::from_bits;
    // Under COSINE, version 1 turns scaling on and version 2 leaves it off with the same scale
    // bounds. Version 2 also gives different bit patterns for the shear maximum and both noise
    // bounds.
    const Profile one{true,  from_bits(0x3FECCCCCCCCCCCCD), from_bits(0x3FF199999999999A), true, 0.0,
                      from_bits(0x3FC999999999999A), true, true, from_bits(0x3FC999999999999A),
                      from_bits(0x3FD3333333333333)};
    const Profile two{false, from_bits(0x3FECCCCCCCCCCCCD), from_bits(0x3FF199999999999A), true, 0.0,
                      from_bits(0x3FB999999999999A), true, true, from_bits(0x3FB999999999999A),
                      from_bits(0x3FC999999999999A)};
    expect_profile(one, Pelmo("k", "COSINE", 1, 4).profile());
    expect_profile(two, Pelmo("k", "COSINE", 2, 4).profile());
    EXPECT_SAME_BITS(0.0, Pelmo("k", "COSINE", 1, 4).profile().shear_min);  // +0.0, not -0.0
}

TEST(Pelmo, ScalingOnlyForVersionOneUnderExactCosine) {
    struct Case {
        const char* space;
        int version;
        bool scaling;
    };
    // Only the exact string COSINE with version 1 turns scaling on. Lower case, a trailing space,
    // the empty string and version 2 all leave it off.
    const Case cases[] = {
        {"COSINE", 1, true},  {"L2", 1, false},     {"INNER_PRODUCT", 1, false}, {"cosine", 1, false},
        {"COSINE ", 1, false}, {"", 1, false},      {"COSINE", 2, false},        {"L2", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.space) + " v" + std::to_string(c.version));
        const Pelmo codec("0123456789abcdef", c.space, c.version, 3);
        EXPECT_EQ(c.scaling, codec.profile().scale_enabled);
        EXPECT_SAME_BITS(0.9, codec.profile().scale_min);  // bounds stay written
        // space() returns the string as given, even one that turns nothing on.
        EXPECT_EQ(c.space, codec.space());
    }
}

TEST(Pelmo, InvalidVersionLeavesObjectWithoutKey) {
    // Versions 0, 3 and -1 each print the message and leave no profile and an empty key. Every
    // later use of the codec then throws instead of running without a key.
    for (const int version : {0, 3, -1}) {
        SCOPED_TRACE(version);
        testing::internal::CaptureStderr();
        const Pelmo codec("0123456789abcdef0123456789abcdef", "COSINE", version, 4);
        EXPECT_EQ("Invalid version number\n", testing::internal::GetCapturedStderr());
        EXPECT_FALSE(codec.has_profile());
        EXPECT_TRUE(codec.key().empty());
        EXPECT_THROW(codec.get_matrix(), std::out_of_range);
        Pelmora::Vector v = Pelmora::Vector::Ones(4);
        EXPECT_THROW(codec.encode_vector(v), std::invalid_argument);
        EXPECT_THROW(codec.decode_vector(v), std::out_of_range);
    }
}

TEST(KeyField, ParsesLikeStoiInBase16) {
    struct Case {
        const char* field;
        int value;
    };
    // Field 1 is characters 4 to 7, so the four dots fill field 0. Parsing skips leading
    // whitespace, takes a sign and an optional 0x, then stops at the first non-digit: 12ZZ gives
    // 0x12 = 18, and +7z0 gives 7.
    const Case cases[] = {
        {"FFFF", 65535}, {"ffff", 65535}, {" 1a2", 418}, {"0x1F", 31}, {"0xZZ", 0},
        {"12ZZ", 18},    {"-FFF", -4095}, {"+7z0", 7},   {"\t\n1", 1}, {"0000", 0},
        {"0x", 0},  // the 0 is the number when no digit follows the x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.value, Pelmora::parse_key_field(std::string("....") + c.field, 1));
    }
    // A negative field wraps to an unsigned seed modulo 2^64, so -4095 gives 2^64 - 4095 =
    // 18446744073709547521.
    EXPECT_EQ(18446744073709547521ull, Pelmora::key_seed(-4095));
    // When no digit comes where parsing starts (ZZ12, only spaces, a lone sign, a space after the
    // sign, an empty field), std::invalid_argument is thrown.
    for (const char* bad : {"ZZ12", "    ", "-", "+ 12", "-zzz", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Pelmora::parse_key_field(bad, 0), std::invalid_argument);
    }
}

TEST(KeyField, ShortKeysFailInTheFieldThatRunsOut) {
    const std::string key = "0123456789abcdef";
    // Field 3 starts at character 12. A 12-character key gives it an empty substring, which
    // std::stoi rejects. An 11-character key puts its start past the end, which substr rejects
    // with std::out_of_range.
    EXPECT_THROW(Pelmo(key.substr(0, 12), "COSINE", 1, 4).get_matrix(), std::invalid_argument);  // field 3 empty
    EXPECT_THROW(Pelmo(key.substr(0, 11), "COSINE", 1, 4).get_matrix(), std::out_of_range);      // starts past end
    EXPECT_NO_THROW(Pelmo(key.substr(0, 13), "COSINE", 1, 4).get_matrix());                       // one digit
    // dim 0 still parses the three fields
    EXPECT_THROW(Pelmo(key.substr(0, 11), "COSINE", 1, 0).get_matrix(), std::out_of_range);
}

// The message names the positions of the field at fault, never what they hold,
// or the key's length when the field has nothing to read; the type stays what
// std::stoi and std::string::substr gave.
TEST(KeyField, FailuresSayWhichCharactersAndWhy) {
    enum class Type { invalid, range };
    struct Case {
        std::string key;
        int field;
        Type type;
        const char* message;
    };
    const std::string tail = "0123456789abcdef";
    // Field n covers characters 4n to 4n+3, cut off at the key's end. The message gives that
    // range, or one position when a single character remains, or the key's length when the field
    // holds nothing.
    const Case cases[] = {
        {"zz5f" + tail, 0, Type::invalid, R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"0123 -g9" + tail, 1, Type::invalid, R"(The key's characters 4 to 7 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"01234567zz5f" + tail, 2, Type::invalid, R"(The key's characters 8 to 11 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"0123456789abZZ12", 3, Type::invalid, R"(The key's characters 12 to 15 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        // A last field cut short by the end of the key.
        {"0123456789abzz", 3, Type::invalid, R"(The key's characters 12 to 13 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"0123456789abz", 3, Type::invalid, R"(The key's character 12 is not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        // Whatever bytes the key holds, none of them is quoted.
        {"0123\t\n\r\x01", 1, Type::invalid, R"(The key's characters 4 to 7 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        {"0123\"\\\x7f\xc3", 1, Type::invalid, R"(The key's characters 4 to 7 are not hexadecimal; expected digits 0-9, a-f or A-F.)"},
        // Nothing to read.
        {"0123456789ab", 3, Type::invalid, "The key has 12 characters; the codec reads the first 16."},
        {"0123456789a", 3, Type::range, "The key has 11 characters; the codec reads the first 16."},
        {"7e", 1, Type::range, "The key has 2 characters; the codec reads the first 16."},
        {"7", 1, Type::range, "The key has 1 character; the codec reads the first 16."},
        {"", 0, Type::invalid, "The key has 0 characters; the codec reads the first 16."},
    };
    // Each case must throw exactly the type it names with exactly its message. A call that returns
    // counts as a failure, and an exception of any other type escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // In the second case field 1 is " -g9": the space is skipped and the sign is read, but
            // g is not a digit, so nothing parses.
            Pelmora::parse_key_field(c.key, c.field);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(Type::invalid, c.type);
            EXPECT_EQ(std::string(c.message), e.what());
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(Type::range, c.type);
            EXPECT_EQ(std::string(c.message), e.what());
        }
    }
}

}  // namespace
