#include "records/failures.h"

#include "key/key.h"
#include "records/json.h"
#include "records/records.h"

namespace Pelmora {
namespace {

using nlohmann::json;

// Accepts every value: the parser alone decides whether the text is JSON.
struct Validator {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    // The exception nlohmann::json::parse would throw, of its own type.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }
};

// Runs `read`, a parse of the record-set text. For encode, a text that does
// not parse is reported as the line hosts of this library expect: an empty
// result would look like an empty record set.
template <class Read>
auto reading(Call call, Read&& read) -> decltype(read()) {
    if (call == Call::decode) {
        return read();
    }
    try {
        return read();
    } catch (const json::exception& e) {
        throw RecordSetNotParsed(std::string("Error parsing JSON data: ") + e.what());
    }
}

}  // namespace

void check_record_set_text(std::string_view text, Call call) {
    require_json_depth(text, "The record set");
    reading(call, [&] {
        Validator validator;
        json::sax_parse(text, &validator);
    });
}

Document parse_record_set(std::string_view text, Call call) {
    require_json_depth(text, "The record set");
    return reading(call, [&] { return parse_document(text); });
}

std::string RecordPlace::describe() const {
    if (member) {
        return "Record " + quoted(*member) + " of the record set, an object";
    }
    return "Record at index " + std::to_string(index);
}

RecordFailure::RecordFailure(const RecordPlace& place, const char* message)
    : std::runtime_error(place.describe() + ": " + message) {}

void SetWork::keep_place() {
    // Made aside and then moved in, which cannot fail: memory that runs out
    // for the place (a long member name) leaves none, and the failure becomes
    // std::bad_alloc, which no record is blamed for.
    RecordPlace place{at_.index, at_.member != nullptr ? std::optional<std::string>(*at_.member) : std::nullopt};
    failed_ = std::move(place);
}

void SetWork::report(const std::exception& e) const {
    if (failed_) {
        throw RecordFailure(*failed_, e.what());
    }
    throw;
}

}  // namespace Pelmora
