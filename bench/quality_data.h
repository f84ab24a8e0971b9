// Synthetic vectors for the search-quality measurements, reproducible from a
// seed on every compiler and standard library: the draws come from the raw
// output of std::mt19937_64, whose sequence the standard fixes, and never
// from the library-specific distributions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pel_bench {

// Rows of equal length, stored one after another.
struct Rows {
    int count = 0;
    int dim = 0;
    std::vector<double> values;

    Rows() = default;
    Rows(int rows, int columns)
        : count(rows), dim(columns), values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}
    double* row(int i) { return values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(dim); }
    const double* row(int i) const {
        return values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(dim);
    }
    // A copy of the first `rows` rows, or of all when there are fewer.
    Rows head(int rows) const {
        Rows out(rows < count ? rows : count, dim);
        out.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(out.values.size()));
        return out;
    }
};

enum class Kind { clustered, low_rank, uniform };

inline constexpr Kind kKinds[] = {Kind::clustered, Kind::low_rank, Kind::uniform};

const char* kind_name(Kind kind);
// One line on how the kind's vectors are drawn.
const char* kind_description(Kind kind);

// A stored collection and queries drawn from the same distribution (the same
// clusters, the same subspace), independently of each other.
struct DataSet {
    Rows vectors;
    Rows queries;
};

DataSet make_data_set(Kind kind, int dim, int vectors, int queries, std::uint64_t seed);

// A codec key of 32 hexadecimal digits drawn from the seed.
std::string make_key(std::uint64_t seed);

// The key with each of its characters first to last - 1 replaced by another
// hexadecimal digit.
std::string change_key_characters(const std::string& key, std::size_t first, std::size_t last, std::uint64_t seed);

// An independent seed for each (seed, stream) pair.
std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t stream);

}  // namespace pel_bench
