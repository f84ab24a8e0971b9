// The floating-point environment a call computes under, whatever the host set.
#pragma once

#include <cfenv>
#include <cstdint>

namespace Pelmora::boundary {

// The default floating-point environment for as long as it lives: round to
// nearest, no flush-to-zero, no denormals-are-zero, every exception masked.
// The host's own environment (its rounding mode, its flush bits, its sticky
// flags and trap masks) is put back exactly as it was when it goes, so a call
// neither depends on the host's settings nor changes them.
class DefaultFloatingPoint {
public:
    DefaultFloatingPoint() noexcept;
    ~DefaultFloatingPoint();
    DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
    DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

private:
    // The host's environment. Where the registers are known they are kept
    // and set directly: it costs nanoseconds, where saving and loading the x87
    // environment through the C library costs half a microsecond a call.
#if defined(__x86_64__)
    std::uint32_t mxcsr_;
    std::uint16_t x87_control_;
    std::uint16_t x87_status_;
#elif defined(__aarch64__)
    std::uint64_t fpcr_;
    std::uint64_t fpsr_;
#else
    std::fenv_t host_;
#endif
};

}  // namespace Pelmora::boundary
