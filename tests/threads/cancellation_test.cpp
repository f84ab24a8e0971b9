// Threads cancelled inside calls of the three libraries, loaded with dlopen as
// hosts load them. A call is no cancellation point, whatever it does inside
// (write a failure's line to stderr, draw IV bytes from the kernel, print a
// driver's lines): it completes as it would have, the process lives, and the
// thread ends as cancelled at its own next cancellation point. Each case runs
// in a child process, whose stdout and stderr are pipes. A cancel made while a
// call runs comes from the call's first allocation (allocation_hook.h).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if PEL_ALLOCATION_HOOK
#include "allocation_hook.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_ASAN 1
#endif
#endif
#if PEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

#if PEL_ALLOCATION_HOOK && defined(__GLIBC__)
constexpr bool kCancelInsideCalls = true;
#else
constexpr bool kCancelInsideCalls = false;
#endif

std::atomic<bool> cancel_at_allocation{false};
std::atomic<bool> cancelled_at_allocation{false};
pthread_t cancelled_thread;

}  // namespace

#if PEL_ALLOCATION_HOOK && defined(__GLIBC__)
bool pel_test::refuse_allocation(bool) noexcept {
    if (cancel_at_allocation.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), cancelled_thread)) {
        cancel_at_allocation = false;
        cancelled_at_allocation = true;
        pthread_cancel(cancelled_thread);
    }
    return false;
}
#endif

namespace {

using VectorCall = void (*)(const char*, const char*, int, int, const double*, double*);
using RecordsCall = void (*)(const char*, const char*, int, int, const char*, char**);
using EarlierCall = void (*)(const char*, const double*, int, double*);
using DriverCall = int (*)();
using LastError = const char* (*)();

const char* const kKey = "7e41c09b2d5fa38816cb0e4f9a27d563";
const char* const kBadKey = "zzzz77a1c05b2d68";
const char* const kReason = R"(The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.)";
const char* const kRecords = R"([{"id":"a","filter":null,"meta":{"k":1},"vector":[1,2,3,4]}])";
constexpr double kJunk = -12345.0;

enum class Call {
    failing_vector,   // libpel_arm64's encode_vector with a bad key: writes its line to stderr
    sealing,          // libpel_arm64's encode of a record: draws an IV from the kernel
    failing_earlier,  // the earlier encode with a bad key
    driver,           // main: prints to stdout
};

enum class When {
    before,           // deferred cancellation; the cancel is made before the call
    before_disabled,  // made before the call while the host has cancellation off, asynchronous once on
    inside,           // deferred; made by the call's first allocation
    inside_async,     // asynchronous; made by the call's first allocation
};

// Which exported functions a library offers.
enum class Interface { arm64, earlier };

struct Case {
    std::string name;
    const char* library;
    Interface interface;
    Call call;
    When when;
};

// What the cancelled thread made and saw, kept where no cancellation point is.
struct Shared {
    const Case* c = nullptr;
    void* library = nullptr;
    std::atomic<bool> ready{false}, go{false}, returned{false}, survived{false};
    double output[4] = {kJunk, kJunk, kJunk, kJunk};
    char* buffer = nullptr;
    int status = -1;
    bool error_null = false;
    char error[256] = {};
};

void* call_target(void* argument) {
    Shared& s = *static_cast<Shared*>(argument);
    const Case& c = *s.c;
    void* const function = dlsym(s.library, c.call == Call::failing_vector ? "encode_vector"
                                            : c.call == Call::driver       ? "main"
                                                                           : "encode");
    const LastError last_error = reinterpret_cast<LastError>(dlsym(s.library, "last_error_message"));
    if (c.when == When::before_disabled) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    if (c.when == When::before_disabled || c.when == When::inside_async) {
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    }
    s.ready = true;
    while (!s.go) {
    }
    if (c.when == When::inside || c.when == When::inside_async) {
        cancelled_thread = pthread_self();
        cancel_at_allocation = true;
    }
    const double input[4] = {0.5, -1.5, 2.5, 3.0};
    switch (c.call) {
        case Call::failing_vector:
            reinterpret_cast<VectorCall>(function)(kBadKey, "L2", 1, 4, input, s.output);
            break;
        case Call::sealing:
            reinterpret_cast<RecordsCall>(function)(kKey, "L2", 1, 4, kRecords, &s.buffer);
            break;
        case Call::failing_earlier:
            reinterpret_cast<EarlierCall>(function)(kBadKey, input, 4, s.output);
            break;
        case Call::driver:
            s.status = reinterpret_cast<DriverCall>(function)();
            break;
    }
    cancel_at_allocation = false;
    const char* error = last_error();
    s.error_null = error == nullptr;
    if (error != nullptr) std::strncpy(s.error, error, sizeof s.error - 1);
    s.returned = true;
#if PEL_ASAN
    // The thread ends below by a cancel's unwinding, which AddressSanitizer
    // does not see: the redzones of this frame would stay poisoned on the
    // stack that the thread's end then runs on.
    __asan_handle_no_return();
#endif
    if (c.when == When::before_disabled) pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_testcancel();
    s.survived = true;
    return &s;
}

std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

std::size_t lines_in(const std::string& text) {
    std::size_t n = 0;
    for (const char ch : text) n += ch == '\n';
    return n;
}

// Whether the call did all it does, as far as the host can see it, with what
// it printed to stdout and stderr.
std::string incomplete(const Case& c, const Shared& s, const std::string& out, const std::string& err) {
    const bool untouched = s.output[0] == kJunk && s.output[3] == kJunk;
    std::string why;
    switch (c.call) {
        case Call::failing_vector:
        case Call::failing_earlier: {
            if (!untouched) why += "the failed call wrote its output; ";
            if (s.returned && std::strcmp(s.error, kReason) != 0) why += std::string("reason \"") + s.error + "\"; ";
            // libpel_arm64 writes the reason's line; the earlier libraries nothing.
            const std::string line =
                c.interface == Interface::arm64 ? std::string("encode_vector: ") + kReason + "\n" : "";
            if (err != line) why += "stderr: " + err;
            break;
        }
        case Call::sealing:
            if (s.buffer == nullptr || std::strncmp(s.buffer, "[{", 2) != 0) why += "no encoded record set; ";
            if (s.returned && !s.error_null) why += std::string("failed: ") + s.error + "; ";
            break;
        case Call::driver: {
            const bool whole = c.interface == Interface::arm64
                                   ? out.find("Decoded JSON:") != std::string::npos && out.size() >= 2 &&
                                         out.compare(out.size() - 2, 2, "]\n") == 0
                                   : lines_in(out) == 38;
            if (!whole) why += "the driver's output is cut short: " + out;
            if (s.returned && (s.status != 0 || !s.error_null)) why += "the driver failed; ";
            break;
        }
    }
    return why;
}

// The case in this process; "" when every check holds.
std::string run_here(const Case& c) {
    Shared s;
    s.c = &c;
    s.library = dlopen(c.library, RTLD_NOW | RTLD_LOCAL);
    if (s.library == nullptr) return dlerror();
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) return "no pipes";
    close(out[1]);
    close(err[1]);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, call_target, &s) != 0) return "no thread";
    while (!s.ready) {
    }
    if (c.when == When::before || c.when == When::before_disabled) pthread_cancel(thread);
    s.go = true;
    void* result = nullptr;
    pthread_join(thread, &result);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string printed = read_all(out[0]);
    const std::string written = read_all(err[0]);

    std::string why;
    const bool inside = c.when == When::inside || c.when == When::inside_async;
    if (inside && !cancelled_at_allocation) why += "the call made no allocation to cancel the thread from; ";
    // A thread cancelled as it turns cancellation on asynchronously ends with
    // a null result on glibc 2.36 rather than PTHREAD_CANCELED.
    const bool asynchronous = c.when == When::before_disabled || c.when == When::inside_async;
    if (result == &s || (!asynchronous && result != PTHREAD_CANCELED)) why += "the thread did not end as cancelled; ";
    if (s.survived) why += "the thread passed a cancellation point after the call; ";
    // Under asynchronous cancellation a cancel made inside the call acts as
    // it returns.
    if (c.when != When::inside_async && !s.returned) why += "the call did not return; ";
    return why + incomplete(c, s, printed, written);
}

// Runs the case in a child; "" when it held, else what went wrong.
std::string run_in_child(const Case& c) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        const std::string why = run_here(c);
        if (!why.empty() && write(report[1], why.data(), why.size()) < 0) _exit(3);
        _exit(why.empty() ? 0 : 1);
    }
    close(report[1]);
    if (pid < 0) return "no fork";
    const std::string why = read_all(report[0]);
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        return "the process was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return why.empty() ? "exit status " + std::to_string(WEXITSTATUS(status)) : why;
    }
    return "";
}

std::vector<Case> every_case() {
    struct Library {
        const char* name;
        const char* path;
        Interface interface;
    };
    const Library libraries[] = {
        {"libpel_arm64", PEL_ARM64_PATH, Interface::arm64},
        {"pellib", PEL_PELLIB_PATH, Interface::earlier},
        {"libpel_linux", PEL_LINUX_PATH, Interface::earlier},
    };
    const std::pair<Call, const char*> arm64_calls[] = {
        {Call::failing_vector, "failing encode_vector"}, {Call::sealing, "encode"}, {Call::driver, "main"}};
    const std::pair<Call, const char*> earlier_calls[] = {{Call::failing_earlier, "failing encode"},
                                                          {Call::driver, "main"}};
    const std::pair<When, const char*> whens[] = {
        {When::before, "cancelled before the call"},
        {When::before_disabled, "cancelled before the call with the host's cancellation off"},
        {When::inside, "cancelled inside the call"},
        {When::inside_async, "cancelled inside the call, asynchronous"},
    };
    std::vector<Case> cases;
    for (const Library& library : libraries) {
        const std::vector<std::pair<Call, const char*>> calls =
            library.interface == Interface::arm64 ? std::vector(std::begin(arm64_calls), std::end(arm64_calls))
                                                  : std::vector(std::begin(earlier_calls), std::end(earlier_calls));
        for (const auto& [call, call_name] : calls) {
            for (const auto& [when, when_name] : whens) {
                if ((when == When::inside || when == When::inside_async) && !kCancelInsideCalls) continue;
                cases.push_back({std::string(library.name) + " " + call_name + ", " + when_name, library.path,
                                 library.interface, call, when});
            }
        }
    }
    return cases;
}

TEST(Cancellation, TheCallCompletesAndTheThreadEndsAtItsOwnNextCancellationPoint) {
    if (!kCancelInsideCalls) {
        std::printf("[ cancel   ] only cancels made before calls: this build does not replace the allocator\n");
    }
    for (const Case& c : every_case()) {
        EXPECT_EQ("", run_in_child(c)) << c.name;
    }
}

}  // namespace
