#include "interface/bounded_message.h"

namespace Pelmora::boundary {
namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string bounded_message(std::string_view message) {
    if (message.size() <= kMaxMessageBytes) {
        return std::string(message);
    }
    const std::string note = " [... cut: the whole message is " + std::to_string(message.size()) + " bytes ...] ";
    // Most of the room goes to the start; the end often closes a quote or
    // names what was expected.
    constexpr std::size_t kEndBytes = 256;
    std::size_t head = kMaxMessageBytes - kEndBytes - note.size();
    std::size_t tail = message.size() - kEndBytes;
    while (head > 0 && continues_character(message[head])) {
        --head;
    }
    while (tail < message.size() && continues_character(message[tail])) {
        ++tail;
    }
    return std::string(message.substr(0, head)) + note + std::string(message.substr(tail));
}

}  // namespace Pelmora::boundary
