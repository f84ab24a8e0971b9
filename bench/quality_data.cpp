/*
 * Draws the benchmark's synthetic data sets, keys and seeds from 64-bit Mersenne Twister streams.
 * derive_seed turns one seed into a separate stream for each purpose. make_data_set fills the
 * stored vectors and then the queries from one stream in a fixed order, so the same seed gives the
 * same rows. Clustered and low-rank queries share the centres or basis of their stored vectors,
 * while uniform queries are drawn on their own.
 */
#include "quality_data.h"

#include <cmath>
#include <random>

namespace pel_bench {
namespace {

constexpr int kClusters = 64;
constexpr double kClusterSpread = 0.5;
constexpr int kRank = 24;
constexpr double kLowRankNoise = 0.1;
constexpr char kHexDigits[] = "0123456789abcdef";

class Draws {
public:
    explicit Draws(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

    double uniform(double low, double high) { return low + (high - low) * unit(); }

    // Standard normal, by Box-Muller; 1 - unit() lies in (0, 1], so the
    // logarithm is finite.
    double gaussian() {
        // Only the cosine half of Box-Muller is used, so each sample costs two calls of unit.
        const double radius = std::sqrt(-2.0 * std::log(1.0 - unit()));
        return radius * std::cos(2.0 * M_PI * unit());
    }

    std::uint64_t bits() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

// Row i of `out` is centre c(i) plus spread times a standard normal vector.
void draw_clustered(Draws& draws, const Rows& centres, Rows& out) {
    for (int i = 0; i < out.count; ++i) {
        // The centre is picked by bits modulo the number of centres, independently for each row.
        const double* centre = centres.row(static_cast<int>(draws.bits() % static_cast<std::uint64_t>(centres.count)));
        double* x = out.row(i);
        for (int j = 0; j < out.dim; ++j) {
            x[j] = centre[j] + kClusterSpread * draws.gaussian();
        }
    }
}

// Row i of `out` is basis times a standard normal coefficient vector plus
// small noise; the basis entries have variance 1/rank, so each component of
// the signal has unit variance.
void draw_low_rank(Draws& draws, const Rows& basis, Rows& out) {
    std::vector<double> coefficients(static_cast<std::size_t>(basis.count));
    for (int i = 0; i < out.count; ++i) {
        for (double& c : coefficients) {
            c = draws.gaussian();
        }
        double* x = out.row(i);
        for (int j = 0; j < out.dim; ++j) {
            x[j] = kLowRankNoise * draws.gaussian();
        }
        // Adds the coefficient-weighted basis rows onto the noise already written into x.
        for (int r = 0; r < basis.count; ++r) {
            const double* b = basis.row(r);
            for (int j = 0; j < out.dim; ++j) {
                x[j] += coefficients[static_cast<std::size_t>(r)] * b[j];
            }
        }
    }
}

void draw_uniform(Draws& draws, Rows& out) {
    for (double& x : out.values) {
        x = draws.uniform(-1.0, 1.0);
    }
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::clustered: return "clustered";
        case Kind::low_rank: return "low-rank";
        case Kind::uniform: return "uniform";
    }
    // Reached only for a value outside the three named kinds.
    return "?";
}

const char* kind_description(Kind kind) {
    switch (kind) {
        case Kind::clustered:
            return "64 centres with standard normal components; each vector a centre drawn at random plus "
                   "normal noise of standard deviation 0.5 per component";
        case Kind::low_rank:
            return "rank 24 (a random basis times standard normal coefficients, unit variance per component) "
                   "plus normal noise of standard deviation 0.1 per component";
        case Kind::uniform: return "components uniform in [-1, 1)";
    }
    return "?";
}

DataSet make_data_set(Kind kind, int dim, int vectors, int queries, std::uint64_t seed) {
    Draws draws(seed);
    // Vectors are drawn before queries from the same engine, so changing the vector count also
    // changes the queries.
    DataSet set{Rows(vectors, dim), Rows(queries, dim)};
    switch (kind) {
        case Kind::clustered: {
            // Centres are drawn first from the stream. Vectors and queries both pick from these
            // centres, which puts queries near stored clusters.
            Rows centres(kClusters, dim);
            for (double& x : centres.values) {
                x = draws.gaussian();
            }
            draw_clustered(draws, centres, set.vectors);
            draw_clustered(draws, centres, set.queries);
            break;
        }
        case Kind::low_rank: {
            Rows basis(kRank, dim);
            // With rank 24, each basis entry has standard deviation 1/sqrt(24), about 0.204.
            const double scale = 1.0 / std::sqrt(static_cast<double>(kRank));
            for (double& x : basis.values) {
                x = scale * draws.gaussian();
            }
            draw_low_rank(draws, basis, set.vectors);
            draw_low_rank(draws, basis, set.queries);
            break;
        }
        case Kind::uniform:
            draw_uniform(draws, set.vectors);
            draw_uniform(draws, set.queries);
            break;
    }
    return set;
}

// Builds 32 lowercase hexadecimal characters, each taken from bits modulo 16.
std::string make_key(std::uint64_t seed) {
    Draws draws(seed);
    std::string key(32, '0');
    for (char& c : key) {
        c = kHexDigits[draws.bits() % 16];
    }
    return key;
}

// Changes the characters from first up to last-1, clamped to the key length. Each shift is 1 to
// 15, so every changed digit differs from the original: digit 9 with shift 9 becomes (9 + 9) % 16
// = 2. Characters in the range must be hexadecimal digits, or stoi throws.
std::string change_key_characters(const std::string& key, std::size_t first, std::size_t last, std::uint64_t seed) {
    Draws draws(seed);
    std::string changed = key;
    for (std::size_t i = first; i < last && i < changed.size(); ++i) {
        const int digit = std::stoi(std::string(1, changed[i]), nullptr, 16);
        const int shift = 1 + static_cast<int>(draws.bits() % 15);
        changed[i] = kHexDigits[(digit + shift) % 16];
    }
    return changed;
}

std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t stream) {
    // splitmix64's finaliser over both, so that nearby streams get unrelated seeds.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace pel_bench
