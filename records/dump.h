// The compact dump of a JSON value without recursion.
//
// Byte for byte what nlohmann::json::dump() gives with its default arguments:
// no indent and no blanks, keys in the object's order, non-ASCII bytes written
// as they are, and strict: a string or a key that is not valid UTF-8 throws the
// JSON library's type_error 316 with the library's own message. The library's
// dump recurses once per level of nesting, about 160 bytes of the thread's
// stack a level; this one keeps its place in frames on the heap and takes the
// same stack at any depth.
#pragma once

#include <string>

#include "records/json.h"
#include "records/output_text.h"

namespace Pelmora {

std::string dump_compact(const nlohmann::json& value);
// The same text, appended to `out`.
void dump_compact(const nlohmann::json& value, OutputText& out);

// Whether the byte stands for itself in a dumped string: printable ASCII other
// than '"' and '\\'. A string of such bytes is valid UTF-8 and dumps as itself
// in quotes.
inline bool dumps_as_is(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

}  // namespace Pelmora
