// Masks in place of branches, for code whose bytes must not steer it: the
// codec key's characters and the cipher's decrypted bytes. A mask is all ones
// (true) or zero (false) and is combined with & | ~ and select().
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pelmora::masks {

// Hides where a mask came from, so that the optimiser does not turn a select
// on it back into a branch.
template <class Word>
inline Word opaque(Word value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(value));
#endif
    return value;
}

// bit must be 0 or 1.
inline std::uint32_t from_bit(std::uint32_t bit) noexcept {
    return opaque(0u - bit);
}

// a < b, for every pair of 32-bit values: the 64-bit difference is negative
// exactly then.
inline std::uint32_t less(std::uint32_t a, std::uint32_t b) noexcept {
    return from_bit(static_cast<std::uint32_t>((std::uint64_t{a} - std::uint64_t{b}) >> 63));
}

inline std::uint32_t equal(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t difference = a ^ b;
    // The top bit of d | -d is set exactly when d is not zero.
    return ~from_bit((difference | (0u - difference)) >> 31);
}

// low <= value <= high; low <= high.
inline std::uint32_t in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) noexcept {
    return less(value - low, high - low + 1);
}

inline std::uint32_t select(std::uint32_t mask, std::uint32_t if_set, std::uint32_t if_clear) noexcept {
    return (if_set & mask) | (if_clear & ~mask);
}

inline std::size_t select(std::uint32_t mask, std::size_t if_set, std::size_t if_clear) noexcept {
    const std::size_t wide = opaque(std::size_t{0} - static_cast<std::size_t>(mask & 1u));
    return (if_set & wide) | (if_clear & ~wide);
}

}  // namespace Pelmora::masks
