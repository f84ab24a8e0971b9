// Decoding with parameters other than those of the encoding: which calls
// fail, and how far the vectors that come back are from the encoded ones.
#pragma once

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "library.h"
#include "quality_data.h"

namespace pel_bench {

// The keys of one run: the codec's and those that differ from it in a known way.
struct Keys {
    std::string key;
    std::string other;         // unrelated
    std::string tail_changed;  // equal to key in characters 0 to 15 only
    std::string scale_changed;  // equal to key but in characters 4 to 7, the scale field
};

Keys make_keys(std::uint64_t seed);

struct Parameters {
    std::string key;
    std::string space;
    int version = 1;
};

struct MismatchTally {
    int calls = 0;
    int failed = 0;
    std::set<std::string> failures;  // the distinct reasons
    int vectors = 0;                 // compared, from calls that succeeded
    double least_error = std::numeric_limits<double>::infinity();
    double largest_error = 0.0;  // relative: |decoded - original| / |original|
};

// One way to decode otherwise, tallied over every configuration it applies to.
struct Mismatch {
    // Sets the parameters to decode with from those used to encode; false
    // where the mismatch does not apply.
    using Change = bool (*)(const Parameters& used, const Keys& keys, Parameters& with);

    const char* description;
    bool record_set;  // the record-set decode, else decode_vector
    Change change;
    MismatchTally tally;
};

std::vector<Mismatch> make_mismatches();

// Decodes `vectors`, encoded under `used` (their encodings in `encoded`),
// under each mismatch's parameters, and adds to its tally.
void tally_mismatches(const Arm64& api, const Parameters& used, const Keys& keys, const Rows& vectors,
                      const Rows& encoded, std::vector<Mismatch>& mismatches);

}  // namespace pel_bench
