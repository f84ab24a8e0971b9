// What the walks over a JSON value (dumping, copying) share: an explicit stack
// that keeps their place, one frame per open array or object, so that a walk
// takes the same few hundred bytes of the thread's stack at any depth. The JSON
// library's own dump and copy recurse once per level.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <vector>

#include "records/json.h"

namespace Pelmora {

// An array or an object with at least one element: a value a walk enters.
// Everything else is written, copied or freed whole.
inline bool has_elements(const nlohmann::json& value) {
    return (value.is_array() || value.is_object()) && !value.empty();
}

// The first kInline frames live in the object itself, the rest on the heap: a
// shallow value costs no allocation. push() throws std::bad_alloc when the heap
// part cannot grow. A reference from top() holds until the next push().
template <class Frame, std::size_t kInline = 16>
class FrameStack {
public:
    bool empty() const { return size_ == 0; }

    Frame& top() { return size_ <= kInline ? inline_[size_ - 1] : spilled_.back(); }

    void push(const Frame& frame) {
        if (size_ < kInline) {
            inline_[size_] = frame;
        } else {
            spilled_.push_back(frame);
        }
        ++size_;
    }

    // As push(), but false instead of std::bad_alloc, the stack unchanged.
    bool try_push(const Frame& frame) noexcept {
        try {
            push(frame);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    void pop() {
        if (size_ > kInline) {
            spilled_.pop_back();
        }
        --size_;
    }

private:
    std::array<Frame, kInline> inline_{};
    std::vector<Frame> spilled_;
    std::size_t size_ = 0;
};

}  // namespace Pelmora
