/*
 * Computes exact scores of every query against every vector, ranks them into nearest-neighbour
 * lists and derives recall, correlation and mean cosine. score_all fills a query-major table in
 * blocks of queries spread by parallel_for. nearest sorts each query's row of that table.
 * recall_at_10 compares two sets of such lists, and correlation compares two tables of equal size.
 */
#include "quality_search.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace pel_bench {
namespace {

// Queries scored together against each stored vector, so that the vector is
// read from memory once per block rather than once per query.
constexpr int kQueryBlock = 8;

// Four partial sums: one running sum would make the loop wait on the latency
// of each addition.
template <class Term>
double sum_of_terms(const double* a, const double* b, int n, Term term) {
    // Four accumulators take strides of four, then the remainder goes into s0: n = 6 sums indices
    // 0 to 3 in the loop and adds 4 and 5 to s0. The grouping differs from a left-to-right sum, so
    // the last bits can differ from one.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += term(a[j], b[j]);
        s1 += term(a[j + 1], b[j + 1]);
        s2 += term(a[j + 2], b[j + 2]);
        s3 += term(a[j + 3], b[j + 3]);
    }
    for (; j < n; ++j) {
        s0 += term(a[j], b[j]);
    }
    // The fixed pairing gives the same bits for the same inputs on every run and thread.
    return (s0 + s1) + (s2 + s3);
}

double dot(const double* a, const double* b, int n) {
    return sum_of_terms(a, b, n, [](double x, double y) { return x * y; });
}

double squared_distance(const double* a, const double* b, int n) {
    return sum_of_terms(a, b, n, [](double x, double y) {
        const double d = x - y;
        return d * d;
    });
}

// Euclidean length of each row, used as the cosine denominators.
std::vector<double> norms(const Rows& rows) {
    std::vector<double> out(static_cast<std::size_t>(rows.count));
    for (int i = 0; i < rows.count; ++i) {
        out[static_cast<std::size_t>(i)] = std::sqrt(dot(rows.row(i), rows.row(i), rows.dim));
    }
    return out;
}

}  // namespace

Scores score_all(const Rows& vectors, const Rows& queries, Metric metric, int threads) {
    if (vectors.dim != queries.dim) {
        throw std::invalid_argument("score_all: vectors and queries differ in dimension");
    }
    Scores scores;
    scores.metric = metric;
    scores.queries = queries.count;
    scores.vectors = vectors.count;
    scores.values.resize(static_cast<std::size_t>(queries.count) * static_cast<std::size_t>(vectors.count));
    // Computed before the parallel loop, so the threads only read them.
    const std::vector<double> vector_norms = norms(vectors);
    const std::vector<double> query_norms = norms(queries);
    const int dim = vectors.dim;
    // Ceiling division: 20 queries give 3 blocks, covering 0 to 7, 8 to 15 and 16 to 19.
    const int blocks = (queries.count + kQueryBlock - 1) / kQueryBlock;
    // Each block writes only its own queries' rows of values, so no two threads write the same
    // element and no lock is needed.
    parallel_for(blocks, threads, [&](int block) {
        const int first = block * kQueryBlock;
        const int last = std::min(queries.count, first + kQueryBlock);
        for (int i = 0; i < vectors.count; ++i) {
            const double* x = vectors.row(i);
            for (int q = first; q < last; ++q) {
                double& out = scores.values[static_cast<std::size_t>(q) * static_cast<std::size_t>(vectors.count) +
                                            static_cast<std::size_t>(i)];
                if (metric == Metric::cosine) {
                    // An all-zero query or vector has norm 0 and dot 0, so its score is NaN.
                    out = dot(queries.row(q), x, dim) /
                          (query_norms[static_cast<std::size_t>(q)] * vector_norms[static_cast<std::size_t>(i)]);
                } else {
                    // L2 stores the distance itself, so a lower score is nearer.
                    out = std::sqrt(squared_distance(queries.row(q), x, dim));
                }
            }
        }
    });
    return scores;
}

std::vector<std::vector<int>> nearest(const Scores& scores, int k, int threads) {
    // Clamped so partial_sort stays within the vectors.
    k = std::min(k, scores.vectors);
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(scores.queries));
    parallel_for(scores.queries, threads, [&](int q) {
        const double* s = scores.of_query(q);
        std::vector<int> order(static_cast<std::size_t>(scores.vectors));
        std::iota(order.begin(), order.end(), 0);
        const bool higher_nearer = scores.metric == Metric::cosine;
        // Ties go to the lower index, which makes the order strict and the lists repeatable:
        // cosine scores (0.9, 0.9, 0.5) with k = 2 give [0, 1].
        std::partial_sort(order.begin(), order.begin() + k, order.end(), [&](int a, int b) {
            if (s[a] != s[b]) {
                return higher_nearer ? s[a] > s[b] : s[a] < s[b];
            }
            return a < b;
        });
        order.resize(static_cast<std::size_t>(k));
        lists[static_cast<std::size_t>(q)] = std::move(order);
    });
    return lists;
}

// Per query, n is 10 or the shorter truth length, and the share is the intersection of sorted
// copies over n: truth [1, 2, 3] and found [3, 4, 1] give 2/3. The result is the mean over the
// queries.
double recall_at_10(const std::vector<std::vector<int>>& truth, const std::vector<std::vector<int>>& found) {
    if (truth.size() != found.size() || truth.empty()) {
        throw std::invalid_argument("recall_at_10: lists for different queries");
    }
    double sum = 0.0;
    for (std::size_t q = 0; q < truth.size(); ++q) {
        const std::size_t n = std::min<std::size_t>(10, truth[q].size());
        std::vector<int> want(truth[q].begin(), truth[q].begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<int> got(found[q].begin(),
                             found[q].begin() + static_cast<std::ptrdiff_t>(std::min(n, found[q].size())));
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        std::vector<int> common;
        std::set_intersection(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(common));
        sum += static_cast<double>(common.size()) / static_cast<double>(n);
    }
    return sum / static_cast<double>(truth.size());
}

// Pearson over all elements as one sample, centred on the means in a second pass. Only the total
// sizes are checked, not the metrics or the shapes, and a constant table gives 0/0, which is NaN.
double correlation(const Scores& a, const Scores& b) {
    if (a.values.size() != b.values.size() || a.values.empty()) {
        throw std::invalid_argument("correlation: score tables of different shapes");
    }
    const double n = static_cast<double>(a.values.size());
    const double mean_a = std::accumulate(a.values.begin(), a.values.end(), 0.0) / n;
    const double mean_b = std::accumulate(b.values.begin(), b.values.end(), 0.0) / n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const double da = a.values[i] - mean_a;
        const double db = b.values[i] - mean_b;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    return ab / std::sqrt(aa * bb);
}

double mean_cosine(const Rows& a, const Rows& b) {
    if (a.count != b.count || a.dim != b.dim || a.count == 0) {
        throw std::invalid_argument("mean_cosine: rows of different shapes");
    }
    double sum = 0.0;
    for (int i = 0; i < a.count; ++i) {
        const double* x = a.row(i);
        const double* y = b.row(i);
        // Row i is compared with row i only; an all-zero row makes its term NaN.
        sum += dot(x, y, a.dim) / std::sqrt(dot(x, x, a.dim) * dot(y, y, a.dim));
    }
    return sum / a.count;
}

}  // namespace pel_bench
