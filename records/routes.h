// The two routes of a record-set call, which give the same bytes and the same
// failures (failures.h):
// - the one-pass route (one_pass.cpp) reads a set given as an array straight
//   from its text (scanner.h): each "vector" straight into doubles, only "id",
//   "filter" and "meta" through the JSON library (and a whole record through
//   it where its text has another shape), the output written straight into the
//   text handed back;
// - the document route (records.cpp) parses the whole text into one JSON
//   document, has Pelmo::encode or Pelmo::decode work on it and dumps the
//   result. It takes every text the one-pass route does not, and is the
//   reference the one-pass route is held to.
// The one-pass route declines a text only for the shape of its start (a set
// that is not an array), before it has read any record, so no record is ever
// worked twice.
#pragma once

#include <optional>
#include <string_view>

#include "records/failures.h"
#include "records/json.h"
#include "records/output_text.h"
#include "records/records.h"

namespace Pelmora {

// encode_records and decode_records, with what the call did kept in `counts`.
char* encode_records(const Pelmo& codec, const char* text, RouteCounts& counts);
char* decode_records(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts);

// The document route alone.
char* encode_by_document(const Pelmo& codec, const char* text, RouteCounts& counts);
char* decode_by_document(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts);

// Pelmo::encode and Pelmo::decode, with the place of a failing record kept in
// `work`.
nlohmann::json encode_set(const Pelmo& codec, const nlohmann::json& records, SetWork& work);
nlohmann::json decode_set(const Pelmo& codec, const nlohmann::json& records, const Vector& query, SetWork& work);

// What the one-pass route makes of a text: the output, or the reason it leaves
// the text to the document route. Every failure it meets, it throws itself,
// as the document route would.
struct OnePass {
    std::optional<OutputText> output;
    // Set when declined: what in the shape of the text's start it does not take.
    const char* declined = nullptr;
};
OnePass encode_in_one_pass(const Pelmo& codec, std::string_view text, RouteCounts& counts);
OnePass decode_in_one_pass(const Pelmo& codec, std::string_view text, const double* query, RouteCounts& counts);

}  // namespace Pelmora
