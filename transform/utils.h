// Static helpers of the codec. The class is declared here, below every module
// that defines a member, and each group is defined beside its users:
// - the tridiagonal members in transform/tridiagonal.cpp;
// - the similarity in records/similarity.cpp;
// - compression and the text codecs in tests/reference/utils_codecs.cpp, over
//   the sealing module's own functions (sealing/codecs.h), which the codec
//   calls directly: only the tests use them under these names.
#pragma once

#include <string>
#include <vector>

#include "transform/eigen.h"

namespace Pelmora {

class Utils {
public:
    // Solves one tridiagonal system by the Thomas algorithm (no pivoting):
    // lower[i-1], diag[i], upper[i] are the coefficients of row i at columns
    // i-1, i, i+1. The order n is rhs.size(); solution must already hold n
    // entries and keeps the ones after them. Throws std::invalid_argument when a
    // list is too short for n.
    static void transformAlgorithm(const std::vector<double>& lower, const std::vector<double>& diag,
                                   const std::vector<double>& upper, const std::vector<double>& rhs,
                                   std::vector<double>& solution);

    // Inverse of the tridiagonal matrix formed by the three central diagonals of
    // `matrix` (order at least 2, else std::invalid_argument), column by column.
    // Entries that come out exactly zero are not stored.
    static SparseMatrix invertMatrix(const SparseMatrix& matrix);

    // The codecs of the sealed metadata text, under the names the rest of the
    // codec knows them by. hex_decode gives a plain copy: the cipher takes its
    // key bytes from sealing::hex_decode into storage that is wiped.
    static std::vector<unsigned char> pel_compress(const std::string& text);
    static std::string pel_decompress(const std::vector<unsigned char>& bytes);
    static std::vector<unsigned char> hex_decode(const std::string& text);
    static std::string base64_encode(const std::vector<unsigned char>& bytes);
    static std::vector<unsigned char> base64_decode(const std::string& text);

    // Score of a against b under "COSINE", "L2" or "INNER_PRODUCT".
    static double calculate_similarity(const Vector& a, const Vector& b, const std::string& metric);
};

}  // namespace Pelmora
