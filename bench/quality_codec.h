// libpel_arm64's exported calls for one key, metric, version and dimension,
// with failures turned into exceptions, and the record-set texts they read
// and write.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "library.h"
#include "quality_data.h"

namespace pel_bench {

// A call of the library that failed, with the reason it gave.
class CallFailed : public std::runtime_error {
public:
    CallFailed(const char* function, const std::string& reason)
        : std::runtime_error(std::string(function) + ": " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

class Codec {
public:
    Codec(const Arm64& api, std::string key, std::string space, int version, int dim);

    // Each throws CallFailed when the call fails.
    void encode_vector(const double* input, double* output) const;
    void decode_vector(const double* input, double* output) const;
    std::string encode(const std::string& records) const;
    std::string decode(const double* query, const std::string& records) const;

private:
    void check(const char* function) const;
    std::string take(char* buffer) const;

    const Arm64& api_;
    std::string key_;
    std::string space_;
    int version_;
    int dim_;
};

// The record set of the given rows: record "id" is the row's index as a
// decimal string, "filter" a small object, "meta" an object holding the index,
// and "vector" the row, each number written so that it reads back to the same
// double.
std::string record_set_text(const Rows& rows, const std::vector<int>& indices);

// For the compact text of an array of records as the library writes it: the
// offset just past each record's closing brace.
std::vector<std::size_t> record_ends(const std::string& records);

// The "id" values of a record set made by record_set_text, after encoding and
// decoding, as row indices in the order of the set.
std::vector<int> ids_in_order(const std::string& records);

// The "vector" of one record's text.
std::vector<double> stored_vector(const std::string& record);

}  // namespace pel_bench
