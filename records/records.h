// Record codec: the record-set calls of libpel_arm64, as the boundary makes
// them. Pelmo::encode and Pelmo::decode, declared in transform/pelmo.h, are
// defined in records/records.cpp, and Utils::calculate_similarity, declared in
// transform/utils.h, in records/similarity.cpp. The demonstration driver holds
// the values it passes them in Documents (records/document.h).
#pragma once

#include <stdexcept>

#include "records/document.h"
#include "transform/pelmo.h"

namespace Pelmora {

// The encoded record set of the NUL-terminated `text`, as a new output text
// for the host (release_output_text).
char* encode_records(const Pelmo& codec, const char* text);
// The opened, ranked record set of `text` against `query` (`dim` doubles, not
// read when the set has no records; null fails the call once the text parses).
char* decode_records(const Pelmo& codec, const char* text, const double* query);

// Releases a text from encode_records or decode_records; null is allowed.
void release_output_text(char* text) noexcept;

// The text given to encode does not parse. The message is the line the
// exported encode writes on its own: "Error parsing JSON data: " and the
// parser's message. (For decode the JSON library's exception passes as it is.)
class RecordSetNotParsed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Pelmora
