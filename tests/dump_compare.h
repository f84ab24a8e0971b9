// The library's compact dump held to the JSON library's dump: the same text,
// or the same failure, type and message. Shared by the JSON walks test and the
// record fuzz targets.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include "records/dump.h"
#include "records/json.h"
#include "records/output_text.h"
#include "records/records.h"

namespace pel_dump {

// The text of a dump, or the type and message of its failure.
template <class Dump>
std::string outcome(Dump&& dump) {
    try {
        return "text: " + dump();
    } catch (const std::exception& e) {
        return std::string("failure: ") + typeid(e).name() + ": " + e.what();
    }
}

// Empty when both forms of the compact dump of `value` (into a string, and
// appended to an output text) give what value.dump() gives; else what differs.
// `value` must nest no deeper than the JSON library's dump can recurse.
inline std::string compare(const nlohmann::json& value) {
    const std::string expected = outcome([&] { return value.dump(); });
    const std::string into_string = outcome([&] { return Pelmora::dump_compact(value); });
    const std::string appended = outcome([&] {
        Pelmora::OutputText out;
        out.append('~');  // what the text held before stays before it
        Pelmora::dump_compact(value, out);
        char* text = out.release();
        const std::string s = text;
        Pelmora::release_output_text(text);
        return s.substr(0, 1) == "~" ? s.substr(1) : "lost what the text held: " + s;
    });
    if (into_string != expected) return "JSON library: " + expected + "\n compact dump: " + into_string;
    if (appended != expected) return "JSON library: " + expected + "\n compact dump appended: " + appended;
    return "";
}

}  // namespace pel_dump
