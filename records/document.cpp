#include "records/document.h"

#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "records/json_walk.h"

namespace Pelmora {

namespace {

using nlohmann::json;

// The last element of an array, or the value of an object's last member; null
// for a scalar or an empty container.
json* last_element(json& value) {
    if (value.is_array()) {
        auto& array = *value.get_ptr<json::array_t*>();
        return array.empty() ? nullptr : &array.back();
    }
    if (value.is_object()) {
        auto& object = *value.get_ptr<json::object_t*>();
        return object.empty() ? nullptr : &std::prev(object.end())->second;
    }
    return nullptr;
}

// Frees the element last_element gives, which holds no element of its own.
void drop_last_element(json& value) noexcept {
    if (value.is_array()) {
        value.get_ptr<json::array_t*>()->pop_back();
    } else {
        auto& object = *value.get_ptr<json::object_t*>();
        object.erase(std::prev(object.end()));
    }
}

// Frees `value` depth first from its last element, with the links reversed on
// the way down (the slot of the element entered holds the chain of the
// containers above it), so the walk needs no memory and no frames. Slower than
// the walk in frames, since it erases an object's members one by one: it takes
// a subtree for which no frame can be made.
void release_by_reversal(json& value) noexcept {
    json node(std::move(value));
    json above;  // null at the top: every container above is an array or object
    for (;;) {
        if (json* last = last_element(node)) {
            if (has_elements(*last)) {
                json inner(std::move(*last));
                *last = std::move(above);
                above = std::move(node);
                node = std::move(inner);
            } else {
                drop_last_element(node);
            }
        } else if (above.is_null()) {
            return;
        } else {
            json* link = last_element(above);
            json further(std::move(*link));
            drop_last_element(above);  // the slot that held `node`, now emptied
            node = std::move(above);
            above = std::move(further);
        }
    }
}

// An open array or object and the next of its elements to empty.
struct ReleaseFrame {
    json* container;
    json::array_t::iterator element;
    json::object_t::iterator member;
};

ReleaseFrame frame_of(json& container) {
    if (container.is_array()) {
        return {&container, container.get_ptr<json::array_t*>()->begin(), {}};
    }
    return {&container, {}, container.get_ptr<json::object_t*>()->begin()};
}

}  // namespace

void release(nlohmann::json& value) noexcept {
    // A container is cleared once its elements hold no element, when freeing
    // them allocates nothing. Frames of the levels beyond the first few are
    // made on the heap where it has room.
    if (!has_elements(value)) {
        return;
    }
    FrameStack<ReleaseFrame> frames;
    frames.try_push(frame_of(value));  // into the room inside `frames`: cannot fail
    while (!frames.empty()) {
        ReleaseFrame& f = frames.top();
        json* element;
        if (f.container->is_array()) {
            auto& array = *f.container->get_ptr<json::array_t*>();
            if (f.element == array.end()) {
                array.clear();
                frames.pop();
                continue;
            }
            element = &*f.element++;
        } else {
            auto& object = *f.container->get_ptr<json::object_t*>();
            if (f.member == object.end()) {
                object.clear();
                frames.pop();
                continue;
            }
            element = &(f.member++)->second;
        }
        if (has_elements(*element) && !frames.try_push(frame_of(*element))) {
            release_by_reversal(*element);
        }
    }
}

void require_json_depth(std::string_view text, std::string_view what) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                throw std::invalid_argument(std::string(what) + " is nested deeper than " +
                                            std::to_string(kMaxJsonDepth) + " levels of arrays and objects.");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Unbalanced closers are the parser's to report.
            --depth;
        }
    }
}

Document parse_document(std::string_view text) {
    // What nlohmann::json::parse does, but into a value that is released
    // whole if the parse fails half-way, by a syntax error or for memory.
    auto input = nlohmann::detail::input_adapter(text);
    Document document;
    nlohmann::detail::parser<nlohmann::json, decltype(input)>(std::move(input)).parse(true, *document);
    return document;
}

namespace {

// A container being copied and the next of its elements to copy.
struct CopyFrame {
    const json* from;
    json* to;
    json::array_t::const_iterator element;
    json::object_t::const_iterator member;
};

// Makes `to`, which holds null, an empty container of the kind of `from` and
// opens a frame for filling it. An array gets its full capacity first, so
// that the frames' pointers to its elements stay valid.
void start_copy(const json& from, json& to, FrameStack<CopyFrame>& frames) {
    if (from.is_array()) {
        to = json::array();
        to.get_ptr<json::array_t*>()->reserve(from.size());
        frames.push({&from, &to, from.get_ptr<const json::array_t*>()->begin(), {}});
    } else {
        to = json::object();
        frames.push({&from, &to, {}, from.get_ptr<const json::object_t*>()->begin()});
    }
}

// Builds into `to`, which holds null, so that every step leaves a whole value
// that its Document can release.
void copy_into(const json& from, json& to) {
    if (!has_elements(from)) {
        to = from;
        return;
    }
    FrameStack<CopyFrame> frames;
    start_copy(from, to, frames);
    while (!frames.empty()) {
        CopyFrame& f = frames.top();
        const json* source;
        json* target;
        if (f.from->is_array()) {
            if (f.element == f.from->get_ptr<const json::array_t*>()->end()) {
                frames.pop();
                continue;
            }
            source = &*f.element++;
            target = &f.to->get_ptr<json::array_t*>()->emplace_back();
        } else {
            if (f.member == f.from->get_ptr<const json::object_t*>()->end()) {
                frames.pop();
                continue;
            }
            auto& object = *f.to->get_ptr<json::object_t*>();
            target = &object.emplace_hint(object.end(), f.member->first, nullptr)->second;
            source = &f.member->second;
            ++f.member;
        }
        if (has_elements(*source)) {
            start_copy(*source, *target, frames);  // `f` is not used after this
        } else {
            *target = *source;
        }
    }
}

}  // namespace

Document copy_of(const nlohmann::json& value) {
    Document copy;
    copy_into(value, *copy);
    return copy;
}

}  // namespace Pelmora
