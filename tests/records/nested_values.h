// Deeply nested JSON values built in memory, for the tests of the walks over
// them.
#pragma once

#include <cstddef>
#include <utility>

#include "records/json.h"

namespace pel_test {

// `levels` arrays and objects in turn around `inside`, the outermost an array:
// [{"k":[{"k":...}]}]. Built from the inside out, without recursion.
inline nlohmann::json nested(std::size_t levels, nlohmann::json inside) {
    nlohmann::json value = std::move(inside);
    for (std::size_t i = levels; i-- > 0;) {
        nlohmann::json outer = i % 2 == 0 ? nlohmann::json::array() : nlohmann::json::object();
        if (i % 2 == 0) {
            outer.push_back(std::move(value));
        } else {
            outer["k"] = std::move(value);
        }
        value = std::move(outer);
    }
    return value;
}

}  // namespace pel_test
