// Checks of an exported function's arguments, made with real code so that a
// release build keeps them. Each refuses with std::invalid_argument, whose
// message names what was wrong.
#pragma once

#include <string>

namespace Pelmora::boundary {

// Refuses the call with `message` unless `condition` holds.
void require(bool condition, const char* message);

// Refuses a negative dimension, which no array can have.
void require_dimension(int dim);

// Refuses a null `value` with "The argument <name> is null."
void require_not_null(const void* value, const char* name);

// A copy of the NUL-terminated text `value`, refused as require_not_null does.
std::string text_argument(const char* value, const char* name);

}  // namespace Pelmora::boundary
