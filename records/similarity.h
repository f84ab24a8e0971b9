// The codec's metric: its three names, the score of a decoded vector against
// the query, and the order in which opened records are handed back by that
// score. Both routes of a record-set call rank with ranking().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "transform/eigen.h"

namespace Pelmora {

// Throws std::runtime_error "Invalid similarity metric." with the name given
// and the three names, unless `metric` is "COSINE", "L2" or "INNER_PRODUCT".
void require_metric(const std::string& metric);

// The score of a against b under `metric`. Vectors of different lengths fail
// before the name is looked at. Utils::calculate_similarity is this function
// under the name the rest of the codec knows it by.
double similarity(const Vector& a, const Vector& b, const std::string& metric);

// The order of records with these similarities: their indices, highest
// similarity first under "COSINE" and "INNER_PRODUCT", lowest first under any
// other name, every NaN after every number. Records of equal similarity keep
// their order.
std::vector<std::size_t> ranking(const std::vector<double>& similarities, const std::string& metric);

}  // namespace Pelmora
