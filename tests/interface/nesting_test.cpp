// Nesting and the stack: texts nested beyond the bound are refused, and every
// accepted input (record sets nested to the bound by every route, their
// failures, and vector calls at a large dimension) runs on a thread with the
// stack a host may give its threads: 64 KiB, as small as some C libraries'
// default (musl's is 128 KiB).
#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "record_calls.h"
#include "records/json.h"
#include "sealing/aes_cbc.h"

namespace {

using nlohmann::json;
using pel_test::call_decode;
using pel_test::call_encode;
using pel_test::Outcome;

const char* const kKey = "7e41c09b2d5fa38816cb0e4f9a27d563";
const std::string kTooDeep = " is nested deeper than 1000 levels of arrays and objects.";
constexpr std::size_t kVeryDeep = 100000;
constexpr int kDim = 3;
const double kQuery[kDim] = {1, 2, 3};

// The stack every call must fit in.
constexpr std::size_t kHostStack = 64 * 1024;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEL_TEST_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEL_TEST_SANITIZER 1
#endif

// The sanitizers' frames are larger than the plain build's (ASan's redzones
// around every local, TSan's bookkeeping), by a factor that depends on the
// compiler and its options: they get twice the host's stack.
#if defined(PEL_TEST_SANITIZER)
constexpr std::size_t kSanitizerFactor = 2;
#else
constexpr std::size_t kSanitizerFactor = 1;
#endif

// A thread whose call has `stack` bytes of stack. Where the platform makes no
// thread that small (PTHREAD_STACK_MIN is 128 KiB on 64-bit Arm), the thread
// gets the smallest it makes, and the difference is taken from its stack
// before the call: the call then has the room a thread of `stack` bytes gives.
struct StackPlan {
    std::size_t thread;
    std::size_t taken;
};

StackPlan plan_for(std::size_t stack) {
    const std::size_t smallest = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const std::size_t thread = std::max(stack, smallest);
    return {thread, thread - stack};
}

std::size_t call_stack() {
    static const std::size_t stack = [] {
        const std::size_t bytes = kHostStack * kSanitizerFactor;
        const StackPlan plan = plan_for(bytes);
        std::cout << "calls run with " << bytes / 1024 << " KiB of stack";
        if (kSanitizerFactor != 1) {
            std::cout << " (" << kHostStack / 1024 << " KiB x " << kSanitizerFactor << " under a sanitizer)";
        }
        if (plan.taken != 0) {
            std::cout << ", on threads of " << plan.thread / 1024 << " KiB with " << plan.taken / 1024
                      << " KiB taken before the call";
        }
        std::cout << "\n";
        return bytes;
    }();
    return stack;
}

struct Job {
    const std::function<Outcome()>* body;
    std::size_t taken;
    Outcome outcome;
};

__attribute__((noinline)) void run_job(Job& job) { job.outcome = (*job.body)(); }

void* thread_main(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    void* taken = alloca(job.taken);
    __asm__ __volatile__("" : : "r"(taken) : "memory");  // kept, and below it the call
    run_job(job);
    return nullptr;
}

// Runs `body` on a thread with the call stack. last_error_message() is per
// thread, so the outcome is read there too.
Outcome on_call_stack(const std::function<Outcome()>& body) {
    const StackPlan plan = plan_for(call_stack());
    Job job{&body, plan.taken, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(0, pthread_attr_setstacksize(&attr, plan.thread));
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(0, created);
    if (created == 0) pthread_join(thread, nullptr);
    return job.outcome;
}

std::string nested(std::size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

// `depth` levels around 7, arrays and objects in turn: [{"k":[{"k":...7...}]}].
std::string deep_value(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += i % 2 == 0 ? "[" : "{\"k\":";
        close += i % 2 == 0 ? "]" : "}";
    }
    std::reverse(close.begin(), close.end());
    return open + "7" + close;
}

// The record set's own array or object and the record object are two of the
// 1000 levels.
const std::string kAtTheBound = deep_value(998);

std::string record(const std::string& filter, const std::string& meta, const std::string& vector = "[1,2,3]",
                   const char* id_member = "\"id\"") {
    return std::string("{") + id_member + R"(:"a","filter":)" + filter + R"(,"meta":)" + meta +
           R"(,"vector":)" + vector + "}";
}

std::string record_with_meta(const std::string& meta_text) { return "[" + record("null", meta_text) + "]"; }

// The records of an encoded set, which is an array, as the members of an
// object: decode then takes the document route.
std::string as_object(const std::string& encoded) {
    const json records = json::parse(encoded);
    std::string text = "{";
    for (std::size_t i = 0; i < records.size(); ++i) {
        text += (i > 0 ? ",\"r" : "\"r") + std::to_string(i) + "\":" + records[i].dump();
    }
    return text + "}";
}

// The encoded set with its members "id" spelt with an escape: the one-pass
// route leaves such a record to the JSON library.
std::string with_escaped_ids(const std::string& encoded) {
    std::string text = encoded;
    for (std::size_t at = 0; (at = text.find("\"id\":", at)) != std::string::npos; at += 10) {
        text.replace(at, 5, "\"i\\u0064\":");
    }
    return text;
}

std::string as_it_is(const std::string& encoded) { return encoded; }

TEST(Nesting, DeepTextIsRefused) {
    Pelmora::AES_CBC cipher(kKey);
    const std::string deep = nested(kVeryDeep);
    const std::string deep_meta = record_with_meta(deep);
    const std::string sealed_deep =
        R"([{"id":"a","filter":null,"meta":")" + cipher.encrypt(deep) + R"(","vector":[0.1,0.2,0.3]}])";

    struct Case {
        const char* name;
        std::function<Outcome()> call;
        std::string message;
    };
    const Case cases[] = {
        {"encode: deep record set", [&] { return call_encode(kKey, "L2", 1, kDim, deep.c_str()); },
         "The record set" + kTooDeep},
        {"encode: deep meta", [&] { return call_encode(kKey, "L2", 1, kDim, deep_meta.c_str()); },
         "The record set" + kTooDeep},
        {"decode: deep record set", [&] { return call_decode(kKey, "L2", 1, kDim, kQuery, deep.c_str()); },
         "The record set" + kTooDeep},
        {"decode: sealed meta opens to deep text",
         [&] { return call_decode(kKey, "L2", 1, kDim, kQuery, sealed_deep.c_str()); },
         "Record at index 0: The metadata" + kTooDeep},
        {"encode: one level beyond the bound",
         [&] { return call_encode(kKey, "L2", 1, kDim, record_with_meta(deep_value(999)).c_str()); },
         "The record set" + kTooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const Outcome o = on_call_stack(c.call);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(o.stored);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(c.message, o.error);
    }
}

TEST(Nesting, BracketsInsideStringsDoNotCount) {
    const std::string brackets(kVeryDeep, '[');
    const std::string text = R"([{"id":")" + brackets + R"(","filter":"{\"[","meta":")" + brackets +
                             R"(\\","vector":[1,2,3]}])";
    const Outcome o = on_call_stack([&] { return call_encode(kKey, "L2", 1, kDim, text.c_str()); });
    ASSERT_FALSE(o.failed) << o.error;
    const json encoded = json::parse(o.text);
    EXPECT_EQ(brackets, encoded[0]["id"]);
    EXPECT_EQ("{\"[", encoded[0]["filter"]);
}

// Each set is encoded, and the encoding decoded, on the call stack; the
// opened record holds the input's "filter" and "meta".
TEST(HostThreadStack, SetsNestedToTheBoundEncodeAndDecode) {
    struct Row {
        const char* name;
        std::string set;
        std::string (*decoded_as)(const std::string& encoded);
    };
    const Row rows[] = {
        {"meta at the bound, in an array (one pass)", record_with_meta(kAtTheBound), as_it_is},
        {"filter at the bound, in an array (one pass)", "[" + record(kAtTheBound, "null") + "]", as_it_is},
        {"meta and filter at the bound, in an object (document)",
         "{\"r\":" + record(kAtTheBound, kAtTheBound) + "}", as_object},
        {"meta and filter at the bound, read whole by the JSON library",
         "[" + record(kAtTheBound, kAtTheBound, "[1,2,3]", R"("i\u0064")") + "]", with_escaped_ids},
        {"deep and flat records together",
         "[" + record("null", "1") + "," + record(kAtTheBound, kAtTheBound) + "," + record("[]", "{}") + "]",
         as_it_is},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome encoded = on_call_stack([&] { return call_encode(kKey, "L2", 1, kDim, row.set.c_str()); });
        ASSERT_FALSE(encoded.failed) << encoded.error;
        const std::string text = row.decoded_as(encoded.text);
        const Outcome opened = on_call_stack([&] { return call_decode(kKey, "L2", 1, kDim, kQuery, text.c_str()); });
        ASSERT_FALSE(opened.failed) << opened.error;

        // Records of equal vectors may come back in any order: matched by meta.
        std::vector<std::string> given, got;
        for (const json& r : json::parse(row.set)) given.push_back(json::array({r["filter"], r["meta"]}).dump());
        for (const json& r : json::parse(opened.text)) got.push_back(json::array({r["filter"], r["meta"]}).dump());
        std::sort(given.begin(), given.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(given, got);
    }
}

// A failure after deep work (records opened and held, a deep value copied or
// dumped) unwinds on the call stack to the same report as on a large stack.
TEST(HostThreadStack, FailuresAfterDeepWorkAreReported) {
    const std::string deep_record = record(kAtTheBound, kAtTheBound);
    const Outcome sealed = call_encode(kKey, "L2", 1, kDim, ("[" + deep_record + "]").c_str());
    ASSERT_FALSE(sealed.failed) << sealed.error;
    const std::string encoded_deep = json::parse(sealed.text)[0].dump();

    struct Row {
        const char* name;
        std::function<Outcome()> call;
    };
    const std::string bad_vector = record(kAtTheBound, kAtTheBound, "[1,true,3]");
    const std::string encode_array = "[" + deep_record + "," + bad_vector + "]";
    const std::string encode_object = "{\"a\":" + deep_record + ",\"b\":" + bad_vector + "}";
    const std::string decode_array = "[" + encoded_deep + "," + record("null", "\"not sealed\"") + "]";
    const std::string decode_object = "{\"a\":" + encoded_deep + ",\"b\":" + record("null", "{}") + "}";
    const std::string not_json = "[" + deep_record + "," + deep_record + ",}";
    const Row rows[] = {
        {"encode, array", [&] { return call_encode(kKey, "L2", 1, kDim, encode_array.c_str()); }},
        {"encode, object", [&] { return call_encode(kKey, "L2", 1, kDim, encode_object.c_str()); }},
        {"encode, text that does not parse", [&] { return call_encode(kKey, "L2", 1, kDim, not_json.c_str()); }},
        {"decode, array", [&] { return call_decode(kKey, "L2", 1, kDim, kQuery, decode_array.c_str()); }},
        {"decode, object", [&] { return call_decode(kKey, "L2", 1, kDim, kQuery, decode_object.c_str()); }},
        {"decode, text that does not parse",
         [&] { return call_decode(kKey, "L2", 1, kDim, kQuery, not_json.c_str()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStderr();
        const Outcome expected = row.call();
        const std::string expected_line = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        const Outcome o = on_call_stack(row.call);
        EXPECT_EQ(expected_line, testing::internal::GetCapturedStderr());
        EXPECT_TRUE(o.failed);
        EXPECT_FALSE(o.stored);
        EXPECT_EQ(expected.error, o.error);
    }
}

// Eigen puts temporaries of up to 128 KiB on the stack; 16384 doubles are
// 128 KiB, and 100000 far beyond.
TEST(HostThreadStack, VectorCallsAtLargeDimensions) {
    for (const int dim : {16384, 100000}) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        std::vector<double> input(static_cast<std::size_t>(dim));
        for (int i = 0; i < dim; ++i) input[static_cast<std::size_t>(i)] = 1.0 + i % 7 - 0.25 * (i % 3);
        for (const bool decoding : {false, true}) {
            SCOPED_TRACE(decoding ? "decode_vector" : "encode_vector");
            const auto call = [&](std::vector<double>& output) {
                (decoding ? decode_vector : encode_vector)(kKey, "COSINE", 1, dim, input.data(), output.data());
                const char* error = last_error_message();
                return std::string(error != nullptr ? error : "");
            };
            std::vector<double> expected(input.size()), got(input.size());
            ASSERT_EQ("", call(expected));
            const Outcome o = on_call_stack([&] {
                Outcome outcome;
                outcome.error = call(got);
                outcome.failed = !outcome.error.empty();
                return outcome;
            });
            ASSERT_FALSE(o.failed) << o.error;
            EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), expected.size() * sizeof(double)));
        }
    }
}

}  // namespace
