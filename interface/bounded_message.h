// The bound on a failure message, which the host reads from the last error and
// on stderr.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Pelmora::boundary {

// The longest failure message a host is given, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// `message` itself when it fits in kMaxMessageBytes. A longer one is cut in
// its middle, which is where a long message quotes the input that made it (a
// parser's "last read: '...'", a metric name): it keeps its start, which gives
// the reason, and its end, and says between them how long the whole was. Both
// cuts fall on UTF-8 character boundaries.
std::string bounded_message(std::string_view message);

}  // namespace Pelmora::boundary
