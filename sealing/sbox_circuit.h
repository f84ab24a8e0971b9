// The AES S-box as a circuit on bit planes, with no table indexed by, and no
// branch on, a byte of the key or the data: the portable engine substitutes
// whole blocks with it, and the key schedule, which the hardware engine starts
// from too, one word at a time. Private to sealing/.
//
// The inverse in GF(2^8) is taken in the tower field GF(16)[y]/(y^2 + y +
// lambda), where it costs five products in GF(16), and the change of basis
// into and out of the tower is folded with the affine step into two 8x8 bit
// matrices, derived below at compile time.
//
// Bit planes: eight words, word b holding bit b of each byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace plusaes::detail::bitsliced {

// --- Fields, and the bit matrices between them (compile time only) ---------

// GF(16) as GF(2)[z] / (z^4 + z + 1).
constexpr unsigned gf16_mul(unsigned a, unsigned b) {
    unsigned product = 0;
    for (int i = 0; i < 4; ++i) {
        if ((b >> i) & 1) product ^= a << i;
    }
    for (int i = 6; i >= 4; --i) {
        if ((product >> i) & 1) product ^= 0x13u << (i - 4);
    }
    return product;
}

// The smallest lambda for which y^2 + y + lambda has no root in GF(16).
constexpr unsigned find_lambda() {
    for (unsigned lambda = 1; lambda < 16; ++lambda) {
        bool has_root = false;
        for (unsigned y = 0; y < 16; ++y) {
            if ((gf16_mul(y, y) ^ y) == lambda) has_root = true;
        }
        if (!has_root) return lambda;
    }
    return 0;
}
inline constexpr unsigned kLambda = find_lambda();
static_assert(kLambda != 0, "no irreducible y^2 + y + lambda");

// A tower element: high nibble the coefficient of y, low nibble the constant.
constexpr unsigned tower_mul(unsigned a, unsigned b) {
    const unsigned a1 = a >> 4, a0 = a & 15, b1 = b >> 4, b0 = b & 15;
    const unsigned high = gf16_mul(a1, b1);
    return (high ^ gf16_mul(a1, b0) ^ gf16_mul(a0, b1)) << 4 | (gf16_mul(high, kLambda) ^ gf16_mul(a0, b0));
}

// A root in the tower of the AES polynomial x^8 + x^4 + x^3 + x + 1: sending x
// to it carries the AES field onto the tower.
constexpr unsigned find_root() {
    for (unsigned g = 2; g < 256; ++g) {
        unsigned power[9] = {1};
        for (int i = 1; i <= 8; ++i) power[i] = tower_mul(power[i - 1], g);
        if ((power[8] ^ power[4] ^ power[3] ^ power[1] ^ power[0]) == 0) return g;
    }
    return 0;
}

// An 8x8 bit matrix: byte r is row r, its bit c the coefficient of input bit c.
using Matrix = std::uint64_t;

constexpr unsigned apply(Matrix m, unsigned x) {
    unsigned y = 0;
    for (int r = 0; r < 8; ++r) {
        unsigned bits = static_cast<unsigned>(m >> (8 * r)) & x & 0xFF, parity = 0;
        for (; bits != 0; bits >>= 1) parity ^= bits & 1;
        y |= parity << r;
    }
    return y;
}

constexpr Matrix from_columns(const unsigned (&columns)[8]) {
    Matrix m = 0;
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) {
            if ((columns[c] >> r) & 1) m |= Matrix{1} << (8 * r + c);
        }
    }
    return m;
}

constexpr Matrix product(Matrix a, Matrix b) {
    unsigned columns[8] = {};
    for (int c = 0; c < 8; ++c) columns[c] = apply(a, apply(b, 1u << c));
    return from_columns(columns);
}

constexpr Matrix inverse(Matrix m) {
    unsigned columns[8] = {};
    for (unsigned x = 0; x < 256; ++x) {
        for (int c = 0; c < 8; ++c) {
            if (apply(m, x) == 1u << c) columns[c] = x;
        }
    }
    return from_columns(columns);
}

constexpr Matrix to_tower() {
    const unsigned root = find_root();
    unsigned columns[8] = {}, power = 1;
    for (int c = 0; c < 8; ++c, power = tower_mul(power, root)) columns[c] = power;
    return from_columns(columns);
}

// The linear part of the S-box's affine step: bit i is the sum of bits i, i+4,
// i+5, i+6 and i+7 (mod 8), so input bit c reaches outputs c to c+4.
constexpr Matrix affine() {
    unsigned columns[8] = {};
    for (int c = 0; c < 8; ++c) columns[c] = ((0x1Fu << c) | (0x1Fu >> (8 - c))) & 0xFF;
    return from_columns(columns);
}

// lambda * a1^2 + a0^2, the linear part of the norm a1^2 lambda + a1 a0 + a0^2
// (rows 4 to 7 are zero).
constexpr Matrix norm() {
    unsigned columns[8] = {};
    for (int c = 0; c < 8; ++c) {
        const unsigned a1 = (1u << c) >> 4, a0 = (1u << c) & 15;
        columns[c] = gf16_mul(kLambda, gf16_mul(a1, a1)) ^ gf16_mul(a0, a0);
    }
    return from_columns(columns);
}

inline constexpr Matrix kToTower = to_tower();
inline constexpr Matrix kFromTower = inverse(kToTower);
static_assert(find_root() != 0 && product(kToTower, kFromTower) == 0x8040201008040201u, "no basis change");
inline constexpr Matrix kNorm = norm();
inline constexpr unsigned kAffineConstant = 0x63;
// Forward: into the tower, invert, then out of it and the affine step at once.
inline constexpr Matrix kForwardOut = product(affine(), kFromTower);
// Inverse: undo the affine step and go into the tower at once, invert, go out.
inline constexpr Matrix kInverseIn = product(kToTower, inverse(affine()));
inline constexpr unsigned kInverseInConstant = apply(kInverseIn, kAffineConstant);

// --- Bit-plane arithmetic ---------------------------------------------------

using Plane = std::uint64_t;
using Planes = Plane[8];

// The rounds are a few hundred word operations on registers; a call between
// the steps would spill them.
#if defined(__GNUC__) || defined(__clang__)
#define PEL_PLANES_INLINE inline __attribute__((always_inline))
#else
#define PEL_PLANES_INLINE inline
#endif

template <Matrix M, int Row, std::size_t... Column>
PEL_PLANES_INLINE Plane matrix_row(const Plane* in, std::index_sequence<Column...>) {
    return (Plane{0} ^ ... ^ (((M >> (8 * Row + Column)) & 1) != 0 ? in[Column] : Plane{0}));
}

template <Matrix M, std::size_t... Row>
PEL_PLANES_INLINE void apply_planes(const Plane* in, Plane* out, std::index_sequence<Row...>) {
    ((out[Row] = matrix_row<M, Row>(in, std::make_index_sequence<8>{})), ...);
}

template <Matrix M>
PEL_PLANES_INLINE void apply_planes(const Plane* in, Plane* out) {
    apply_planes<M>(in, out, std::make_index_sequence<8>{});
}

template <unsigned Constant>
PEL_PLANES_INLINE void add_constant(Plane* planes) {
    for (int b = 0; b < 8; ++b) {
        if ((Constant >> b) & 1) planes[b] = ~planes[b];
    }
}

// Products and inverses in GF(16) of four planes each.
PEL_PLANES_INLINE void gf16_mul_planes(const Plane* a, const Plane* b, Plane* out) {
    const Plane c0 = a[0] & b[0];
    const Plane c1 = (a[0] & b[1]) ^ (a[1] & b[0]);
    const Plane c2 = (a[0] & b[2]) ^ (a[1] & b[1]) ^ (a[2] & b[0]);
    const Plane c3 = (a[0] & b[3]) ^ (a[1] & b[2]) ^ (a[2] & b[1]) ^ (a[3] & b[0]);
    const Plane c4 = (a[1] & b[3]) ^ (a[2] & b[2]) ^ (a[3] & b[1]);
    const Plane c5 = (a[2] & b[3]) ^ (a[3] & b[2]);
    const Plane c6 = a[3] & b[3];
    // z^4 = z + 1, z^5 = z^2 + z, z^6 = z^3 + z^2.
    out[0] = c0 ^ c4;
    out[1] = c1 ^ c4 ^ c5;
    out[2] = c2 ^ c5 ^ c6;
    out[3] = c3 ^ c6;
}

// The algebraic normal form of d^14 = d^-1 (0 for 0), bit by bit.
PEL_PLANES_INLINE void gf16_invert_planes(const Plane* d, Plane* out) {
    const Plane d01 = d[0] & d[1], d02 = d[0] & d[2], d12 = d[1] & d[2];
    const Plane d03 = d[0] & d[3], d13 = d[1] & d[3], d23 = d[2] & d[3];
    const Plane d012 = d01 & d[2], d123 = d12 & d[3], d013 = d01 & d[3], d023 = d02 & d[3];
    out[0] = d[0] ^ d[1] ^ d[2] ^ d[3] ^ d02 ^ d12 ^ d012 ^ d123;
    out[1] = d01 ^ d02 ^ d12 ^ d[3] ^ d13 ^ d013;
    out[2] = d01 ^ d02 ^ d[2] ^ d[3] ^ d03 ^ d023;
    out[3] = d[1] ^ d[2] ^ d[3] ^ d03 ^ d13 ^ d23 ^ d123;
}

// (a1 y + a0)^-1 = (a1 y + a0 + a1) / (a1^2 lambda + a1 a0 + a0^2), 0 for 0.
PEL_PLANES_INLINE void tower_invert_planes(Plane* t) {
    const Plane* a0 = t;
    const Plane* a1 = t + 4;
    Plane cross[4], linear[8], d[4], d_inv[4], sum[4], out0[4], out1[4];
    gf16_mul_planes(a0, a1, cross);
    apply_planes<kNorm>(t, linear);
    for (int i = 0; i < 4; ++i) {
        d[i] = cross[i] ^ linear[i];
        sum[i] = a0[i] ^ a1[i];
    }
    gf16_invert_planes(d, d_inv);
    gf16_mul_planes(sum, d_inv, out0);
    gf16_mul_planes(a1, d_inv, out1);
    for (int i = 0; i < 4; ++i) {
        t[i] = out0[i];
        t[4 + i] = out1[i];
    }
}

PEL_PLANES_INLINE void sbox_planes(Plane* x) {
    Planes t;
    apply_planes<kToTower>(x, t);
    tower_invert_planes(t);
    apply_planes<kForwardOut>(t, x);
    add_constant<kAffineConstant>(x);
}

PEL_PLANES_INLINE void inv_sbox_planes(Plane* x) {
    Planes t;
    apply_planes<kInverseIn>(x, t);
    add_constant<kInverseInConstant>(t);
    tower_invert_planes(t);
    apply_planes<kFromTower>(t, x);
}

// Transpose of the 8x8 bit matrix whose row j is byte j: afterwards byte b
// holds bit b of every original byte. Its own inverse.
inline std::uint64_t transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

}  // namespace plusaes::detail::bitsliced
