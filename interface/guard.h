// The C boundary of the three libraries: every exported function runs its body
// through guarded(), which is the one place where failures cross it. Also what
// the bodies use: the argument checks and the calling thread's last error.
#pragma once

#include <stdexcept>
#include <string>

#include "interface/arguments.h"
#include "interface/floating_point.h"
#include "interface/last_error.h"

namespace Pelmora::boundary {

// Whether a failed call also writes its reason as a line to stderr.
// libpel_arm64's hosts read that line; the earlier libraries keep quiet.
enum class FailureLine { written, none };

// A failure whose line is already on stderr (the codec's "Invalid version
// number", the parse error of encode). The host still reads the text from
// last_error(), which may say more than the line did, but a second line would
// make one fault look like two.
class AlreadyWritten : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Writes `message`, bounded, as one line to stderr, then throws that text as
// AlreadyWritten.
[[noreturn]] void write_and_fail(const std::string& message);

// Records `message` as the calling thread's last error and, if `line` says so,
// writes "<function>: <message>" with the same text to stderr. Never throws.
void fail(const char* function, FailureLine line, const char* message) noexcept;

// Turns cancellation of the calling thread off and returns the host's state
// of it, for restore_cancellation. Never a cancellation point itself.
int disable_cancellation() noexcept;
// Gives the host its state back. A cancel that came meanwhile stays pending
// and acts at the host's next cancellation point, or here under asynchronous
// cancellation, which unwinds from this call: so it is no destructor and is
// called from no noexcept function.
void restore_cancellation(int host_state);

// The body under the default floating-point environment; no exception leaves
// it. The body must compute into locals and write the caller's outputs only
// as its last step, so a failure leaves them untouched. Never inlined, so that
// the frame which gives the host its cancellation state back has no handlers:
// a cancel acting there unwinds with libgcc's unwinder (glibc's), which hands
// every frame with handlers to the C++ personality routine, and libc++abi's
// reads it through LLVM's libunwind where that is linked, and crashes.
template <class Body>
[[gnu::noinline]] void run_body(const char* function, FailureLine line, Body& body) noexcept {
    const DefaultFloatingPoint environment;
    try {
        body();
        record_success();
    } catch (const AlreadyWritten& e) {
        record_failure(e.what());
    } catch (const std::exception& e) {
        fail(function, line, e.what());
    } catch (...) {
        fail(function, line, "unknown failure");
    }
}

// Runs an exported function's body as run_body does, with cancellation off:
// a call is no cancellation point, whatever it writes or reads inside. A
// cancel acting inside would unwind into run_body's catch-all, which must not
// swallow it, or through a noexcept frame, and either ends the process.
template <class Body>
void guarded(const char* function, Body&& body, FailureLine line = FailureLine::written) {
    const int host_state = disable_cancellation();
    run_body(function, line, body);
    restore_cancellation(host_state);
}

// A demonstration driver's body behind the same guard: 0 once it has run, 1 if
// it failed (out of memory, say), with the reason as for any other call.
template <class Body>
int run_driver(Body&& body, FailureLine line = FailureLine::written) {
    bool ran = false;
    const auto run = [&] {
        body();
        ran = true;
    };
    guarded("main", run, line);
    return ran ? 0 : 1;
}

}  // namespace Pelmora::boundary
