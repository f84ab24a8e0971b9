// The calling thread's last error: what last_error_message() returns. It is
// kept whatever the host holds (no pthread key left, no heap left) and freed
// when the library is unloaded; last_error.cpp says how.
#pragma once

namespace Pelmora::boundary {

// Records `message`, bounded (bounded_message.h), as the calling thread's last
// error. Where not even that can be kept, the thread reads a sentence saying
// that memory ran out: a failure is never read as a success.
void record_failure(const char* message) noexcept;

// Marks the calling thread's last call as successful.
void record_success() noexcept;

// The calling thread's last error, or nullptr after a success. The text is the
// library's, valid until the thread's next call.
const char* last_error() noexcept;

}  // namespace Pelmora::boundary
