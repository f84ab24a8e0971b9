/*
 * Implements Pelmo's operations by handing the stored key, dimension and profile to the Pelmora
 * stage functions on every call. Encoding parses key field 0, checks the dimension and length,
 * blends in noise when the profile enables it, and multiplies by the transform rows in dense
 * order. Decoding undoes the transform through its factors, then removes the same noise.
 */
#include "earlier/pelmo.h"

#include <stdexcept>
#include <string>

#include "earlier/products.h"

namespace {

// For example: "Decoding needs a dimension of at least 1, got 0."
void require_dimension(bool holds, const char* rule, int dim) {
    if (!holds) {
        throw std::invalid_argument(std::string(rule) + ", got " + std::to_string(dim) + ".");
    }
}

}  // namespace

// The profile is always kProfile1, and the key is kept unparsed, so a bad key fails only when an
// operation reads it.
Pelmo::Pelmo(const std::string& key, int dim) : profile_(Pelmora::kProfile1), key_(key), dim_(dim) {}

Pelmora::SparseMatrix Pelmo::get_matrix() const {
    return Pelmora::build_matrix(key_, dim_, profile_, Pelmora::ShearPattern::every_row);
}

double Pelmo::solve(const Pelmora::Vector& u, const Pelmora::Vector& n) const {
    return Pelmora::solve_noise_root(u, n);
}

Pelmora::Vector Pelmo::encode(Pelmora::Vector v) const {
    // Field 0 is read before anything else, so a bad noise field fails even
    // before the dimension is looked at.
    const int field0 = Pelmora::parse_key_field(key_, 0);
    require_dimension(dim_ >= 0, "The dimension must not be negative", dim_);
    Pelmora::require_length(v, dim_);
    // The noise length is v's size, which require_length has just checked against dim.
    if (profile_.noise_enabled) {
        Pelmora::blend(v, Pelmora::noise_vector(field0, profile_, static_cast<int>(v.size())));
    }
    const Pelmora::TransformFactors factors =
        Pelmora::transform_factors(key_, dim_, profile_, Pelmora::ShearPattern::every_row);
    return Pelmora::dense_order_product(Pelmora::transform_rows(factors), v);
}

Pelmora::Vector Pelmo::decode(Pelmora::Vector v) const {
    // The factors come before the dimension check, so their errors are raised first in decode.
    const Pelmora::TransformFactors factors =
        Pelmora::transform_factors(key_, dim_, profile_, Pelmora::ShearPattern::every_row);
    require_dimension(dim_ >= 1, "Decoding needs a dimension of at least 1", dim_);
    Pelmora::require_length(v, dim_);
    Pelmora::apply_inverse(factors, v);
    // Field 0 only after the products, whether or not the noise is on.
    const int field0 = Pelmora::parse_key_field(key_, 0);
    if (profile_.noise_enabled) {
        Pelmora::remove_noise(v, Pelmora::noise_vector(field0, profile_, static_cast<int>(v.size())));
    }
    return v;
}
