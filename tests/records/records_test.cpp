/*
 * Tests the record codec Pelmo and the set-level calls around it. Encoding keeps id and filter as
 * given, seals meta into a string and transforms the vector. Decoding against a query opens meta,
 * adds a similarity and ranks the records, with NaN similarities last. Failures go through
 * SetWork, which records the place of the failing record while the exception itself passes on with
 * its type, id and text. caught() collects both, so each failure can be compared across encode_set
 * or decode_set and Pelmo's own encode or decode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "records/json.h"
#include "records/routes.h"
#include "sealing/aes_cbc.h"
#include "sealing/random_source.h"
#include "transform/pelmo.h"

namespace {

using nlohmann::json;
using Pelmora::Pelmo;
using Pelmora::Vector;

const char* const kKey = "7e41c09b2d5fa38816cb0e4f9a27d563";
// A second valid key, used to open records sealed under kKey.
const char* const kOtherKey = "00112233445566778899aabbccddeeff";
// The three metric names accepted; the NaN and ranking tests run over each of them.
const char* const kMetrics[] = {"COSINE", "L2", "INNER_PRODUCT"};

// nlohmann's default json keeps object members in a sorted map, so this gives the names in
// ascending order, which lets a test check both the set of members and their order.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::vector<std::string> ids_of(const json& records) {
    std::vector<std::string> ids;
    // at("id") throws when the member is missing; every test set here has one.
    for (const json& record : records) ids.push_back(record.at("id").get<std::string>());
    return ids;
}

// True for an empty array. It is used to show that integer input such as [1, 2, 3] comes out as
// floating-point numbers.
bool all_reals(const json& array) {
    for (const json& x : array) {
        if (!x.is_number_float()) return false;
    }
    return true;
}

// The index of a failed record's place, as the set's iteration counts it.
std::optional<std::size_t> index_of(const std::optional<Pelmora::RecordPlace>& place) {
    if (!place) return std::nullopt;
    return place->index;
}

Vector query_of(std::vector<double> values) {
    // Constructing a Vector from the Map copies the data, so the temporary `values` may be
    // destroyed once the function returns.
    return Eigen::Map<const Vector>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// Shows that members other than id, filter, meta and vector (here "fifth") are dropped, and that
// filter and id pass through unchanged.
TEST(RecordCodec, EncodedAndOpenedForms) {
    const Pelmo codec(kKey, "L2", 1, 3);
    const json input = json::parse(R"([
        {"vector": [1, 2, 3], "meta": {"b": [1, "x"], "a": null}, "id": "r1", "filter": {"z": 1, "y": 2}, "fifth": 5}
    ])");
    const json encoded = codec.encode(input);
    ASSERT_EQ(1u, encoded.size());
    const json& e = encoded[0];
    EXPECT_EQ((std::vector<std::string>{"filter", "id", "meta", "vector"}), keys_of(e));
    EXPECT_EQ(input[0]["filter"], e["filter"]);
    EXPECT_EQ("r1", e["id"]);
    const std::string sealed = e["meta"].get<std::string>();
    // 24 base64 characters ending in "==" encode 16 bytes. The sealed string therefore starts with
    // a 16-byte part and its first colon.
    ASSERT_EQ(24u, sealed.find(':')) << sealed;
    EXPECT_EQ("==", sealed.substr(22, 2));
    EXPECT_EQ(3u, e["vector"].size());
    EXPECT_TRUE(all_reals(e["vector"])) << e["vector"];

    // decode adds "similarity" and returns meta opened back to the original value.
    const json opened = codec.decode(encoded, query_of({1, 2, 3}));
    ASSERT_EQ(1u, opened.size());
    const json& o = opened[0];
    EXPECT_EQ((std::vector<std::string>{"filter", "id", "meta", "similarity", "vector"}), keys_of(o));
    EXPECT_EQ(input[0]["meta"], o["meta"]);
    EXPECT_TRUE(o["similarity"].is_number_float());
    EXPECT_TRUE(all_reals(o["vector"])) << o["vector"];
    const std::string prefix = R"({"filter":{"y":2,"z":1},"id":"r1","meta":{"a":null,"b":[1,"x"]},"similarity":)";
    // rfind(prefix, 0) returns 0 only when the dump starts with prefix. The similarity's value is
    // left out of the check, and meta shows up opened and with its keys sorted.
    EXPECT_EQ(0u, o.dump().rfind(prefix, 0)) << o.dump();
}

TEST(RecordCodec, IterationOverArrayObjectAndNull) {
    const Pelmo codec(kKey, "INNER_PRODUCT", 2, 2);
    auto record = [](const char* id, double x) {
        // meta is the id string itself, so the sealed text differs from record to record.
        return json{{"id", id}, {"filter", nullptr}, {"meta", id}, {"vector", {x, 1.0}}};
    };

    // An object's values are the records, in ascending order of its keys.
    const json object = {{"k3", record("c", 3)}, {"k1", record("a", 1)}, {"k2", record("b", 2)}};
    const json encoded_object = codec.encode(object);
    EXPECT_TRUE(encoded_object.is_array());
    // An object set comes back as an array, with its values visited in key order k1, k2, k3, which
    // gives ids a, b, c.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ids_of(encoded_object));

    // An array keeps its order, duplicates included.
    const json array = {record("x", 5), record("x", 4), record("y", 6)};
    EXPECT_EQ((std::vector<std::string>{"x", "x", "y"}), ids_of(codec.encode(array)));

    // A null set and an empty array both give an empty array, and decoding null does too.
    EXPECT_EQ(json::array(), codec.encode(nullptr));
    EXPECT_EQ(json::array(), codec.encode(json::array()));
    EXPECT_EQ(json::array(), codec.decode(nullptr, query_of({1, 0})));

    json encoded_as_object;
    encoded_as_object["2"] = encoded_object[0];
    encoded_as_object["1"] = encoded_object[2];
    // Under key "1" is record c (x = 3) and under "2" is record a (x = 1). The order c, a agrees
    // both with the key order and with a descending inner product against the query {1, 0}.
    const json opened = codec.decode(encoded_as_object, query_of({1, 0}));
    EXPECT_EQ((std::vector<std::string>{"c", "a"}), ids_of(opened));
}

// Equal input encodes to the same id, filter and vector each time, but meta differs between the
// two runs and between two records with equal meta. Sealing thus depends on more than its
// plaintext, while the vector transform does not.
TEST(RecordCodec, EverySealingDrawsItsOwnIv) {
    const Pelmo codec(kKey, "COSINE", 1, 2);
    const json input = {{{"id", "a"}, {"filter", 1}, {"meta", {{"same", true}}}, {"vector", {0.5, 0.25}}},
                        {{"id", "b"}, {"filter", 2}, {"meta", {{"same", true}}}, {"vector", {0.5, 0.25}}}};
    const json first = codec.encode(input);
    const json second = codec.encode(input);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(first[i]["id"], second[i]["id"]);
        EXPECT_EQ(first[i]["filter"], second[i]["filter"]);
        EXPECT_EQ(first[i]["vector"], second[i]["vector"]);
        EXPECT_NE(first[i]["meta"], second[i]["meta"]);
    }
    EXPECT_NE(first[0]["meta"], first[1]["meta"]);
    EXPECT_EQ(first[0]["vector"], first[1]["vector"]);
}

TEST(RecordCodec, ZeroVectorsComeOutAsNaN) {
    const Pelmo codec(kKey, "L2", 1, 3);
    const json encoded = codec.encode(json::parse(R"([{"id":"z","filter":null,"meta":null,"vector":[0,0,0]}])"));
    for (const json& x : encoded[0]["vector"]) EXPECT_TRUE(std::isnan(x.get<double>()));
    // The NaN entries dump as null.
    EXPECT_NE(std::string::npos, encoded.dump().find(R"("vector":[null,null,null])"));

    json zeros = encoded;
    // A zero vector in the stored form decodes to a NaN similarity, while meta, sealed from null,
    // still opens to null.
    zeros[0]["vector"] = {0.0, 0.0, 0.0};
    const json opened = codec.decode(zeros, query_of({1, 2, 3}));
    EXPECT_TRUE(std::isnan(opened[0]["similarity"].get<double>()));
    EXPECT_EQ(nullptr, opened[0]["meta"]);
}

// Vectors whose norm is 0, or whose squared norm leaves the range of a double,
// encode to NaN, which the text holds as null. Decoding that text must give the
// record back whole (NaN vector and similarity, ranked last) and leave the rest
// of its set untouched.
TEST(RecordCodec, VectorsThatEncodeToNaNDecodeFromTheirText) {
    // 1.35e154 squared is about 1.82e308, past the largest double (about 1.80e308), so the squared
    // norm is infinite. 5e-324 squared is 0 in doubles, so the four squares sum to 0.
    const struct {
        const char* name;
        const char* vector;
    } cases[] = {
        {"zeros", "[0,0,0,0]"},
        {"negative zeros", "[-0.0,-0.0,-0.0,-0.0]"},
        {"squared norm overflows", "[1.35e154,0,0,0]"},
        {"squared norm overflows, mixed", "[1e200,1,1,1]"},
        {"squared norm underflows", "[5e-324,5e-324,5e-324,5e-324]"},
    };
    for (const auto& c : cases) {
        // Record n sits between a and b, so the test can see it moved to last with its neighbours
        // intact.
        const std::string text = std::string(R"([{"id":"a","filter":1,"meta":{"m":1},"vector":[1,2,3,4]},)") +
                                 R"({"id":"n","filter":{"f":[1,"x"]},"meta":{"keep":"me"},"vector":)" + c.vector +
                                 R"(},{"id":"b","filter":2,"meta":[2],"vector":[4,-3,2,1]}])";
        for (const int version : {1, 2}) {
            for (const char* metric : kMetrics) {
                SCOPED_TRACE(std::string(c.name) + ", " + metric + " v" + std::to_string(version));
                const Pelmo codec(kKey, metric, version, 4);
                const std::string encoded = codec.encode(json::parse(text)).dump();
                EXPECT_NE(std::string::npos, encoded.find(R"("id":"n","meta":)")) << encoded;
                // Every entry of n's encoded vector is NaN, which dumps as null.
                EXPECT_NE(std::string::npos, encoded.find(R"("vector":[null,null,null,null]})")) << encoded;

                // Parsing the dump turns NaN into null, so decode has to take null entries as
                // vector values here.
                const json opened = codec.decode(json::parse(encoded), query_of({1, 2, 3, 4}));
                ASSERT_EQ(3u, opened.size());
                const json& last = opened[2];
                EXPECT_EQ("n", last["id"]);
                EXPECT_EQ(json::parse(R"({"f":[1,"x"]})"), last["filter"]);
                EXPECT_EQ(json::parse(R"({"keep":"me"})"), last["meta"]);
                EXPECT_TRUE(std::isnan(last["similarity"].get<double>()));
                // The similarity and the vector of n both dump as null, in that member order.
                EXPECT_EQ(R"("similarity":null,"vector":[null,null,null,null]})",
                          last.dump().substr(last.dump().find("\"similarity\"")));
                for (int i = 0; i < 2; ++i) {
                    EXPECT_FALSE(std::isnan(opened[i]["similarity"].get<double>())) << opened[i].dump();
                }
            }
        }
    }
}

// Random records with every third encoded vector zeroed, which decodes to a NaN
// similarity: the ranking must stay a total order and keep every record.
TEST(RecordRanking, NumbersInMetricOrderThenNaNs) {
    // A fixed seed, printed and traced so that a failing run states it.
    const unsigned seed = 0x5EED0001;
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-4.0, 4.0);
    const int dim = 5;
    const int count = 60;  // well beyond the sort's small-range cutoff

    json input = json::array();
    for (int i = 0; i < count; ++i) {
        json vector = json::array();
        for (int j = 0; j < dim; ++j) vector.push_back(uniform(generator));
        input.push_back({{"id", std::to_string(i)}, {"filter", i}, {"meta", i}, {"vector", vector}});
    }
    std::vector<double> q(dim);
    for (double& x : q) x = uniform(generator);

    for (const int version : {1, 2}) {
        for (const char* metric : kMetrics) {
            SCOPED_TRACE(std::string(metric) + " v" + std::to_string(version));
            const Pelmo codec(kKey, metric, version, dim);
            json encoded = codec.encode(input);
            std::set<std::string> zeroed;
            for (int i = 0; i < count; i += 3) {
                // Records 0, 3, ..., 57 get zero stored vectors: 20 of the 60.
                encoded[i]["vector"] = std::vector<double>(dim, 0.0);
                zeroed.insert(std::to_string(i));
            }
            const json opened = codec.decode(encoded, query_of(q));
            ASSERT_EQ(static_cast<std::size_t>(count), opened.size());

            // L2 results must be in ascending order of similarity, the other metrics descending.
            const bool descending = std::string(metric) != "L2";
            std::set<std::string> seen;
            bool in_nan_tail = false;
            // Starts at the far end, so the first number always passes the order check.
            double previous = descending ? INFINITY : -INFINITY;
            for (const json& record : opened) {
                const std::string id = record["id"].get<std::string>();
                // insert().second is false for an id seen before, which would mean a record
                // appears twice.
                EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
                const double s = record["similarity"].get<double>();
                if (std::isnan(s)) {
                    in_nan_tail = true;
                    EXPECT_EQ(1u, zeroed.count(id)) << id;
                    continue;
                }
                // Once a NaN has appeared, any later number breaks the rule that all NaNs come
                // last.
                EXPECT_FALSE(in_nan_tail) << "number " << s << " after a NaN";
                EXPECT_EQ(0u, zeroed.count(id)) << id;
                EXPECT_TRUE(descending ? s <= previous : s >= previous) << previous << " then " << s;
                previous = s;
            }
            // All 60 distinct ids must come back, so no record is dropped.
            EXPECT_EQ(static_cast<std::size_t>(count), seen.size());
        }
    }
}

TEST(RecordRanking, ZeroQueryUnderCosineKeepsEveryRecord) {
    const Pelmo codec(kKey, "COSINE", 1, 2);
    json input = json::array();
    for (int i = 0; i < 20; ++i) {
        input.push_back({{"id", std::to_string(i)}, {"filter", nullptr}, {"meta", nullptr}, {"vector", {i + 1.0, 2.0}}});
    }
    // A zero query makes every cosine similarity NaN, yet all 20 records must remain.
    const json opened = codec.decode(codec.encode(input), query_of({0, 0}));
    std::set<std::string> ids;
    for (const json& record : opened) {
        EXPECT_TRUE(std::isnan(record["similarity"].get<double>()));
        ids.insert(record["id"].get<std::string>());
    }
    EXPECT_EQ(20u, ids.size());
}

// The place the set's work gives a failing record, beside the failure that
// passes Pelmo::decode unchanged.
std::optional<std::size_t> failing_record_of_decode(const Pelmo& codec, const json& records, const Vector& query) {
    Pelmora::RouteCounts counts;
    // Each call gets its own RouteCounts and SetWork, so no earlier failure is left in
    // work.failed().
    Pelmora::SetWork work(counts);
    try {
        Pelmora::decode_set(codec, records, query, work);
    } catch (const std::exception&) {
        return index_of(work.failed());
    }
    // Reached only if decode_set returns normally.
    ADD_FAILURE() << "no failure";
    return std::nullopt;
}

// Sealing under one key and opening under another fails only when meta is opened. decode throws
// "Decryption failed.", and decode_set records the failure at index 0.
TEST(RecordCodec, AnotherKeyFailsOnlyWhenTheMetadataOpens) {
    const Pelmo writer(kKey, "L2", 2, 2);
    const Pelmo reader(kOtherKey, "L2", 2, 2);
    const json encoded = writer.encode(json::parse(R"([{"id":"a","filter":null,"meta":{"m":1},"vector":[1,2]}])"));
    try {
        reader.decode(encoded, query_of({1, 2}));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        // Also the one wrong-key text in 255 or so that ends in valid padding.
        EXPECT_STREQ("Decryption failed.", e.what());
    }
    EXPECT_EQ(std::optional<std::size_t>(0), failing_record_of_decode(reader, encoded, query_of({1, 2})));
}

// What a failure is, seen where it leaves the codec object.
struct Caught {
    std::string type;  // "type_error", "out_of_range", "parse_error", or the std:: name
    int id = 0;        // the JSON library's id, 0 for the standard library's types
    std::string what;
    // The failing record's index from work.failed(), or empty when no place was recorded.
    std::optional<std::size_t> record;
};

// Compares all four fields, so a row fails on a wrong type, id, text or index.
bool operator==(const Caught& a, const Caught& b) {
    return a.type == b.type && a.id == b.id && a.what == b.what && a.record == b.record;
}

// Lets gtest print both sides of a Caught mismatch.
std::ostream& operator<<(std::ostream& out, const Caught& c) {
    out << c.type << " " << c.id << " \"" << c.what << "\" record ";
    return c.record ? out << *c.record : out << "none";
}

// The failure of `call(work)`, with the place it leaves in `work`.
template <class Call>
Caught caught(Call&& call) {
    Pelmora::RouteCounts counts;
    Pelmora::SetWork work(counts);
    try {
        call(work);
    } catch (const json::exception& e) {
        // typeid matches only the exact type, so the name stays "json" unless the exception is
        // exactly one of the three named types.
        Caught c{"json", e.id, e.what(), index_of(work.failed())};
        if (typeid(e) == typeid(json::type_error)) c.type = "type_error";
        if (typeid(e) == typeid(json::out_of_range)) c.type = "out_of_range";
        if (typeid(e) == typeid(json::parse_error)) c.type = "parse_error";
        return c;
    } catch (const std::exception& e) {
        // Any other standard exception keeps the generic name "std::exception".
        Caught c{"std::exception", 0, e.what(), index_of(work.failed())};
        if (typeid(e) == typeid(std::runtime_error)) c.type = "std::runtime_error";
        if (typeid(e) == typeid(std::invalid_argument)) c.type = "std::invalid_argument";
        return c;
    }
    // No row expects this value, so a call that throws nothing fails the comparison.
    return {"nothing thrown", 0, "", std::nullopt};
}

// The JSON library's exceptions and the standard library's leave Pelmo::encode
// and Pelmo::decode as themselves, type, id and text; the work on the set
// gives the failing record's index beside them, which the calls report.
TEST(RecordCodec, RecordFailuresKeepTheirTypeAndId) {
    Pelmora::AES_CBC cipher(kKey);
    // A genuinely sealed meta under kKey, so that good_to_decode opens successfully.
    const std::string meta = cipher.encrypt(R"({"m":1})");
    const json good_to_encode = {{"id", "a"}, {"filter", nullptr}, {"meta", 1}, {"vector", {1, 2, 3}}};
    const json good_to_decode = {{"id", "a"}, {"filter", nullptr}, {"meta", meta}, {"vector", {1, 2, 3}}};
    // The record is taken by value, so the base records stay intact. A discarded value marks a
    // member to erase, since a json value has no other way to say "absent".
    auto with = [](json record, const char* member, json value) {
        if (value.is_discarded()) {
            record.erase(member);
        } else {
            record[member] = std::move(value);
        }
        return record;
    };
    const json missing = json(json::value_t::discarded);

    enum class Op { encode, decode };
    struct Row {
        const char* name;
        Op op;
        json records;
        Caught want;
        const char* space = "L2";
        // Rows that need no other settings use the metric "L2" and kKey.
        std::string key = kKey;
    };
    // The bare string "abc" counts as one record at index 0. A string inside a vector fails the
    // type check before the length check, while a null passes it, so two nulls reach the length
    // check. "damaged meta" keeps only the first 25 characters. "cosine" in lower case is
    // rejected. The key row joins 28 characters of kKey and 12 more, 40 in all, so the message
    // speaks only of its size.
    const Row rows[] = {
        {"record not an object", Op::encode, json::array({good_to_encode, 5}),
         {"type_error", 304, "[json.exception.type_error.304] cannot use at() with number", 1}},
        {"no id", Op::encode, json::array({with(good_to_encode, "id", missing)}),
         {"out_of_range", 403, "[json.exception.out_of_range.403] key 'id' not found", 0}},
        {"id a number", Op::encode, json::array({with(good_to_encode, "id", 1)}),
         {"type_error", 302, "[json.exception.type_error.302] type must be string, but is number", 0}},
        {"vector element a string", Op::encode, json::array({good_to_encode, good_to_encode, with(good_to_encode, "vector", {1, "2", 3})}),
         {"type_error", 302, "[json.exception.type_error.302] type must be number, but is string", 2}},
        {"vector too short", Op::encode, json::array({with(good_to_encode, "vector", {1, 2})}),
         {"std::invalid_argument", 0, "\"vector\" holds 2 numbers, the dimension is 3.", 0}},
        {"decode: bare string", Op::decode, "abc",
         {"type_error", 304, "[json.exception.type_error.304] cannot use at() with string", 0}},
        {"decode: no filter", Op::decode, json::array({good_to_decode, with(good_to_decode, "filter", missing)}),
         {"out_of_range", 403, "[json.exception.out_of_range.403] key 'filter' not found", 1}},
        {"decode: meta never sealed", Op::decode, json::array({with(good_to_decode, "meta", {{"m", 1}})}),
         {"type_error", 302, "[json.exception.type_error.302] type must be string, but is object", 0}},
        {"decode: vector holds true", Op::decode, json::array({with(good_to_decode, "vector", {1, true, 3})}),
         {"type_error", 302, "[json.exception.type_error.302] type must be number, but is boolean", 0}},
        {"decode: vector of strings, too short", Op::decode, json::array({with(good_to_decode, "vector", {"1", "2"})}),
         {"type_error", 302, "[json.exception.type_error.302] type must be number, but is string", 0}},
        {"decode: vector of nulls, too short", Op::decode, json::array({with(good_to_decode, "vector", {nullptr, nullptr})}),
         {"std::invalid_argument", 0, "\"vector\" holds 2 numbers, the dimension is 3.", 0}},
        {"encode: vector holds null", Op::encode, json::array({with(good_to_encode, "vector", {1, nullptr, 3})}),
         {"type_error", 302, "[json.exception.type_error.302] type must be number, but is null", 0}},
        {"decode: opened metadata not JSON", Op::decode,
         json::array({good_to_decode, with(good_to_decode, "meta", cipher.encrypt("not json"))}),
         {"parse_error", 101,
          "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
          "invalid literal; last read: 'no'",
          1}},
        {"decode: damaged meta", Op::decode, json::array({with(good_to_decode, "meta", meta.substr(0, 25))}),
         {"std::runtime_error", 0, "Decryption failed.", 0}},
        // The call's fault, not the record's: no index, and no record is needed.
        {"encode: unrecognised metric", Op::encode, json::array(),
         {"std::runtime_error", 0,
          "Invalid similarity metric. The metric name given is \"cosine\"; the names are \"COSINE\", \"L2\" and "
          "\"INNER_PRODUCT\".",
          std::nullopt},
         "cosine"},
        {"decode: unrecognised metric", Op::decode, json::array({good_to_decode}),
         {"std::runtime_error", 0,
          "Invalid similarity metric. The metric name given is \"cosine\"; the names are \"COSINE\", \"L2\" and "
          "\"INNER_PRODUCT\".",
          std::nullopt},
         "cosine"},
        {"encode: a 40-character key, one of its pairs \"0x\"", Op::encode, json::array(),
         {"std::runtime_error", 0,
          "Invalid key size. Must be 16, 24, or 32 bytes. The key has 40 characters (20 bytes); use 32, 48 or 64 "
          "hexadecimal digits.",
          std::nullopt},
         "L2", std::string(kKey).substr(0, 28) + "0x0123456789"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built outside caught(), so a bad metric or key must not throw here; those rows get their
        // error from the set call, even when the set is empty.
        const Pelmo codec(row.key, row.space, 1, 3);
        const Caught got = caught([&](Pelmora::SetWork& work) {
            if (row.op == Op::decode) {
                Pelmora::decode_set(codec, row.records, query_of({1, 2, 3}), work);
            } else {
                Pelmora::encode_set(codec, row.records, work);
            }
        });
        // The set call must give the expected type, id, text and index.
        EXPECT_EQ(row.want, got);
        Caught plain = caught([&](Pelmora::SetWork&) {
            if (row.op == Op::decode) {
                codec.decode(row.records, query_of({1, 2, 3}));
            } else {
                codec.encode(row.records);
            }
        });
        // Pelmo's own calls are given no SetWork, so their work never records a place. The index
        // is copied from the set call, and the comparison then tests only the type, the id and the
        // text.
        plain.record = got.record;
        EXPECT_EQ(row.want, plain) << "through Pelmo::" << (row.op == Op::decode ? "decode" : "encode");
    }
}

// A failure in the work on a record keeps that record's place, and passes
// unchanged; exhausted memory and a failure of the random source are no
// record's fault and keep none.
TEST(RecordCodec, OnlyARecordsOwnFaultsGetItsPlace) {
    // Which failures get a record place: the record's own and the JSON library's do, memory
    // exhaustion and the random source do not.
    enum class Blame { the_record, nobody };
    const std::string member = "k2";
    const struct {
        const char* name;
        void (*fail)();
        Blame blame;
    } rows[] = {
        {"a record's fault", [] { throw std::invalid_argument("bad"); }, Blame::the_record},
        {"the JSON library's", [] { json::array().at(3); }, Blame::the_record},
        {"exhausted memory", [] { throw std::bad_alloc(); }, Blame::nobody},
        {"the random source", [] { throw Pelmora::RandomSourceError("no bytes"); }, Blame::nobody},
    };
    for (const auto& row : rows) {
        // A null member stands for a set walked as an array; &member stands for the member "k2" of
        // a set given as an object.
        for (const std::string* in_object : {static_cast<const std::string*>(nullptr), &member}) {
            SCOPED_TRACE(std::string(row.name) + (in_object ? ", a set given as an object" : ""));
            Pelmora::RouteCounts counts;
            Pelmora::SetWork work(counts);
            // Sets the current place to index 7, named by member when one is given, before the
            // failing step runs.
            work.begin({7, in_object});
            std::string caught;
            try {
                // No record is handed to run; the row's function throws on its own.
                work.run(row.fail);
            } catch (const std::bad_alloc&) {
                caught = "std::bad_alloc";
            } catch (const Pelmora::RandomSourceError&) {
                caught = "RandomSourceError";
            } catch (const std::exception& e) {
                // The report of a record's failure names the record.
                try {
                    // report throws a RecordFailure whose text starts with the place that begin
                    // set.
                    work.report(e);
                } catch (const Pelmora::RecordFailure& reported) {
                    caught = reported.what();
                }
            }
            if (row.blame == Blame::nobody) {
                // For these two failures no place is recorded, and they reach the test as their
                // own types.
                EXPECT_FALSE(work.failed().has_value());
                EXPECT_TRUE(caught == "std::bad_alloc" || caught == "RandomSourceError") << caught;
                continue;
            }
            ASSERT_TRUE(work.failed().has_value());
            EXPECT_EQ(7u, work.failed()->index);
            EXPECT_EQ(in_object ? std::optional<std::string>(member) : std::nullopt, work.failed()->member);
            const std::string place = in_object ? "Record \"k2\" of the record set, an object" : "Record at index 7";
            // rfind(..., 0) returns 0 only when the text starts with the place and a colon, such
            // as "Record at index 7: ".
            EXPECT_EQ(0u, caught.rfind(place + ": ", 0)) << caught;
        }
    }
}

}  // namespace
