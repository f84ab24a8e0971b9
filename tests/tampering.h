// Sealed metadata texts tampered with in every way a test of the opening
// needs: each value of each byte of the ciphertext block before the last
// (which steers the last block's padding) and of the IV, each character of the
// text replaced, and the ciphertext cut short or lengthened.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sealing/codecs.h"

namespace pel_test {

struct Tampering {
    std::string what;
    std::string sealed;
};

// `sealed` must hold an IV part, ":" and a ciphertext of two blocks or more.
inline std::vector<Tampering> tamperings(const std::string& sealed) {
    using Pelmora::sealing::base64_decode;
    using Pelmora::sealing::base64_encode;
    const std::size_t separator = sealed.find(':');
    const std::vector<unsigned char> iv = base64_decode(sealed.substr(0, separator));
    const std::vector<unsigned char> ciphertext = base64_decode(sealed.substr(separator + 1));
    const std::string iv_part = sealed.substr(0, separator + 1);
    const std::string ciphertext_part = sealed.substr(separator);

    std::vector<Tampering> out;
    const auto every_value = [&](const std::vector<unsigned char>& bytes, std::size_t from, std::size_t to,
                                 const char* part, bool is_iv) {
        for (std::size_t at = from; at < to; ++at) {
            for (int value = 0; value < 256; ++value) {
                if (value == bytes[at]) continue;
                std::vector<unsigned char> changed = bytes;
                changed[at] = static_cast<unsigned char>(value);
                out.push_back({std::string(part) + " byte " + std::to_string(at) + " = " + std::to_string(value),
                               is_iv ? base64_encode(changed) + ciphertext_part : iv_part + base64_encode(changed)});
            }
        }
    };
    const std::size_t blocks = ciphertext.size() / 16;
    every_value(ciphertext, 16 * (blocks - 2), 16 * (blocks - 1), "ciphertext", false);
    every_value(iv, 0, iv.size(), "IV", true);

    // Each character replaced by each base64 character, the padding, the
    // separator and characters that end the reading.
    const std::string replacements = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=: \n-";
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        for (const char c : replacements) {
            if (c == sealed[at]) continue;
            std::string changed = sealed;
            changed[at] = c;
            out.push_back({"character " + std::to_string(at) + " = '" + std::string(1, c) + "'", changed});
        }
    }

    // Every shorter ciphertext, and longer ones by up to two blocks.
    for (std::size_t length = 0; length < ciphertext.size() + 32; ++length) {
        if (length == ciphertext.size()) continue;
        std::vector<unsigned char> changed(ciphertext.begin(),
                                           ciphertext.begin() + static_cast<long>(std::min(length, ciphertext.size())));
        changed.resize(length, 0x5A);
        out.push_back({"ciphertext of " + std::to_string(length) + " bytes", iv_part + base64_encode(changed)});
    }
    return out;
}

// What a set of tampered texts gave: each distinct failure with the first
// tampering that gave it, and how many opened.
struct TamperOutcomes {
    std::map<std::string, std::string> failures;
    std::size_t opened = 0;

    std::string listing() const {
        std::string text;
        for (const auto& failure : failures) text += "\n  \"" + failure.first + "\" first from " + failure.second;
        return text;
    }
};

}  // namespace pel_test
