// The portable engine: the block cipher in plain C++ on bit planes, with no
// table indexed by, and no branch on, a byte of the key or the data. The S-box
// is the circuit of sealing/sbox_circuit.h.
//
// In a block, byte j (row j mod 4 of column j / 4) is bit j of a 16-bit plane.
#include <cstdint>

#include "key/wipe.h"
#include "sealing/aes.h"
#include "sealing/aes_engines.h"
#include "sealing/sbox_circuit.h"

namespace plusaes::detail {

namespace {

using namespace bitsliced;

// --- Between bytes and planes -------------------------------------------------

std::uint64_t load64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

void store64(std::uint64_t value, unsigned char* bytes) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void block_to_planes(const unsigned char* block, Plane* planes) {
    const std::uint64_t low = transpose8(load64(block));
    const std::uint64_t high = transpose8(load64(block + 8));
    for (int b = 0; b < 8; ++b) {
        const Plane plane = ((low >> (8 * b)) & 0xFF) | ((high >> (8 * b)) & 0xFF) << 8;
        planes[b] = plane * 0x0001000100010001u;
    }
}

// Row r of column c is taken from column c + skew r, where the rounds left it.
void block_from_planes(const Plane* planes, int skew, unsigned char* block) {
    std::uint64_t low = 0, high = 0;
    for (int b = 0; b < 8; ++b) {
        low |= (planes[b] & 0xFF) << (8 * b);
        high |= ((planes[b] >> 8) & 0xFF) << (8 * b);
    }
    unsigned char skewed[16];
    store64(transpose8(low), skewed);
    store64(transpose8(high), skewed + 8);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            block[4 * c + r] = skewed[4 * ((c + skew * r) & 3) + r];
        }
    }
}

// --- Rounds on planes -----------------------------------------------------------
//
// A block's plane is 16 bits, held four times over in the 64-bit word, so that
// turning the word turns every copy: bit j takes bit j + s (mod 16).
//
// ShiftRows is not done between rounds. After k rounds without it, row r of
// column c stands in column c + k r (mod 4), the skew k; the column mixing
// reads its rows where they stand, and each round key is stored in the skew of
// its round. The bytes are put back in place as the block is stored.

template <int S>
PEL_PLANES_INLINE Plane turn(Plane p) {
    constexpr int s = ((S % 16) + 16) % 16;
    if constexpr (s == 0) {
        return p;
    } else {
        return (p >> s) | (p << (64 - s));
    }
}

constexpr Plane kRow0 = 0x1111111111111111u;
constexpr Plane kRows01 = 0x3333333333333333u;
constexpr Plane kRows012 = 0x7777777777777777u;

// Row r takes row r + 1, or r + 2 (mod 4), of its own column in skew K: that
// row stands K columns on (4K bits), and past row 3 one column back (4 bits).
template <int K>
PEL_PLANES_INLINE Plane next_row(Plane p) {
    return (turn<4 * K + 1>(p) & kRows012) | (turn<4 * K - 3>(p) & ~kRows012);
}

template <int K>
PEL_PLANES_INLINE Plane row_after_next(Plane p) {
    return (turn<8 * K + 2>(p) & kRows01) | (turn<8 * K - 2>(p) & ~kRows01);
}

// InvShiftRows: column c takes column c - r in row r, which raises the skew by
// one. Only the round keys are moved so.
PEL_PLANES_INLINE void inv_shift_rows_planes(Plane* planes) {
    for (int b = 0; b < 8; ++b) {
        const Plane p = planes[b];
        planes[b] = (p & kRow0) | turn<12>(p & (kRow0 << 1)) | turn<8>(p & (kRow0 << 2)) | turn<4>(p & (kRow0 << 3));
    }
}

// Doubling in GF(2^8): bit 7 leaves and comes back as 0x1B.
PEL_PLANES_INLINE void double_planes(const Plane* in, Plane* out) {
    const Plane top = in[7];
    out[7] = in[6];
    out[6] = in[5];
    out[5] = in[4];
    out[4] = in[3] ^ top;
    out[3] = in[2] ^ top;
    out[2] = in[1];
    out[1] = in[0] ^ top;
    out[0] = top;
}

// Row r becomes 2 b_r + 3 b_{r+1} + b_{r+2} + b_{r+3}, written with
// t_r = b_r + b_{r+1} as 2 t_r + t_r + b_r + t_{r+2}.
template <int K>
PEL_PLANES_INLINE void mix_columns_planes(Plane* planes) {
    Planes t, doubled;
    for (int b = 0; b < 8; ++b) t[b] = planes[b] ^ next_row<K>(planes[b]);
    double_planes(t, doubled);
    for (int b = 0; b < 8; ++b) planes[b] ^= doubled[b] ^ t[b] ^ row_after_next<K>(t[b]);
}

// InvMixColumns is MixColumns after adding 4 (b_r + b_{r+2}) to each row b_r.
template <int K>
PEL_PLANES_INLINE void inv_mix_columns_planes(Plane* planes) {
    Planes sum, twice, four;
    for (int b = 0; b < 8; ++b) sum[b] = planes[b] ^ row_after_next<K>(planes[b]);
    double_planes(sum, twice);
    double_planes(twice, four);
    for (int b = 0; b < 8; ++b) planes[b] ^= four[b];
    mix_columns_planes<K>(planes);
}

struct MixColumns {
    template <int K>
    static PEL_PLANES_INLINE void run(Plane* planes) {
        mix_columns_planes<K>(planes);
    }
};

struct InvMixColumns {
    template <int K>
    static PEL_PLANES_INLINE void run(Plane* planes) {
        inv_mix_columns_planes<K>(planes);
    }
};

// The round's skew is public: a branch on it leaks nothing.
template <class Step>
void in_skew(int skew, Plane* planes) {
    switch (skew & 3) {
        case 0: Step::template run<0>(planes); break;
        case 1: Step::template run<1>(planes); break;
        case 2: Step::template run<2>(planes); break;
        default: Step::template run<3>(planes); break;
    }
}

PEL_PLANES_INLINE void add_round_key_planes(const Plane* key, Plane* planes) {
    for (int b = 0; b < 8; ++b) planes[b] ^= key[b];
}

// Round key k stands in skew k when encrypting and in skew k - rounds when
// decrypting (the inverse cipher skips an InvShiftRows per round).
int encryption_skew(int round) {
    return round & 3;
}

int decryption_skew(int round, int rounds) {
    return (round - rounds) & 3;
}

void encrypt_planes(const Plane (*keys)[8], int rounds, Plane* planes) {
    add_round_key_planes(keys[0], planes);
    for (int round = 1; round < rounds; ++round) {
        sbox_planes(planes);
        in_skew<MixColumns>(encryption_skew(round), planes);
        add_round_key_planes(keys[round], planes);
    }
    sbox_planes(planes);
    add_round_key_planes(keys[rounds], planes);
}

void decrypt_planes(const Plane (*keys)[8], int rounds, Plane* planes) {
    add_round_key_planes(keys[rounds], planes);
    inv_sbox_planes(planes);
    for (int round = rounds - 1; round >= 1; --round) {
        add_round_key_planes(keys[round], planes);
        in_skew<InvMixColumns>(decryption_skew(round, rounds), planes);
        inv_sbox_planes(planes);
    }
    add_round_key_planes(keys[0], planes);
}

}  // namespace

void portable_prepare(const State* round_keys, int rounds, std::uint64_t (*planes)[8]) {
    std::uint64_t (*decryption)[8] = planes + rounds + 1;
    for (int k = 0; k <= rounds; ++k) {
        unsigned char bytes[16];
        copy_state_to_bytes(round_keys[k], bytes);
        block_to_planes(bytes, planes[k]);
        Pelmora::secure_wipe(bytes, sizeof bytes);
        for (int b = 0; b < 8; ++b) decryption[k][b] = planes[k][b];
        for (int skew = 0; skew < encryption_skew(k); ++skew) inv_shift_rows_planes(planes[k]);
        for (int skew = 0; skew < decryption_skew(k, rounds); ++skew) inv_shift_rows_planes(decryption[k]);
    }
}

void portable_encrypt(const std::uint64_t (*planes)[8], int rounds, const unsigned char* in, unsigned char* out) {
    Planes state;
    block_to_planes(in, state);
    encrypt_planes(planes, rounds, state);
    block_from_planes(state, encryption_skew(rounds), out);
}

void portable_decrypt(const std::uint64_t (*planes)[8], int rounds, const unsigned char* in, unsigned char* out) {
    Planes state;
    block_to_planes(in, state);
    decrypt_planes(planes + rounds + 1, rounds, state);
    block_from_planes(state, decryption_skew(0, rounds), out);
}

}  // namespace plusaes::detail
