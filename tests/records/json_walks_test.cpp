// The library's own walks over JSON values, which replace the JSON library's
// recursive ones: the compact dump must be nlohmann's dump() byte for byte, or
// its failure, type and message; a copy must dump as the original does; and a
// released value holds nothing. Under the sanitizers, a leak or a use after
// free in the walks shows here too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dump_compare.h"
#include "nested_values.h"
#include "records/document.h"
#include "records/dump.h"
#include "records/json.h"
#include "seed.h"

namespace {

using nlohmann::json;
using pel_test::nested;

// JSON values built in memory, where every string may hold any bytes.
json object_with_key(const std::string& key) {
    // Built by assignment, not by parsing text, so that a key such as "k\xfe", which is not valid
    // UTF-8, can still be placed in the object.
    json o = json::object();
    o[key] = 1;
    return o;
}

// A named value for the table-driven tests; the name goes to SCOPED_TRACE so that a failing row
// identifies itself.
struct Row {
    const char* name;
    json value;
};

// Each value goes to pel_dump::compare, which must return an empty string for every row, from
// booleans and integer extremes to escapes, UTF-8 (valid and not), binary and discarded values.
TEST(CompactDump, IsTheLibrarysDump) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the row stores 2^53. The two
    // bound rows both reach 1000 container levels: 1000 around the scalar 7, and 999 around an
    // empty array that adds one more. NaN and the infinities are the rows named as dumped as null.
    const Row rows[] = {
        {"null", nullptr},
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"negative integer", -17},
        {"smallest integer", std::numeric_limits<std::int64_t>::min()},
        {"largest integer", std::numeric_limits<std::int64_t>::max()},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max()},
        {"real zero", 0.0},
        {"negative zero", -0.0},
        {"one as a real", 1.0},
        {"a tenth", 0.1},
        {"shortest digits", 1.0 / 3.0},
        {"large exponent", 1e300},
        {"largest double", std::numeric_limits<double>::max()},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        {"negative small", -1.5e-7},
        {"integral real beyond 2^53", 9007199254740993.0},
        {"NaN as null", nan},
        {"infinity as null", inf},
        {"negative infinity as null", -inf},
        {"empty string", ""},
        {"plain string", "plain text / with a slash"},
        {"quote and backslash", "a\"b\\c"},
        {"named escapes", "\b\f\n\r\t"},
        {"control characters", std::string("\x01\x1f\x00z", 4)},
        {"delete is written as it is", "\x7f"},
        {"two-byte UTF-8", "caf\xc3\xa9"},
        {"three-byte UTF-8", "\xe2\x82\xac"},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80"},
        {"invalid byte", "ab\xff"},
        {"incomplete sequence at the end", "a\xc3"},
        {"surrogate half", "\xed\xa0\x80"},
        {"overlong encoding", "\xc0\xaf"},
        {"empty array", json::array()},
        {"empty object", json::object()},
        {"empty containers inside", json::parse(R"([[],{},{"a":[],"b":{}},[[]]])")},
        {"keys in byte order", json::parse(R"({"b":1,"a":2,"B":3,"\u00e9":4,"":5})")},
        {"key with escapes", object_with_key("line\nquote\"")},
        {"key with UTF-8", object_with_key("\xc3\xa9t\xc3\xa9")},
        {"key with an invalid byte", object_with_key("k\xfe")},
        {"invalid string deep inside", nested(50, "\xff")},
        {"numbers in an array", json::array({1, -2, 3.5, -0.0, nan, 18446744073709551615ULL, 1e-320})},
        {"mixed record", json::parse(R"({"id":"a","filter":{"tags":["x","y"],"n":null},"meta":[true,false,{}]})")},
        {"nesting at the bound", nested(1000, 7)},
        {"nesting at the bound around an empty array", nested(999, json::array())},
        {"binary without subtype", json::binary({1, 2, 255})},
        {"binary with subtype", json::binary({}, 42)},
        {"binary inside", json::array({json::binary({7}, 1), 2})},
        {"discarded", json(json::value_t::discarded)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ("", pel_dump::compare(row.value));
    }
}

// A random JSON value: containers to `depth`, strings of any bytes (some of
// them invalid UTF-8), numbers of every kind.
json random_value(std::mt19937_64& random, int depth) {
    // At depth 0 only kinds 0 to 6 (scalars and strings) are drawn, so the recursion stops. Above
    // depth 0, kinds 7 and 8 give arrays and kind 9, the default, gives objects.
    std::uniform_int_distribution<int> kind(0, depth > 0 ? 9 : 6);
    switch (kind(random)) {
        case 0:
            return nullptr;
        case 1:
            return random() % 2 == 0;
        case 2:
            // The same 64 random bits, read as a signed value here and as unsigned in case 3, so
            // both integer kinds appear over their whole range.
            return static_cast<std::int64_t>(random());
        case 3:
            return random();
        case 4: {
            double x;
            // Any bit pattern read as a double, so NaNs, infinities, subnormals and negative zero
            // can all come up.
            const std::uint64_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }
        case 5:
        case 6: {
            // Strings are 0 to 7 characters long; a quarter of the characters are any byte and the
            // rest printable ASCII.
            std::string s(random() % 8, ' ');
            // Mostly printable ASCII, so that a string is often valid.
            for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 0x20 + random() % 0x5f);
            return s;
        }
        case 7:
        case 8: {
            json array = json::array();
            // 0 to 3 elements, each one level shallower.
            for (std::size_t n = random() % 4; n > 0; --n) array.push_back(random_value(random, depth - 1));
            return array;
        }
        default: {
            json object = json::object();
            for (std::size_t n = random() % 4; n > 0; --n) {
                // Keys are 0 to 2 characters, mostly from 'a' to 'c', so the same key often
                // repeats. object[key] then overwrites, and an object may end up with fewer
                // members than were drawn.
                std::string key(random() % 3, ' ');
                for (char& c : key) c = static_cast<char>(random() % 8 == 0 ? random() % 256 : 'a' + random() % 3);
                object[key] = random_value(random, depth - 1);
            }
            return object;
        }
    }
}

TEST(CompactDump, RandomValuesAsTheLibraryDumpsThem) {
    // mt19937_64 is deterministic, so a run is reproduced by the seed that test_seed returns; 2000
    // values of up to 6 levels are tried.
    std::mt19937_64 random(pel_test::test_seed(20240611));
    for (int i = 0; i < 2000; ++i) {
        const json value = random_value(random, 6);
        SCOPED_TRACE("value " + std::to_string(i));
        EXPECT_EQ("", pel_dump::compare(value));
    }
}

// copy_of returns a Pelmora::Document, which is dereferenced to a json value. Its compact dump
// must equal the original's, including at 20000 levels, far past the 1000 of the dump rows.
TEST(JsonWalks, ACopyDumpsAsTheOriginal) {
    const Row rows[] = {
        {"scalar", 2.5},
        {"string", "text"},
        {"empty array", json::array()},
        {"mixed record", json::parse(R"({"b":[1,{"c":null}],"a":"x","e":{}})")},
        {"deep nesting", nested(20000, "bottom")},
        {"wide and deep", json::array({nested(300, 1), nested(300, json::object()), json::array({1, 2, 3})})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Pelmora::Document copy = Pelmora::copy_of(row.value);
        EXPECT_EQ(Pelmora::dump_compact(row.value), Pelmora::dump_compact(*copy));
    }
}

// Deep values are freed partly in frames, partly by reversing links.
TEST(JsonWalks, ReleaseEmptiesTheValue) {
    // Not const, because release changes each value in place.
    Row rows[] = {
        {"scalar", "text"},
        {"empty object", json::object()},
        {"mixed record", json::parse(R"({"b":[1,{"c":null}],"a":"x","e":{}})")},
        {"a few levels deeper than the frames", nested(40, "bottom")},
        {"deep nesting", nested(20000, "bottom")},
        {"wide and deep", json::array({nested(300, 1), json::array({1, 2, 3}), nested(301, json::array())})},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken from the value as it was before release.
        const bool scalar = !row.value.is_array() && !row.value.is_object();
        Pelmora::release(row.value);
        // empty() is false for a nlohmann string, so a scalar row passes whatever release leaves
        // it as; arrays and objects must come out empty.
        EXPECT_TRUE(scalar || row.value.empty());
    }
}

}  // namespace
