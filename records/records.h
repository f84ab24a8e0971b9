// Record codec: the record-set calls of libpel_arm64 by their two routes;
// Pelmo::encode and Pelmo::decode (declared in transform/pelmo.h) and
// Utils::calculate_similarity (transform/utils.h).
//
// A call reads a record set by one of two routes, which give the same bytes and
// the same failures:
// - the one-pass route reads a set given as an array straight from its text:
//   each "vector" straight into doubles, only "id", "filter" and "meta"
//   through the JSON library (and a whole record through it where its text has
//   another shape), the output written straight into the text handed back;
// - the document route parses the whole text into one JSON document, has
//   Pelmo::encode or Pelmo::decode work on it and dumps the result. It takes
//   every text the one-pass route does not, and is the reference the one-pass
//   route is held to.
// The one-pass route declines a text only for the shape of its start (a set
// that is not an array), before it has read any record, so no record is ever
// worked twice.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/output_text.h"
#include "transform/pelmo.h"

namespace Pelmora {

// Where a failing record stands in its set: the index in iteration order and,
// when the set is a JSON object, the member that holds the record.
struct RecordPlace {
    std::size_t index = 0;
    std::optional<std::string> member;

    // "Record at index 3", or "Record \"filter\" of the record set, an object".
    std::string describe() const;
};

// A failure in the work on one record, as a call reports it: the record's
// place, ": ", and the failure's own message, so that a user with a thousand
// records need not bisect to find the broken one. Exhausted memory and a
// failure of the system's random source are no record's fault and never
// become one.
class RecordFailure : public std::runtime_error {
public:
    RecordFailure(const RecordPlace& place, const char* message);
};

// The text given to encode does not parse. The message is the line the
// exported encode writes on its own: "Error parsing JSON data: " and the
// parser's message. (For decode the JSON library's exception passes as it is.)
class RecordSetNotParsed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoded record set of the NUL-terminated `text`, as a new output text
// for the host (release_output_text), by the one-pass route where it takes the
// text and else by the document route.
char* encode_records(const Pelmo& codec, const char* text);
// The opened, ranked record set of `text` against `query` (`dim` doubles, not
// read when the set has no records; null fails the call once the text parses).
char* decode_records(const Pelmo& codec, const char* text, const double* query);

// What one call did, for tests that every record is worked once: whether the
// document route ran, and how many records were begun, by either route.
struct RouteCounts {
    unsigned document_runs = 0;
    std::size_t records_worked = 0;
};

// encode_records and decode_records, with what the call did kept in `counts`.
char* encode_records(const Pelmo& codec, const char* text, RouteCounts& counts);
char* decode_records(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts);

// The document route alone.
char* encode_by_document(const Pelmo& codec, const char* text, RouteCounts& counts);
char* decode_by_document(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts);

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
