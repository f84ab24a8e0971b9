// Exported functions of libpel_arm64.
#include <algorithm>
#include <string>

#include "interface/guard.h"
#include "pel_arm64.h"
#include "records/records.h"
#include "transform/pelmo.h"

namespace Pelmora {
namespace {

// The codec of one call. For a bad version the constructor has already written
// its line "Invalid version number"; the call then fails with that reason and
// the version given, and no second line.
Pelmo make_codec(const char* key, const char* space, int version, int dim) {
    std::string key_text = boundary::text_argument(key, "key");
    std::string space_text = boundary::text_argument(space, "space");
    Pelmo codec(key_text, space_text, version, dim);
    // A codec without a profile means the constructor refused the version and already wrote its
    // line. AlreadyWritten stops run_body from writing a second line, while last_error still gets
    // this longer text.
    if (!codec.has_profile()) {
        throw boundary::AlreadyWritten(std::string(kInvalidVersion) + ". The version given is " +
                                       std::to_string(version) + "; the versions are 1 and 2.");
    }
    // The dimension is checked after the version, so a call with both wrong reports the version.
    boundary::require_dimension(dim);
    return codec;
}

Vector copy_in(const double* input, int dim) {
    boundary::require_not_null(input, "input");
    // Copies dim doubles into a Vector the call owns, so the caller's input is only read. With dim
    // 3, input[0] to input[2] are copied.
    return Eigen::Map<const Vector>(input, dim);
}

template <class Operation>
void transform_vector(const char* function, const char* key, const char* space, int version, int dim,
                      const double* input, double* output, Operation operation) {
    boundary::guarded(function, [&] {
        const Pelmo codec = make_codec(key, space, version, dim);
        Vector v = copy_in(input, dim);
        // A null output is refused before the operation runs, so no work is done for a call that
        // cannot return its result.
        boundary::require_not_null(output, "output");
        operation(codec, v);
        // The caller's output is written only here, as the last step, so any failure above leaves
        // it untouched. Because v is a copy, output may even be the same array as input.
        std::copy(v.data(), v.data() + v.size(), output);
    });
}

// encode's text that does not parse is the one failure reported on a line of
// its own, which hosts of this library expect.
char* encode_reporting_text(const Pelmo& codec, const char* records_json) {
    try {
        return encode_records(codec, records_json);
    } catch (const RecordSetNotParsed& e) {
        // write_and_fail never returns, so this path needs no return value. Any other exception
        // passes on to guarded, which writes its usual "encode: reason" line.
        boundary::write_and_fail(e.what());
    }
}

}  // namespace
}  // namespace Pelmora

extern "C" {

PEL_EXPORT void encode_vector(const char* key, const char* space, int version, int dim, const double* input,
                              double* output) {
    Pelmora::transform_vector("encode_vector", key, space, version, dim, input, output,
                              [](const Pelmora::Pelmo& codec, Pelmora::Vector& v) { codec.encode_vector(v); });
}

PEL_EXPORT void decode_vector(const char* key, const char* space, int version, int dim, const double* input,
                              double* output) {
    Pelmora::transform_vector("decode_vector", key, space, version, dim, input, output,
                              [](const Pelmora::Pelmo& codec, Pelmora::Vector& v) { codec.decode_vector(v); });
}

PEL_EXPORT void encode(const char* key, const char* space, int version, int dim, const char* records_json,
                       char** out_json) {
    using namespace Pelmora;
    boundary::guarded("encode", [&] {
        const Pelmo codec = make_codec(key, space, version, dim);
        // The codec is checked first, then records_json, then out_json, so the first bad argument
        // in that order gives the reason.
        boundary::require_not_null(records_json, "records_json");
        boundary::require_not_null(out_json, "out_json");
        *out_json = encode_reporting_text(codec, records_json);
    });
}

PEL_EXPORT void decode(const char* key, const char* space, int version, int dim, const double* query,
                       const char* records_json, char** out_json) {
    using namespace Pelmora;
    boundary::guarded("decode", [&] {
        const Pelmo codec = make_codec(key, space, version, dim);
        boundary::require_not_null(records_json, "records_json");
        boundary::require_not_null(out_json, "out_json");
        *out_json = decode_records(codec, records_json, query);
    });
}

PEL_EXPORT void free_output_buffer(char* buffer) {
    // Guarded like every other call, so a failure here becomes the last error instead of crossing
    // the C boundary.
    Pelmora::boundary::guarded("free_output_buffer", [&] { Pelmora::release_output_text(buffer); });
}

// Not guarded: guarded would call record_success and clear the very error being read. last_error
// never throws, so reading it twice gives the same text.
PEL_EXPORT const char* last_error_message(void) { return Pelmora::boundary::last_error(); }

}  // extern "C"
