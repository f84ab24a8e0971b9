// Exact (brute-force) nearest-neighbour search and the figures computed from
// it, spread over threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "quality_data.h"

namespace pel_bench {

// The codec's two metrics as the search scores them: cosine, higher is nearer;
// Euclidean distance, lower is nearer.
enum class Metric { cosine, l2 };

// Runs body(0) ... body(count - 1) on up to `threads` threads. The first
// exception stops the handing out of further indices and is rethrown here.
template <class Body>
void parallel_for(int count, int threads, Body&& body) {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            try {
                body(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                next = count;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min(threads, count); ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Scores of every query against every vector: element q * vectors.count + i
// is the score of query q against vector i.
struct Scores {
    Metric metric = Metric::cosine;
    int queries = 0;
    int vectors = 0;
    std::vector<double> values;

    const double* of_query(int q) const {
        return values.data() + static_cast<std::size_t>(q) * static_cast<std::size_t>(vectors);
    }
};

Scores score_all(const Rows& vectors, const Rows& queries, Metric metric, int threads);

// The indices of the k nearest vectors of each query, nearest first; equal
// scores are ordered by index.
std::vector<std::vector<int>> nearest(const Scores& scores, int k, int threads);

// Mean over the queries of the share of the true top 10 found among the
// first 10 of `found` (each list holds at least 10 indices, or all vectors).
double recall_at_10(const std::vector<std::vector<int>>& truth, const std::vector<std::vector<int>>& found);

// Pearson correlation of two score tables over all their pairs.
double correlation(const Scores& a, const Scores& b);

// Mean cosine of row i of a and row i of b.
double mean_cosine(const Rows& a, const Rows& b);

}  // namespace pel_bench
