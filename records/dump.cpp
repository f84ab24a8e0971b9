#include "records/dump.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "records/json_walk.h"

namespace Pelmora {
namespace {

using nlohmann::json;

void put(std::string& out, char c) { out.push_back(c); }
void put(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }
void put(OutputText& out, char c) { out.append(c); }
void put(OutputText& out, std::string_view text) { out.append(text); }

// Where the JSON library's serializer writes, for the values it is left with.
template <class Out>
class Adapter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit Adapter(Out& out) : out_(out) {}
    void write_character(char c) override { put(out_, c); }
    void write_characters(const char* s, std::size_t length) override { put(out_, std::string_view(s, length)); }

private:
    Out& out_;
};

// An open array or object and the next of its elements to write.
struct Frame {
    const json* container;
    json::array_t::const_iterator element;
    json::object_t::const_iterator member;
};

template <class Out>
class Dumper {
public:
    explicit Dumper(Out& out) : out_(out), adapter_(out) {}

    void dump(const json& value) {
        if (!has_elements(value)) {
            leaf(value);
            return;
        }
        FrameStack<Frame> frames;
        open(value, frames);
        while (!frames.empty()) {
            Frame& f = frames.top();
            const json* element;
            if (f.container->is_array()) {
                const json::array_t& array = *f.container->get_ptr<const json::array_t*>();
                if (f.element == array.end()) {
                    put(out_, ']');
                    frames.pop();
                    continue;
                }
                if (f.element != array.begin()) {
                    put(out_, ',');
                }
                element = &*f.element++;
            } else {
                const json::object_t& object = *f.container->get_ptr<const json::object_t*>();
                if (f.member == object.end()) {
                    put(out_, '}');
                    frames.pop();
                    continue;
                }
                if (f.member != object.begin()) {
                    put(out_, ',');
                }
                string(f.member->first, nullptr);
                put(out_, ':');
                element = &f.member->second;
                ++f.member;
            }
            if (has_elements(*element)) {
                open(*element, frames);  // `f` is not used after this
            } else {
                leaf(*element);
            }
        }
    }

private:
    void open(const json& container, FrameStack<Frame>& frames) {
        if (container.is_array()) {
            put(out_, '[');
            frames.push({&container, container.get_ptr<const json::array_t*>()->begin(), {}});
        } else {
            put(out_, '{');
            frames.push({&container, {}, container.get_ptr<const json::object_t*>()->begin()});
        }
    }

    void leaf(const json& value) {
        switch (value.type()) {
            case json::value_t::null:
                put(out_, "null");
                return;
            case json::value_t::boolean:
                put(out_, *value.get_ptr<const json::boolean_t*>() ? "true" : "false");
                return;
            case json::value_t::number_integer:
                integer(*value.get_ptr<const json::number_integer_t*>());
                return;
            case json::value_t::number_unsigned:
                integer(*value.get_ptr<const json::number_unsigned_t*>());
                return;
            case json::value_t::number_float: {
                char text[kNumberRoom];
                const char* end = write_number(text, *value.get_ptr<const json::number_float_t*>());
                put(out_, std::string_view(text, static_cast<std::size_t>(end - text)));
                return;
            }
            case json::value_t::string:
                string(*value.get_ptr<const json::string_t*>(), &value);
                return;
            case json::value_t::array:
                put(out_, "[]");  // empty: the walk opens every other
                return;
            case json::value_t::object:
                put(out_, "{}");
                return;
            default:  // binary and discarded values, which no parse makes
                library().dump(value, false, false, 0);
                return;
        }
    }

    // Decimal digits and a leading '-', as the library writes integers.
    template <class Integer>
    void integer(Integer x) {
        char text[24];
        const auto written = std::to_chars(text, text + sizeof text, x);
        put(out_, std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
    }

    // A string in quotes; `holder` is the value that holds it, null for a key.
    // One that needs escapes or holds non-ASCII bytes is left to the library,
    // whose checks of its encoding give the failures.
    void string(const std::string& s, const json* holder) {
        if (std::all_of(s.begin(), s.end(), dumps_as_is)) {
            put(out_, '"');
            put(out_, s);
            put(out_, '"');
        } else if (holder != nullptr) {
            library().dump(*holder, false, false, 0);
        } else {
            library().dump(json(s), false, false, 0);
        }
    }

    // Made the first time it is needed: it allocates its indent buffer.
    nlohmann::detail::serializer<json>& library() {
        if (!library_) {
            // Not owned: the adapter lives as long as this object.
            const nlohmann::detail::output_adapter_t<char> adapter(std::shared_ptr<void>(), &adapter_);
            library_.emplace(adapter, ' ', nlohmann::detail::error_handler_t::strict);
        }
        return *library_;
    }

    Out& out_;
    Adapter<Out> adapter_;
    std::optional<nlohmann::detail::serializer<json>> library_;
};

}  // namespace

std::string dump_compact(const nlohmann::json& value) {
    std::string text;
    Dumper<std::string>(text).dump(value);
    return text;
}

void dump_compact(const nlohmann::json& value, OutputText& out) { Dumper<OutputText>(out).dump(value); }

}  // namespace Pelmora
