// The library's compact dump held to the JSON library's dump on the fuzzer's
// texts.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "records/document.h"
#include "records/json.h"
#include "tests/dump_compare.h"

namespace pel_fuzz {

// The value of `text` if it is JSON, and the text itself (any bytes) as a
// string and as an object's key: the compact dump of each must be the JSON
// library's. Texts nested beyond the bound are left out: the JSON library's
// dump would recurse through them.
inline void check_compact_dump(const std::string& text) {
    try {
        Pelmora::require_json_depth(text, "The text");
    } catch (const std::invalid_argument&) {
        return;
    }
    std::vector<nlohmann::json> values;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) values.push_back(std::move(parsed));
    values.emplace_back(text);
    values.push_back(nlohmann::json::object({{text, nullptr}}));
    for (const nlohmann::json& value : values) {
        const std::string fault = pel_dump::compare(value);
        PEL_FUZZ_CHECK(fault.empty(), fault);
    }
}

}  // namespace pel_fuzz
