/*
 * Wraps the library's exported calls for one key, metric, version and dimension, and builds and
 * reads the record-set JSON texts the benchmark passes through them. Each Codec call forwards its
 * fixed parameters with the caller's buffers, then asks the library for its last error message and
 * throws CallFailed if one is set. Text results are copied into a std::string and the library's
 * buffer is handed back to it. The text helpers assume the compact layout that record_set_text and
 * the library write.
 */
#include "quality_codec.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace pel_bench {

Codec::Codec(const Arm64& api, std::string key, std::string space, int version, int dim)
    : api_(api), key_(std::move(key)), space_(std::move(space)), version_(version), dim_(dim) {}

void Codec::check(const char* function) const {
    // A call counts as failed exactly when last_error_message returns non-null right after it; the
    // returned reason becomes the exception text.
    if (const char* reason = api_.last_error_message()) {
        throw CallFailed(function, reason);
    }
}

// Copies the text before freeing, since the result must outlive the library buffer; a null buffer
// gives an empty string and is still passed to free_output_buffer.
std::string Codec::take(char* buffer) const {
    std::string text = buffer != nullptr ? std::string(buffer) : std::string();
    api_.free_output_buffer(buffer);
    return text;
}

void Codec::encode_vector(const double* input, double* output) const {
    api_.encode_vector(key_.c_str(), space_.c_str(), version_, dim_, input, output);
    check("encode_vector");
}

void Codec::decode_vector(const double* input, double* output) const {
    api_.decode_vector(key_.c_str(), space_.c_str(), version_, dim_, input, output);
    check("decode_vector");
}

std::string Codec::encode(const std::string& records) const {
    char* out = nullptr;
    // The library allocates the output and sets out; take copies it and releases it.
    api_.encode(key_.c_str(), space_.c_str(), version_, dim_, records.c_str(), &out);
    check("encode");
    return take(out);
}

std::string Codec::decode(const double* query, const std::string& records) const {
    char* out = nullptr;
    api_.decode(key_.c_str(), space_.c_str(), version_, dim_, query, records.c_str(), &out);
    check("decode");
    return take(out);
}

// Records are written in the order of indices, not sorted. filter.part is the index modulo 10, so
// row 23 gets part 3; meta.row repeats the index as a number.
std::string record_set_text(const Rows& rows, const std::vector<int>& indices) {
    std::string text = "[";
    char number[32];
    for (std::size_t n = 0; n < indices.size(); ++n) {
        const int i = indices[n];
        const std::string id = std::to_string(i);
        if (n > 0) {
            text += ',';
        }
        text += "{\"id\":\"" + id + "\",\"filter\":{\"part\":" + std::to_string(i % 10) + "},\"meta\":{\"row\":" + id +
                "},\"vector\":[";
        const double* x = rows.row(i);
        for (int j = 0; j < rows.dim; ++j) {
            // Shortest text that reads back to the same double.
            const auto written = std::to_chars(number, number + sizeof number, x[j]);
            if (j > 0) {
                text += ',';
            }
            text.append(number, written.ptr);
        }
        text += "]}";
    }
    text += ']';
    return text;
}

// Depth counts brackets and braces outside strings, and a record ends when a '}' brings depth back
// to 1, inside the outer array. In [{"a":[1]},{}] the ends fall just after each of those two
// braces. An escaped character inside a string is skipped, so \" does not end the string.
std::vector<std::size_t> record_ends(const std::string& records) {
    std::vector<std::size_t> ends;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const char c = records[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
            if (depth == 1 && c == '}') {
                ends.push_back(i + 1);
            }
        }
    }
    return ends;
}

std::vector<int> ids_in_order(const std::string& records) {
    // Of the texts record_set_text writes, only "id" holds a string with
    // digits alone, and no other member is named "id".
    static const std::string marker = "\"id\":\"";
    std::vector<int> ids;
    // The search resumes just past each marker, and atoi reads the digits up to the closing quote.
    for (std::size_t at = records.find(marker); at != std::string::npos; at = records.find(marker, at)) {
        at += marker.size();
        ids.push_back(std::atoi(records.c_str() + at));
    }
    return ids;
}

std::vector<double> stored_vector(const std::string& record) {
    static const std::string marker = "\"vector\":[";
    const std::size_t at = record.find(marker);
    if (at == std::string::npos) {
        throw std::runtime_error("a record without \"vector\"");
    }
    std::vector<double> values;
    const char* p = record.c_str() + at + marker.size();
    // Reads numbers separated by commas until ']' or the end of the text; strtod skips leading
    // whitespace, so a space after a comma is accepted.
    while (*p != ']' && *p != '\0') {
        char* end = nullptr;
        values.push_back(std::strtod(p, &end));
        if (end == p) {
            throw std::runtime_error("a \"vector\" element that is not a number");
        }
        p = *end == ',' ? end + 1 : end;
    }
    return values;
}

}  // namespace pel_bench
