// The cipher object's reused zlib states held to the one-call helpers they
// replace (Utils::pel_compress, Utils::pel_decompress), byte for byte and
// message for message.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sealing/compression.h"
#include "sealing/support.h"
#include "transform/utils.h"

namespace {

using Pelmora::Utils;
using sealing_test::Bytes;

// What a call gives: its result, or the message it failed with.
template <class Call>
std::string outcome(Call call) {
    try {
        const auto result = call();
        return "ok:" + std::string(result.begin(), result.end());
    } catch (const std::runtime_error& e) {
        return std::string("error:") + e.what();
    }
}

std::vector<std::string> sample_texts(std::mt19937_64& engine) {
    std::vector<std::string> texts = {"", "null", "{\"name\":\"Mira\"}", std::string(10000, 'a'),
                                      std::string("\0\0\0x\0", 5), std::string(70000, '\0')};
    for (int i = 0; i < 40; ++i) {
        std::string text(engine() % 3000, '\0');
        const unsigned alphabet = i % 2 ? 256 : 4;  // random and highly compressible
        for (char& c : text) c = static_cast<char>(engine() % alphabet);
        texts.push_back(text);
    }
    return texts;
}

TEST(ReusedState, DeflaterWritesTheOneCallStream) {
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    Pelmora::Deflater deflater;
    for (const std::string& text : sample_texts(engine)) {
        SCOPED_TRACE("length " + std::to_string(text.size()));
        EXPECT_EQ(Utils::pel_compress(text), deflater.compress(text));
    }
}

TEST(ReusedState, InflaterAgreesOnGoodAndDamagedStreams) {
    const unsigned seed = 4243;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    Pelmora::Inflater inflater;
    std::vector<Bytes> inputs = {{}, {0x78}, {0x1F, 0x8B, 0x08, 0x00}, Bytes(16, 0)};
    for (const std::string& text : sample_texts(engine)) {
        const Bytes stream = Utils::pel_compress(text);
        inputs.push_back(stream);
        Bytes trailing = stream;
        trailing.insert(trailing.end(), 16, 0);
        inputs.push_back(trailing);
        inputs.push_back(Bytes(stream.begin(), stream.end() - 1 - engine() % stream.size() / 2));
        Bytes flipped = stream;
        flipped[engine() % flipped.size()] ^= static_cast<unsigned char>(1u << (engine() % 8));
        inputs.push_back(flipped);
    }
    // One decompressor for all, so a failure must not spoil the next text.
    for (const Bytes& input : inputs) {
        SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");
        EXPECT_EQ(outcome([&] { return Utils::pel_decompress(input); }),
                  outcome([&] { return sealing_test::inflate(inflater, input); }));
    }
}

}  // namespace
