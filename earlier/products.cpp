#include "earlier/products.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "transform/rounding.h"

// The order below is read off Eigen 3.4's general_matrix_vector_product for
// column-major matrices (Eigen/src/Core/products/GeneralMatrixVector.h); another
// release may sum otherwise, and the encodings hosts keep would change.
#if !(EIGEN_WORLD_VERSION == 3 && EIGEN_MAJOR_VERSION == 4)
#error "The earlier codec's encoding reproduces the summation order of Eigen 3.4's dense matrix * vector product; build with Eigen 3.4.x"
#endif

namespace Pelmora {

namespace {

// Whether the kernel's packet rows fuse: its pmadd on two-double packets is
// vfmaq_f64 on 64-bit Arm (which always has __ARM_FEATURE_FMA) and a multiply
// then an add with SSE2. Fixed by the target Eigen compiles for, like the
// kernel itself, never by the CPU that runs it.
#if defined(EIGEN_VECTORIZE_NEON) && defined(__ARM_FEATURE_FMA)
constexpr bool kPacketRowsFused = true;
#elif defined(EIGEN_VECTORIZE_SSE2) && !defined(EIGEN_VECTORIZE_FMA)
constexpr bool kPacketRowsFused = false;
#else
#error "The order of Eigen's dense matrix * vector product is known here for SSE2 on x86-64 and NEON on 64-bit Arm only"
#endif

// Columns per panel: Eigen's block_cols for a matrix of this many columns and
// this column stride (its row count), in bytes below 32000 or not.
Eigen::Index panel_width(Eigen::Index rows, Eigen::Index cols) {
    if (cols < 128) return cols;
    return rows * static_cast<Eigen::Index>(sizeof(double)) < 32000 ? 16 : 4;
}

// The kernel's rows go in blocks of 16, then at most one block each of 8, 6, 4
// and 2, each in packets of two, and an odd last row alone. Every packet of a
// block is a stretch of code of its own, and so is the odd row: sites 0-7 are
// the packets of the blocks of 16, 8-11 those of the block of 8, 12-14 of 6,
// 15-16 of 4, 17 of 2, and 18 the odd row.
constexpr int kSites = 19;
constexpr int kOddRowSite = kSites - 1;

int kernel_site(Eigen::Index rows, Eigen::Index i) {
    Eigen::Index start = rows / 16 * 16;
    if (i < start) return static_cast<int>(i % 16 / 2);
    int first = 8;
    for (const Eigen::Index block : {8, 6, 4, 2}) {
        if (rows - start >= block) {
            if (i < start + block) return first + static_cast<int>((i - start) / 2);
            start += block;
        }
        first += static_cast<int>(block / 2);
    }
    return kOddRowSite;
}

// One site's arithmetic. IEEE 754 leaves open which NaN a sum of two NaNs
// gives; the hardware's rule (SSE2: the first operand's; 64-bit Arm: the first
// operand's for FADD, the addend's for FMLA, unless the other is signalling)
// meets the operand order that the compiler chose for that site. Any other
// NaN comes from the hardware itself: one NaN operand passes on quieted, and
// 0 * inf and inf - inf give its default NaN (FMLA gives it too when the
// addend is a quiet NaN).
struct Site {
    bool fused;              // the kernel's packets fuse each step here (FMLA)
    bool accumulator_first;  // an unfused step keeps the row sum's NaN over the product's
    bool result_first;       // adding a panel's sum keeps the result's NaN over the sum's

    // The step of column x: the kernel's pmadd(entry, x, sum).
    double accumulate(double sum, double entry, double x) const {
        if (fused) return std::fma(entry, x, sum);
        const double product = entry * x;
        if (std::isnan(sum) && std::isnan(product)) return accumulator_first ? sum : product;
        return sum + product;
    }

    // A panel's sum added to the row's result, the kernel's pmadd(sum, 1.0,
    // result); the product by 1.0 changes no bit of a sum, NaN or not.
    double combine(double result, double panel_sum) const {
        if (std::isnan(result) && std::isnan(panel_sum)) return result_first ? result : panel_sum;
        return result + panel_sum;
    }

    // Whether the step of an implicit zero in column x leaves a NaN sum as it
    // is; x is not finite.
    bool zero_keeps_nan(double x) const {
        if (!fused) return accumulator_first;
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return std::isnan(x) && (b & kQuietBit) != 0;
    }

    int kind() const { return fused ? 0 : accumulator_first ? 1 : 2; }
    static constexpr int kKinds = 3;

    static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 51;
};

struct KernelNanChoices {
    std::array<bool, kSites> accumulator_first;
    std::array<bool, kSites> result_first;

    Site site(Eigen::Index rows, Eigen::Index i) const {
        const int s = kernel_site(rows, i);
        return {kPacketRowsFused && s != kOddRowSite, accumulator_first[static_cast<std::size_t>(s)],
                result_first[static_cast<std::size_t>(s)]};
    }
};

// A quiet NaN that names column j, and the column a result names.
double tagged_nan(Eigen::Index j) {
    const std::uint64_t b = 0x7ff8000000000000u | static_cast<std::uint64_t>(j + 1);
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

Eigen::Index tag_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return std::isnan(x) ? static_cast<Eigen::Index>(b & (Site::kQuietBit - 1)) - 1 : -1;
}

// The choices of the kernel this library links, read off it: the operand
// orders are the compiler's, and they differ between sites, compilers and
// builds (an instrumented build keeps its sums elsewhere). Products of ones
// and a vector of NaNs that each name their column, with 8 panels of 16: a row
// names the first column of a panel if its steps keep the sum's NaN, the last
// if they keep the product's, and that of the first panel if adding a panel's
// sum keeps the result's NaN, the last if it keeps the sum's.
KernelNanChoices read_kernel_nan_choices() {
    using Dense = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;
    constexpr Eigen::Index kColumns = 128;
    constexpr Eigen::Index kWidth = 16;
    Vector v(kColumns);
    for (Eigen::Index j = 0; j < kColumns; ++j) v[j] = tagged_nan(j);
    KernelNanChoices choices{};
    // 31 rows take blocks of 16, 8 and 6 and an odd row; 29 of 16, 8 and 4;
    // 27 of 16, 8 and 2.
    for (const Eigen::Index rows : {31, 29, 27}) {
        const Dense ones = Dense::Ones(rows, kColumns);
        const Vector r = ones * v;
        for (Eigen::Index i = 0; i < rows; ++i) {
            const Eigen::Index column = tag_of(r[i]);
            const Eigen::Index offset = column % kWidth;
            if (column < 0 || (offset != 0 && offset != kWidth - 1) ||
                (column >= kWidth && column < kColumns - kWidth)) {
                throw std::logic_error("The dense matrix * vector kernel sums in an order this library does not know");
            }
            const auto s = static_cast<std::size_t>(kernel_site(rows, i));
            choices.accumulator_first[s] = offset == 0;
            choices.result_first[s] = column < kWidth;
        }
    }
    return choices;
}

const KernelNanChoices& kernel_nan_choices() {
    static const KernelNanChoices choices = read_kernel_nan_choices();
    return choices;
}

// Steps that each leave a number alone or make it NaN, applied a stretch at a
// time. A step that makes NaN gives its NaN to a number and, to a NaN, either
// keeps it or gives its own. So a stretch gives the NaN of its last step that
// does not keep, if it has one; else, to a number, that of its first step that
// makes NaN; else it leaves its argument alone.
class NanSteps {
public:
    NanSteps() = default;

    // step(k) gives the NaN that step k makes (a number if it makes none) and
    // whether it keeps a NaN.
    template <class Step>
    NanSteps(Eigen::Index count, Step step)
        : nan_(static_cast<std::size_t>(count)),
          next_(static_cast<std::size_t>(count) + 1),
          last_replacing_(static_cast<std::size_t>(count)) {
        Eigen::Index replacing = -1;
        for (Eigen::Index k = 0; k < count; ++k) {
            const auto [nan, keeps] = step(k);
            at(nan_, k) = nan;
            if (std::isnan(nan) && !keeps) replacing = k;
            at(last_replacing_, k) = replacing;
        }
        at(next_, count) = count;
        for (Eigen::Index k = count - 1; k >= 0; --k) at(next_, k) = std::isnan(at(nan_, k)) ? k : at(next_, k + 1);
    }

    // x after steps first to last.
    double apply(Eigen::Index first, Eigen::Index last, double x) const {
        if (first > last || nan_.empty()) return x;
        const Eigen::Index replacing = at(last_replacing_, last);
        if (replacing >= first) return at(nan_, replacing);
        const Eigen::Index made = at(next_, first);
        return made <= last && !std::isnan(x) ? at(nan_, made) : x;
    }

private:
    template <class T>
    static auto at(T& values, Eigen::Index k) -> decltype(values[0]) {
        return values[static_cast<std::size_t>(k)];
    }

    std::vector<double> nan_;
    std::vector<Eigen::Index> next_;            // first step from k on that makes NaN
    std::vector<Eigen::Index> last_replacing_;  // last step up to k that makes NaN and does not keep, or -1
};

// What the implicit zeros of the dense copy of a matrix do to the sums of one
// product with v: the step of column k's zero, and the sum of a panel a row
// holds no entry in, which is that of its zeros. A zero changes no sum unless
// v[k] is not finite. Built for a kind of site when a row first needs it.
class ZeroSteps {
public:
    ZeroSteps(const Vector& v, Eigen::Index width, bool finite) : v_(v), width_(width), finite_(finite) {}

    const NanSteps& columns(const Site& site) {
        if (finite_) return none_;
        std::optional<NanSteps>& steps = columns_[static_cast<std::size_t>(site.kind())];
        if (!steps) {
            steps.emplace(v_.size(), [&](Eigen::Index k) {
                const double x = v_[k];
                return std::isfinite(x) ? std::pair(0.0, true) : std::pair(site.accumulate(0.0, 0.0, x), site.zero_keeps_nan(x));
            });
        }
        return *steps;
    }

    const NanSteps& panels(const Site& site) {
        if (finite_) return none_;
        std::optional<NanSteps>& steps = panels_[static_cast<std::size_t>(site.kind() * 2 + site.result_first)];
        if (!steps) {
            const NanSteps& zeros = columns(site);
            const Eigen::Index n = v_.size();
            steps.emplace((n + width_ - 1) / width_, [&](Eigen::Index p) {
                const double sum = zeros.apply(p * width_, std::min((p + 1) * width_, n) - 1, 0.0);
                return std::pair(sum, site.result_first);
            });
        }
        return *steps;
    }

private:
    const Vector& v_;
    Eigen::Index width_;
    bool finite_;
    NanSteps none_;
    std::array<std::optional<NanSteps>, Site::kKinds> columns_;
    std::array<std::optional<NanSteps>, Site::kKinds * 2> panels_;
};

}  // namespace

RowMatrix transform_rows(const TransformFactors& f) {
    const int n = f.dim;
    const int pairs = n / 2;
    if (f.pattern != ShearPattern::every_row || static_cast<int>(f.shear.size()) != std::max(n - 1, 0) ||
        static_cast<int>(f.cos.size()) != pairs) {
        throw std::invalid_argument("transform_rows: the earlier codec's shear and rotation stages are needed");
    }
    const auto a = [&](int i) { return f.scale.empty() ? 1.0 : f.scale[static_cast<std::size_t>(i)]; };
    // D * S holds a_i on the diagonal and the rounded a_i * h_i beside it;
    // (D * S) * R meets each entry's contributions in column-then-row order of
    // R: the first is a rounded product, the second is added with mul_add.
    const auto g = [&](int i) { return a(i) * f.shear[static_cast<std::size_t>(i)]; };
    RowMatrix m(n, n);
    m.reserve(3 * n);
    for (int k = 0; k < pairs; ++k) {
        const int p = 2 * k;
        const int q = p + 1;
        const double c = f.cos[static_cast<std::size_t>(k)];
        const double s = f.sin[static_cast<std::size_t>(k)];
        const double g_p = g(p);
        m.startVec(p);
        m.insertBack(p, p) = rounding::mul_add(g_p, -s, a(p) * c);
        m.insertBack(p, q) = rounding::mul_add(g_p, c, a(p) * s);
        m.startVec(q);
        m.insertBack(q, p) = a(q) * -s;
        m.insertBack(q, q) = a(q) * c;
        // Row q reaches into the next pair through S(q, q+1), or into the
        // last coordinate of an odd dimension, which no rotation moves.
        if (q + 1 < n) {
            const double g_q = g(q);
            if (k + 1 < pairs) {
                m.insertBack(q, q + 1) = g_q * f.cos[static_cast<std::size_t>(k) + 1];
                m.insertBack(q, q + 2) = g_q * f.sin[static_cast<std::size_t>(k) + 1];
            } else {
                m.insertBack(q, q + 1) = g_q * 1.0;
            }
        }
    }
    if (n % 2 == 1) {
        m.startVec(n - 1);
        m.insertBack(n - 1, n - 1) = a(n - 1);
    }
    m.finalize();
    return m;
}

Vector dense_order_product(const RowMatrix& m, const Vector& v) {
    if (m.rows() != m.cols() || m.cols() != v.size()) {
        throw std::invalid_argument("dense_order_product: operand sizes do not match");
    }
    if (!std::all_of(m.valuePtr(), m.valuePtr() + m.nonZeros(), [](double x) { return std::isfinite(x); })) {
        throw std::invalid_argument("dense_order_product: the matrix holds an entry that is not finite");
    }
    // A 1 x 1 product goes to Eigen's dot product instead, +0.0 + 1.0 * (m(0, 0) * v(0)):
    // the kernel's odd last row gives the same.
    const Eigen::Index n = m.rows();
    const Eigen::Index width = panel_width(n, n);
    const Eigen::Index panels = n == 0 ? 0 : (n - 1) / width + 1;
    const bool finite = std::all_of(v.data(), v.data() + n, [](double x) { return std::isfinite(x); });
    // Two NaNs meet only where v holds one (or an infinity): otherwise every
    // NaN is the default one and either choice gives its bits.
    const KernelNanChoices choices = finite ? KernelNanChoices{} : kernel_nan_choices();
    ZeroSteps zero_steps(v, width, finite);
    Vector result(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Site site = choices.site(n, i);
        const NanSteps& columns = zero_steps.columns(site);
        const NanSteps& panel_steps = zero_steps.panels(site);
        double sum = 0.0;
        Eigen::Index next_panel = 0;
        RowMatrix::InnerIterator it(m, i);
        while (it) {
            const Eigen::Index panel = it.index() / width;
            const Eigen::Index end = std::min((panel + 1) * width, n);
            sum = panel_steps.apply(next_panel, panel - 1, sum);
            double panel_sum = 0.0;
            Eigen::Index column = panel * width;
            for (; it && it.index() < end; ++it) {
                panel_sum = columns.apply(column, it.index() - 1, panel_sum);
                panel_sum = site.accumulate(panel_sum, it.value(), v[it.index()]);
                column = it.index() + 1;
            }
            panel_sum = columns.apply(column, end - 1, panel_sum);
            sum = site.combine(sum, panel_sum);
            next_panel = panel + 1;
        }
        result[i] = panel_steps.apply(next_panel, panels - 1, sum);
    }
    return result;
}

void apply_inverse(const TransformFactors& f, Vector& v) {
    if (v.size() != f.dim) {
        throw std::invalid_argument("apply_inverse: the vector's length is not the matrix's dimension");
    }
    for (std::size_t i = 0; i < f.scale.size(); ++i) {
        v[static_cast<Eigen::Index>(i)] /= f.scale[i];
    }
    // S is unit upper triangular with its values at (i, i + 1): row i of
    // S * w = z gives w_i = z_i - S(i, i+1) * w_{i+1}, from the last row up.
    const int step = f.shear_step();
    for (int k = static_cast<int>(f.shear.size()) - 1; k >= 0; --k) {
        const int i = k * step;
        v[i] = rounding::mul_sub(f.shear[static_cast<std::size_t>(k)], v[i + 1], v[i]);
    }
    // R^T turns each pair back: (c*w_p - s*w_q, s*w_p + c*w_q).
    for (std::size_t k = 0; k < f.cos.size(); ++k) {
        const Eigen::Index p = 2 * static_cast<Eigen::Index>(k);
        const double c = f.cos[k];
        const double s = f.sin[k];
        const double w_p = v[p];
        const double w_q = v[p + 1];
        v[p] = rounding::mul_sub(s, w_q, c * w_p);
        v[p + 1] = rounding::mul_add(s, w_p, c * w_q);
    }
}

}  // namespace Pelmora
