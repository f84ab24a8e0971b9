// The AES of FIPS-197 one step at a time, and CBC behind the entry points that
// report status codes: the plain route the cipher's engines and modes
// (sealing/aes.h) are held to. Only tests link it (pel_aes_reference).
//
// The steps work on the cipher's own State and use its key schedule (sub_word,
// rot_word, expand_key_into) and CBC (KeySchedule on the selected engine,
// xor_data); what is defined here is what the cipher object never reaches.
// Unlike the cipher, decrypt_state looks the inverse S-box up in a table and
// the padding check of a padded decrypt_cbc stops at the first wrong byte:
// they are for tests, and no shipped library holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "sealing/aes.h"

namespace plusaes {

// Outcome of encrypt_cbc / decrypt_cbc.
constexpr int status_ok = 0;
constexpr int status_bad_data_size = 1;    // whole blocks required and not given
constexpr int status_bad_key_size = 2;     // key is not 16, 24 or 32 bytes
constexpr int status_bad_buffer_size = 3;  // output too small
constexpr int status_bad_padding = 4;      // last block has no valid PKCS#7 padding

namespace detail {

// FIPS-197 Figure 7 (S-box) and Figure 14 (inverse S-box). The cipher computes
// the S-box (sub_word); the reference looks the inverse up.
extern const unsigned char kSbox[256];
extern const unsigned char kInvSbox[256];

// Doubling and product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
unsigned char mul2(unsigned char x);
unsigned char mul(unsigned char a, unsigned char b);

std::uint32_t inv_sub_word(std::uint32_t word);

// Loads the four words, the exact reverse of copy_state_to_bytes.
void copy_bytes_to_state(const unsigned char* data, State& state);

// One State per round key, round 0 first (11, 13 or 15 of them). Throws
// std::invalid_argument "Invalid key size" before reading the key when
// key_size is not 16, 24 or 32.
std::vector<State> expand_key(const unsigned char* key, int key_size);

void add_round_key(const State& round_key, State& state);
void sub_bytes(State& state);
void inv_sub_bytes(State& state);
void shift_rows(State& state);
void inv_shift_rows(State& state);
void mix_columns(State& state);
void inv_mix_columns(State& state);

// One 16-byte block each way, one step at a time. `in` and `out` may be the
// same bytes. The round-key sequence must come from expand_key.
void encrypt_state(const std::vector<State>& round_keys, const unsigned char* in, unsigned char* out);
void decrypt_state(const std::vector<State>& round_keys, const unsigned char* in, unsigned char* out);

int check_encrypt_cond(std::uint64_t data_size, std::uint64_t key_size, std::uint64_t encrypted_size,
                       bool pads);
// Only whether pad_count is null matters.
int check_decrypt_cond(std::uint64_t data_size, std::uint64_t key_size, std::uint64_t decrypted_size,
                       const std::uint64_t* pad_count);
// True exactly when 1 <= pad_count <= 16 and the last pad_count bytes of the
// 16-byte block all equal pad_count. Its loop stops at the first byte that
// differs: the cipher object uses strip_padding instead.
bool check_padding(std::uint64_t pad_count, const unsigned char* last_block);

}  // namespace detail

// CBC encryption of data_size bytes. With pads, writes the PKCS#7-padded
// ciphertext (get_padded_encrypted_size bytes); without, data_size must be a
// multiple of 16 and that many bytes are written. A null iv means sixteen zero
// bytes. Bytes of `encrypted` past the ciphertext are not touched; on a
// non-zero status nothing is written.
int encrypt_cbc(const unsigned char* data, std::uint64_t data_size, const unsigned char* key,
                std::uint64_t key_size, const unsigned char (*iv)[16], unsigned char* encrypted,
                std::uint64_t encrypted_size, bool pads);

// CBC decryption of data_size bytes (a multiple of 16) into `decrypted`, which
// must not overlap `data`. A non-null pad_count declares the data padded: the
// padding is checked, not copied, and its length stored through pad_count.
// A null pad_count decrypts all data_size bytes. A one-block decryption clears
// the whole of `decrypted` first. On status 1 to 3 from the argument checks
// nothing is written, not even the pad count.
int decrypt_cbc(const unsigned char* data, std::uint64_t data_size, const unsigned char* key,
                std::uint64_t key_size, const unsigned char (*iv)[16], unsigned char* decrypted,
                std::uint64_t decrypted_size, std::uint64_t* pad_count);

}  // namespace plusaes
