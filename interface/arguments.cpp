/*
 * Argument checks for the exported functions. Each throws std::invalid_argument with a readable
 * reason, which guarded() turns into the calling thread's last error.
 */
#include "interface/arguments.h"

#include <stdexcept>

namespace Pelmora::boundary {

void require(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
}

// Zero passes; only negative values are refused.
void require_dimension(int dim) { require(dim >= 0, "The dimension must not be negative."); }

void require_not_null(const void* value, const char* name) {
    if (value == nullptr) {
        throw std::invalid_argument(std::string("The argument ") + name + " is null.");
    }
}

std::string text_argument(const char* value, const char* name) {
    require_not_null(value, name);
    return value;
}

}  // namespace Pelmora::boundary
