/*
 * Builds the keys and the list of mismatches, then decodes the same vectors under each mismatch's
 * changed parameters and tallies the failed calls and the relative errors of what comes back.
 * make_keys derives four keys from one seed through separate streams. make_mismatches pairs each
 * description with a function that fills the decode parameters from the encode ones and says
 * whether the case applies. tally_mismatches runs either the per-vector decode against the given
 * encodings or a fresh record-set encode and decode, adding into each Mismatch's own tally, so one
 * list accumulates over repeated calls.
 */
#include "quality_mismatch.h"

#include <cmath>
#include <numeric>

#include "quality_codec.h"

namespace pel_bench {
namespace {

// Exactly one of the two scale-field mismatches applies to any configuration, split on this test.
bool scaling_on(const Parameters& p) { return p.version == 1 && p.space == "COSINE"; }

// Any space other than COSINE maps to COSINE, so L2 and COSINE swap.
std::string other_metric(const std::string& space) { return space == "COSINE" ? "L2" : "COSINE"; }

// Norm of the difference over norm of want: want (3, 4) and got (3, 1) give sqrt(9 / 25) = 0.6. A
// zero want (0/0 or x/0) or a NaN becomes infinity, so std::min and std::max still order it.
double relative_error(const double* want, const double* got, int dim) {
    double error = 0.0, norm = 0.0;
    for (int j = 0; j < dim; ++j) {
        error += (want[j] - got[j]) * (want[j] - got[j]);
        norm += want[j] * want[j];
    }
    const double relative = std::sqrt(error / norm);
    return std::isfinite(relative) ? relative : std::numeric_limits<double>::infinity();
}

// least_error starts at infinity and largest_error at 0, so the first vector sets both.
void add_error(MismatchTally& tally, double error) {
    ++tally.vectors;
    tally.least_error = std::min(tally.least_error, error);
    tally.largest_error = std::max(tally.largest_error, error);
}

// failed counts every failure, while the set keeps each distinct reason once.
void add_failure(MismatchTally& tally, const CallFailed& failure) {
    ++tally.failed;
    tally.failures.insert(failure.reason());
}

// One codec serves every row; each row adds one call and then either one compared vector or one
// failure, and a failing row does not stop the loop.
void decode_vectors(const Arm64& api, const Parameters& with, const Rows& vectors, const Rows& encoded,
                    MismatchTally& tally) {
    const Codec codec(api, with.key, with.space, with.version, vectors.dim);
    std::vector<double> decoded(static_cast<std::size_t>(vectors.dim));
    for (int i = 0; i < vectors.count; ++i) {
        ++tally.calls;
        try {
            codec.decode_vector(encoded.row(i), decoded.data());
            add_error(tally, relative_error(vectors.row(i), decoded.data(), vectors.dim));
        } catch (const CallFailed& failure) {
            add_failure(tally, failure);
        }
    }
}

// The vectors as one record set, encoded under `used` and decoded under `with`.
void decode_record_set(const Arm64& api, const Parameters& used, const Parameters& with, const Rows& vectors,
                       MismatchTally& tally) {
    // Every row index, so the record set holds all the vectors.
    std::vector<int> all(static_cast<std::size_t>(vectors.count));
    std::iota(all.begin(), all.end(), 0);
    // The encode runs under `used` outside the try, so a failure there is not tallied and
    // propagates to the caller.
    const std::string encoded =
        Codec(api, used.key, used.space, used.version, vectors.dim).encode(record_set_text(vectors, all));
    // The whole set counts as one call; on success each record read back adds a compared vector
    // instead.
    ++tally.calls;
    std::string decoded;
    try {
        decoded = Codec(api, with.key, with.space, with.version, vectors.dim).decode(vectors.row(0), encoded);
    } catch (const CallFailed& failure) {
        // A failed decode tallies one failure and no vectors for the whole set.
        add_failure(tally, failure);
        return;
    }
    std::size_t start = 1;  // past the array's "["
    // Each record runs from just past the previous separator to the next end position that
    // record_ends gives.
    for (std::size_t end : record_ends(decoded)) {
        const std::string record = decoded.substr(start, end - start);
        start = end + 1;  // past the ","
        const std::vector<int> id = ids_in_order(record);
        const std::vector<double> vector = stored_vector(record);
        // A record without exactly one id and dim values ends the whole run with an exception
        // rather than counting as a failure.
        if (id.size() != 1 || vector.size() != static_cast<std::size_t>(vectors.dim)) {
            throw std::runtime_error("decode wrote a record this program cannot read");
        }
        // The id picks the original row, so the records may come back in any order.
        add_error(tally, relative_error(vectors.row(id[0]), vector.data(), vectors.dim));
    }
}

}  // namespace

// Streams 1 to 4 of the one seed give the key, an unrelated key and the two altered copies.
// tail_changed replaces characters 16 to the end and scale_changed characters 4 to 7, since `last`
// is exclusive.
Keys make_keys(std::uint64_t seed) {
    Keys keys;
    keys.key = make_key(derive_seed(seed, 1));
    keys.other = make_key(derive_seed(seed, 2));
    keys.tail_changed = change_key_characters(keys.key, 16, keys.key.size(), derive_seed(seed, 3));
    keys.scale_changed = change_key_characters(keys.key, 4, 8, derive_seed(seed, 4));
    return keys;
}

// Each entry starts with an empty tally. Per-vector cases come first, then four record-set cases
// that reuse the same change functions; the pairs split on scaling_on and on version cover each
// configuration once.
std::vector<Mismatch> make_mismatches() {
    using Change = Mismatch::Change;
    // Capture-free lambdas convert to the plain function pointer type Change.
    const Change same = [](const Parameters& used, const Keys&, Parameters& with) {
        with = used;
        return true;
    };
    const Change tail = [](const Parameters& used, const Keys& keys, Parameters& with) {
        with = used;
        with.key = keys.tail_changed;
        return true;
    };
    const Change other_key = [](const Parameters& used, const Keys& keys, Parameters& with) {
        with = used;
        with.key = keys.other;
        return true;
    };
    const Change other_version = [](const Parameters& used, const Keys&, Parameters& with) {
        with = used;
        // Swaps versions 1 and 2.
        with.version = 3 - used.version;
        return true;
    };
    return {
        {"the same key, version and metric", false, same, {}},
        {"a key equal in characters 0 to 15 only", false, tail, {}},
        {"a key other in characters 4 to 7 only, version 1 with COSINE", false,
         [](const Parameters& used, const Keys& keys, Parameters& with) {
             with = used;
             with.key = keys.scale_changed;
             // Applies only where the next entry does not.
             return scaling_on(used);
         },
         {}},
        {"a key other in characters 4 to 7 only, version 2 or L2", false,
         [](const Parameters& used, const Keys& keys, Parameters& with) {
             with = used;
             with.key = keys.scale_changed;
             return !scaling_on(used);
         },
         {}},
        {"an unrelated key", false, other_key, {}},
        {"the other version", false, other_version, {}},
        {"the other metric, version 1", false,
         [](const Parameters& used, const Keys&, Parameters& with) {
             with = used;
             with.space = other_metric(used.space);
             // Split by version so each version's metric mismatch is tallied separately.
             return used.version == 1;
         },
         {}},
        {"the other metric, version 2", false,
         [](const Parameters& used, const Keys&, Parameters& with) {
             with = used;
             with.space = other_metric(used.space);
             return used.version == 2;
         },
         {}},
        {"the same key, version and metric", true, same, {}},
        {"a key equal in characters 0 to 15 only", true, tail, {}},
        {"an unrelated key", true, other_key, {}},
        {"the other version", true, other_version, {}},
    };
}

// Record-set cases re-encode `vectors` under `used` and ignore `encoded`. Calling once per
// configuration sums each case over the configurations it applies to.
void tally_mismatches(const Arm64& api, const Parameters& used, const Keys& keys, const Rows& vectors,
                      const Rows& encoded, std::vector<Mismatch>& mismatches) {
    for (Mismatch& mismatch : mismatches) {
        // Every change function first copies `used` into this, so the defaults are never read.
        Parameters with;
        if (!mismatch.change(used, keys, with)) {
            continue;
        }
        if (mismatch.record_set) {
            decode_record_set(api, used, with, vectors, mismatch.tally);
        } else {
            decode_vectors(api, with, vectors, encoded, mismatch.tally);
        }
    }
}

}  // namespace pel_bench
