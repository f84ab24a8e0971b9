/*
 * Scores two vectors under one of three metric names and orders records by those scores.
 * similarity() checks the lengths, then dispatches on the name. ranking() sorts indices with
 * ranks_before, so NaN scores, such as cosine against a zero vector, fall last.
 */
#include "records/similarity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "key/key.h"
#include "transform/utils.h"

namespace Pelmora {
namespace {

[[noreturn]] void fail_invalid_metric(const std::string& metric) {
    throw std::runtime_error("Invalid similarity metric. The metric name given is " + quoted(metric) +
                             "; the names are \"COSINE\", \"L2\" and \"INNER_PRODUCT\".");
}

// Numbers in the metric's direction, then every NaN. The plain comparison of
// similarities is no strict weak order once NaN and numbers mix, which a sort
// needs; here all NaNs form one class behind every number. -0.0 and +0.0 tie.
bool ranks_before(double a, double b, bool descending) {
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return descending ? a > b : a < b;
}

}  // namespace

void require_metric(const std::string& metric) {
    if (metric != "COSINE" && metric != "L2" && metric != "INNER_PRODUCT") {
        fail_invalid_metric(metric);
    }
}

double similarity(const Vector& a, const Vector& b, const std::string& metric) {
    if (a.size() != b.size()) {
        throw std::runtime_error("Vector dimensions must match for similarity calculation.");
    }
    if (metric == "COSINE") {
        const double d = a.dot(b);
        const double na = a.norm();
        const double nb = b.norm();
        // A zero vector has no direction, so cosine yields NaN instead of dividing by zero; for
        // example, a = (0, 0) gives na = 0.
        if (na == 0.0 || nb == 0.0) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return d / (na * nb);
    }
    if (metric == "L2") {
        return (a - b).norm();
    }
    if (metric == "INNER_PRODUCT") {
        return a.dot(b);
    }
    // Reached only for an unknown name; fail_invalid_metric throws, so no return is needed after
    // it.
    fail_invalid_metric(metric);
}

double Utils::calculate_similarity(const Vector& a, const Vector& b, const std::string& metric) {
    return similarity(a, b, metric);
}

std::vector<std::size_t> ranking(const std::vector<double>& similarities, const std::string& metric) {
    // L2 scores are distances, so nearer records rank first; ranking itself never checks that the
    // name is valid.
    const bool descending = metric == "COSINE" || metric == "INNER_PRODUCT";
    std::vector<std::size_t> order(similarities.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps equal scores, and all NaNs, in index order: scores {0.5, NaN, 0.9, NaN}
    // under COSINE give {2, 0, 1, 3}.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ranks_before(similarities[a], similarities[b], descending);
    });
    return order;
}

}  // namespace Pelmora
