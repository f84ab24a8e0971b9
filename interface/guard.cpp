#include "interface/guard.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "interface/bounded_message.h"

namespace Pelmora::boundary {
namespace {

// The C++ runtime's thread-local state, which every exception uses, is made on
// a thread's first exception where the host is no C++ program and the runtime
// comes with this library, and glibc ends the process when it finds no memory
// for it. Made here for the thread that loads the library, where memory has
// not yet run out; threads the host starts later make it with their first
// exception. Here, in the file every guarded call reaches, so that the linker
// keeps it.
[[maybe_unused]] volatile int exceptions_ready = std::uncaught_exceptions();

}  // namespace

int disable_cancellation() noexcept {
    int host_state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &host_state);
    return host_state;
}

void restore_cancellation(int host_state) {
    int ours = PTHREAD_CANCEL_DISABLE;
    pthread_setcancelstate(host_state, &ours);
}

void fail(const char* function, FailureLine line, const char* message) noexcept {
    record_failure(message);
    if (line == FailureLine::none) {
        return;
    }
    const char* kept = last_error();
    std::fprintf(stderr, "%s: %s\n", function, kept != nullptr ? kept : message);
    std::fflush(stderr);
}

void write_and_fail(const std::string& message) {
    const std::string text = bounded_message(message);
    // One write, so the line cannot interleave with those of concurrent calls.
    std::cerr << (text + '\n') << std::flush;
    throw AlreadyWritten(text);
}

}  // namespace Pelmora::boundary
