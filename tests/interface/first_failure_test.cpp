// A thread's first failure with the heap used up, in a C++ host that held 40
// pthread keys before it loaded the libraries: their keys lie beyond the first
// 32 of the process, whose slots glibc allocates on a thread's first use of
// one. Every allocation the thread makes from then on fails in turn, alone or
// with all after it; last_error_message() must still say that the call failed,
// and the thread must keep the reason of its next failure once memory is back.
// The program's own allocator fails on demand (allocation_hook.h).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_hook.h"

#if defined(__GLIBC__)

namespace {

// Only the armed thread's allocations are counted and failed.
struct Heap {
    std::atomic<bool> armed{false};
    pthread_t thread{};
    long allocations = 0;
    long fail_from = 0;  // the allocations fail_from to fail_to fail
    long fail_to = 0;
    bool failed = false;
    bool calloc_failed = false;
};

Heap heap;

}  // namespace

bool pel_test::refuse_allocation(bool by_calloc) noexcept {
    if (!heap.armed.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), heap.thread)) return false;
    const long n = heap.allocations++;
    if (n < heap.fail_from || n > heap.fail_to) return false;
    heap.failed = true;
    heap.calloc_failed = heap.calloc_failed || by_calloc;
    return true;
}

namespace {

const char* const kGoodKey = "9f3e77a1c05b2d68";
const char* const kBadKey = "zzzz77a1c05b2d68";
const char* const kReason = R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)";
const char* const kNotKept = "The reason for the failure could not be kept: memory ran out.";
constexpr int kDim = 4;
constexpr int kKeysHeld = 40;

using Arm64Call = void (*)(const char*, const char*, int, int, const double*, double*);
using EarlierCall = void (*)(const char*, const double*, int, double*);
using LastError = const char* (*)();

// Which exported functions a library offers.
enum class Interface { arm64, earlier };

struct Library {
    const char* name;
    const char* path;
    Interface interface;
    void* handle = nullptr;
    Arm64Call encode_vector = nullptr;
    EarlierCall encode = nullptr;
    LastError last_error = nullptr;

    void call(const char* key, double* output) const {
        const double input[kDim] = {0.5, -1.5, 2.5, 3.0};
        if (interface == Interface::arm64) {
            encode_vector(key, "L2", 1, kDim, input, output);
        } else {
            encode(key, input, kDim, output);
        }
    }
};

std::vector<Library> libraries = {{"libpel_arm64", PEL_ARM64_PATH, Interface::arm64},
                                  {"pellib", PEL_PELLIB_PATH, Interface::earlier},
                                  {"libpel_linux", PEL_LINUX_PATH, Interface::earlier}};

// What a thread read after its first failure, and after the calls it made
// with the heap back.
struct Outcome {
    bool failed = false;  // an allocation failed
    bool calloc_failed = false;
    long allocations = 0;
    bool output_untouched = true;
    std::string first;  // "(null)" for NULL
    std::string then_success, then_failure;
};

std::string text(const char* error) { return error != nullptr ? error : "(null)"; }

struct Run {
    const Library* library;
    long fail_from, fail_to;
    Outcome outcome;
};

void* first_failure(void* argument) {
    Run& run = *static_cast<Run*>(argument);
    double output[kDim] = {7, 7, 7, 7};
    heap.thread = pthread_self();
    heap.allocations = 0;
    heap.fail_from = run.fail_from;
    heap.fail_to = run.fail_to;
    heap.failed = heap.calloc_failed = false;
    heap.armed.store(true);
    run.library->call(kBadKey, output);
    const char* error = run.library->last_error();
    heap.armed.store(false);
    Outcome& o = run.outcome;
    o.failed = heap.failed;
    o.calloc_failed = heap.calloc_failed;
    o.allocations = heap.allocations;
    o.output_untouched = output[0] == 7 && output[kDim - 1] == 7;
    o.first = text(error);
    run.library->call(kGoodKey, output);
    o.then_success = text(run.library->last_error());
    run.library->call(kBadKey, output);
    o.then_failure = text(run.library->last_error());
    return nullptr;
}

Outcome on_a_new_thread(const Library& library, long fail_from, long fail_to) {
    Run run{&library, fail_from, fail_to, {}};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, first_failure, &run) != 0) {
        ADD_FAILURE() << "no thread";
        return {};
    }
    pthread_join(thread, nullptr);
    return run.outcome;
}

class FirstFailure : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (int i = 0; i < kKeysHeld; ++i) {
            pthread_key_t key;
            ASSERT_EQ(0, pthread_key_create(&key, nullptr));
        }
        for (Library& library : libraries) {
            library.handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(nullptr, library.handle) << dlerror();
            library.encode_vector = reinterpret_cast<Arm64Call>(dlsym(library.handle, "encode_vector"));
            library.encode = reinterpret_cast<EarlierCall>(dlsym(library.handle, "encode"));
            library.last_error = reinterpret_cast<LastError>(dlsym(library.handle, "last_error_message"));
            ASSERT_NE(nullptr, library.last_error);
        }
    }
};

TEST_F(FirstFailure, WithTheHeapUsedUpStillReadsAsAFailure) {
    for (const Library& library : libraries) {
        for (const bool used_up : {false, true}) {
            bool slot_refused = false;
            for (long n = 0;; ++n) {
                SCOPED_TRACE(std::string(library.name) + (used_up ? ": allocations from " : ": allocation ") +
                             std::to_string(n) + " failing");
                const Outcome o = on_a_new_thread(library, n, used_up ? LONG_MAX : n);
                EXPECT_TRUE(o.output_untouched);
                EXPECT_TRUE(o.first == kReason || o.first == kNotKept || o.first == "std::bad_alloc") << o.first;
                EXPECT_EQ("(null)", o.then_success);
                EXPECT_EQ(kReason, o.then_failure);
                if (o.calloc_failed && !used_up) {
                    // The key's slot was refused, the record was not: the
                    // thread's reason is kept all the same.
                    slot_refused = true;
                    EXPECT_EQ(kReason, o.first);
                }
                if (!o.failed) {
                    EXPECT_EQ(kReason, o.first);
                    break;
                }
            }
            EXPECT_TRUE(slot_refused || used_up) << library.name << ": no failing allocation was the key's slot";
        }
    }
}

}  // namespace

#else

TEST(FirstFailure, WithTheHeapUsedUpStillReadsAsAFailure) { GTEST_SKIP() << "the allocator is replaced on glibc only"; }

#endif
