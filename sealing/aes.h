// AES (FIPS-197) for 16-, 24- and 32-byte keys under one expanded key, on the
// CPU's AES instructions or the portable engine, and CBC mode (SP 800-38A)
// with PKCS#7 padding over it: what the cipher object (sealing/aes_cbc.h)
// seals and opens with. Private to sealing/.
//
// Block layout: byte 4c + r of a block is row r of column c. A State holds the
// four columns as words, little-endian: row 0 is the least significant byte of
// each word, whatever the host's byte order.
//
// Nothing here indexes a table with, or branches on, a byte of the key or the
// data: the host's key lives as long as its data, and timing must not leak it.
//
// The cipher step by step as FIPS-197 writes it (expand_key, encrypt_state,
// decrypt_state and their steps), the CBC entry points that report status
// codes (encrypt_cbc, decrypt_cbc) and the checks only they make are defined
// with the tests, in tests/reference/aes_reference.h: the reference the engines
// and the modes below are held to.
#pragma once

#include <cstdint>

namespace plusaes {

// data_size rounded down to whole blocks, plus one block: the size of its
// PKCS#7-padded ciphertext.
std::uint64_t get_padded_encrypted_size(std::uint64_t data_size);

namespace detail {

struct State {
    std::uint32_t words[4];

    // No range check: index must be 0 to 3.
    std::uint32_t& operator[](int index) { return words[index]; }
    const std::uint32_t& operator[](int index) const { return words[index]; }
};

// --- The key schedule (key_schedule.cpp) -------------------------------------

bool is_valid_key_size(std::uint64_t size);
// 10, 12 or 14; std::invalid_argument "Invalid key size" for any other length.
int get_round_count(int key_size);

std::uint32_t sub_word(std::uint32_t word);
// Bytes a0 a1 a2 a3 (least significant first) become a1 a2 a3 a0.
std::uint32_t rot_word(std::uint32_t word);

// FIPS-197 KeyExpansion into get_round_count(key_size) + 1 States, round 0
// first. Throws std::invalid_argument "Invalid key size" before reading the key
// when key_size is not 16, 24 or 32.
void expand_key_into(const unsigned char* key, int key_size, State* round_keys);

// Stores the four words, little-endian; the load is the reference's
// copy_bytes_to_state.
void copy_state_to_bytes(const State& state, unsigned char* data);

// --- The engines and their selection (cbc.cpp) --------------------------------

// How KeySchedule runs the cipher. portable is plain C++ (a bitsliced S-box);
// hardware is AES-NI on x86-64 or the Armv8 AES instructions on aarch64, where
// the build has it (PEL_HARDWARE_AES) and the CPU has the instructions.
enum class Engine { portable, hardware };

bool engine_available(Engine engine);
// The engine every KeySchedule uses unless told otherwise: the hardware where
// available, chosen once, when the library is loaded.
Engine selected_engine();
// "portable (bitsliced)", "AES-NI", "Armv8 AES", or "hardware (not built)".
const char* engine_name(Engine engine);

// The round keys of one key, expanded once, in the form its engine uses, and
// wiped when the schedule goes. key_size must be 16, 24 or 32 (otherwise
// std::invalid_argument "Invalid key size" before the key is read); an engine
// that is not available falls back to the portable one.
class KeySchedule {
public:
    KeySchedule(const unsigned char* key, int key_size, Engine engine = selected_engine());
    ~KeySchedule();
    KeySchedule(const KeySchedule&) = delete;
    KeySchedule& operator=(const KeySchedule&) = delete;

    Engine engine() const { return engine_; }

    // One 16-byte block each way; `in` and `out` may be the same bytes.
    void encrypt_block(const unsigned char* in, unsigned char* out) const;
    void decrypt_block(const unsigned char* in, unsigned char* out) const;

private:
    static constexpr int kMaxRoundKeys = 15;

    Engine engine_;
    int rounds_;
    // hardware: the encryption round keys as 16-byte blocks, then those of the
    // equivalent inverse cipher, which the decryption instructions expect.
    // portable: each round key as eight bit planes (see aes_portable.cpp), for
    // encryption, then for decryption.
    union {
        alignas(16) unsigned char blocks[2 * kMaxRoundKeys][16];
        std::uint64_t planes[2 * kMaxRoundKeys][8];
    } keys_;
};

// --- CBC (cbc.cpp) ------------------------------------------------------------
//
// `iv` is 16 bytes. Nothing is checked: the sizes are the caller's to get right.

// dst[i] ^= src[i] for the 16 bytes of a block.
void xor_data(unsigned char* dst, const unsigned char* src);

// CBC encryption of `blocks` whole blocks of `data` into as many of `out`.
void encrypt_cbc_blocks(const KeySchedule& keys, const unsigned char* data, std::uint64_t blocks,
                        const unsigned char* iv, unsigned char* out);
// CBC encryption of data_size bytes with PKCS#7 padding into exactly
// get_padded_encrypted_size(data_size) bytes of `out`.
void encrypt_cbc_padded(const KeySchedule& keys, const unsigned char* data, std::uint64_t data_size,
                        const unsigned char* iv, unsigned char* out);
// CBC decryption of `blocks` whole blocks of `data` into as many of `out`,
// padding included; `out` must not overlap `data`.
void decrypt_cbc_blocks(const KeySchedule& keys, const unsigned char* data, std::uint64_t blocks,
                        const unsigned char* iv, unsigned char* out);

// The decrypted last block readied for what comes after it without a branch
// on, or an address made from, its bytes. With p its last byte, the bytes that
// PKCS#7 padding of length p covers (the last p, all sixteen when p > 16) are
// set to zero and the others kept, so a block with valid padding ends as the
// plaintext followed by zeros. Returns all ones when the padding was valid
// (1 <= p <= 16 and the last p bytes all equal p), zero when not.
std::uint32_t strip_padding(unsigned char* last_block) noexcept;

}  // namespace detail
}  // namespace plusaes
