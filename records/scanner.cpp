#include "records/scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

// fast_float checks an invariant of its own with assert(), which would abort
// the host where NDEBUG is not set, as in every build here: compiled out in the
// shipped libraries like the JSON library's checks (records/json.h).
#if !PEL_DEPENDENCY_ASSERTIONS && !defined(NDEBUG)
#define NDEBUG
#include <fast_float/fast_float.h>
#undef NDEBUG
#include <cassert>  // assert() as NDEBUG has it again, for what follows
#else
#include <fast_float/fast_float.h>
#endif

#include "records/dump.h"
#include "records/json.h"

namespace Pelmora {
namespace {

using nlohmann::json;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value the codec never reads, skipped or replaced by a later member of the
// same name, must be JSON as much as the rest of the text.
void require_json(std::string_view value) {
    if (!json::accept(value)) {
        throw NotJson{};
    }
}

// A repeated member is read again; the last one counts, as in the document.
void replace(std::string_view& member, std::string_view value) {
    if (!member.empty()) {
        require_json(member);
    }
    member = value;
}

// Skips a run of digits from `p` and returns its length; sets `nonzero` if
// one of them is not 0.
std::size_t skip_digits(const char*& p, const char* end, bool& nonzero) {
    const char* first = p;
    while (p != end && is_digit(*p)) {
        nonzero = nonzero || *p != '0';
        ++p;
    }
    return static_cast<std::size_t>(p - first);
}

// One JSON number from `p`, read as the JSON library reads it: an integer is
// read as such and then converted ("-0" is +0.0), any other number rounded
// correctly from its digits. A number beyond the range of a double, or so
// small that it rounds to zero, is left to the library (Unread). With
// `null_is_nan`, null is read as NaN.
double read_number(const char*& p, const char* end, bool null_is_nan) {
    const char* first = p;
    if (null_is_nan && end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
        p += 4;
        return std::numeric_limits<double>::quiet_NaN();
    }
    bool integer = true;
    bool nonzero = false;  // a digit of the significand that is not 0
    if (p != end && *p == '-') {
        ++p;
    }
    if (p != end && *p == '0') {
        ++p;
    } else if (p != end && *p >= '1' && *p <= '9') {
        skip_digits(p, end, nonzero);
    } else {
        throw Unread{};
    }
    if (p != end && *p == '.') {
        ++p;
        integer = false;
        if (skip_digits(p, end, nonzero) == 0) {
            throw Unread{};
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        integer = false;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        bool ignored = false;
        if (skip_digits(p, end, ignored) == 0) {
            throw Unread{};
        }
    }
    // The grammar is checked above; fast_float rounds the digits correctly
    // and, like strtod, gives an infinity or a zero where the value is out
    // of range.
    double x = 0.0;
    const auto [at, error] = fast_float::from_chars(first, p, x);
    if (error != std::errc() || at != p || std::isinf(x) || (x == 0.0 && nonzero)) {
        throw Unread{};
    }
    // Every integer rounds to the same double either way, but a negative
    // zero integer is the integer 0.
    return integer && x == 0.0 ? 0.0 : x;
}

}  // namespace

Scanner::Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
        p_ += 3;
    }
}

void Scanner::skip_blanks() {
    while (p_ != end_ && is_blank(*p_)) {
        ++p_;
    }
}

bool Scanner::take(char c) {
    skip_blanks();
    if (p_ != end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return false;
}

void Scanner::expect_close() {
    if (!take(']')) {
        throw NotJson{};
    }
}

void Scanner::expect_end() {
    skip_blanks();
    if (p_ != end_) {
        throw NotJson{};
    }
}

Members Scanner::record(Vector& v, Eigen::Index dim, bool null_is_nan) {
    Members members;
    bool vector = false;
    if (!take('{')) {
        throw Unread{};
    }
    if (!take('}')) {
        do {
            const std::string_view name = member_name();
            if (!take(':')) {
                throw Unread{};
            }
            skip_blanks();
            if (name == "vector") {
                numbers(v, dim, null_is_nan);
                vector = true;
            } else if (name == "id") {
                replace(members.id, value(kInRecord));
            } else if (name == "filter") {
                replace(members.filter, value(kInRecord));
            } else if (name == "meta") {
                replace(members.meta, value(kInRecord));
            } else {
                require_json(value(kInRecord));
            }
        } while (take(','));
        if (!take('}')) {
            throw Unread{};
        }
    }
    if (members.id.empty() || members.filter.empty() || members.meta.empty() || !vector) {
        throw Unread{};
    }
    return members;
}

void Scanner::numbers(Vector& v, Eigen::Index dim, bool null_is_nan) {
    if (!take('[')) {
        throw Unread{};
    }
    Eigen::Index count = 0;
    if (!take(']')) {
        do {
            skip_blanks();
            if (count == v.size()) {
                if (count >= dim) {
                    throw Unread{};
                }
                v.conservativeResize(std::min(dim, std::max<Eigen::Index>(2 * count, 64)));
            }
            v[count++] = read_number(p_, end_, null_is_nan);
        } while (take(','));
        if (!take(']')) {
            throw Unread{};
        }
    }
    if (count != dim) {
        throw Unread{};
    }
}

std::string_view Scanner::value(std::size_t enclosing) {
    const char* first = p_;
    if (p_ == end_ || std::strchr("\"{[-0123456789tfn", *p_) == nullptr || *p_ == '\0') {
        throw NotJson{};
    }
    std::size_t depth = 0;
    do {
        if (p_ == end_) {
            throw NotJson{};
        }
        const char c = *p_++;
        if (c == '"') {
            skip_string();
        } else if (c == '[' || c == '{') {
            if (++depth + enclosing > kMaxJsonDepth) {
                throw NotJson{};
            }
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                throw NotJson{};
            }
            --depth;
        } else if (depth == 0) {
            while (p_ != end_ && !is_blank(*p_) && *p_ != ',' && *p_ != '}' && *p_ != ']') {
                ++p_;
            }
        }
    } while (depth > 0);
    return std::string_view(first, static_cast<std::size_t>(p_ - first));
}

bool Scanner::rest_is_json(bool at_start) {
    try {
        if (take(']')) {
            skip_blanks();
            return p_ == end_;
        }
        if (!at_start && !take(',')) {
            return false;
        }
        do {
            skip_blanks();
            if (!json::accept(value(kInSet))) {
                return false;
            }
        } while (take(','));
        expect_close();
        expect_end();
        return true;
    } catch (const NotJson&) {
        return false;
    }
}

// A member name without escapes or non-ASCII bytes.
std::string_view Scanner::member_name() {
    if (!take('"')) {
        throw Unread{};
    }
    const char* first = p_;
    while (p_ != end_ && dumps_as_is(*p_)) {
        ++p_;
    }
    if (p_ == end_ || *p_ != '"') {
        throw Unread{};
    }
    return std::string_view(first, static_cast<std::size_t>(p_++ - first));
}

// From after an opening quote to after its closing one.
void Scanner::skip_string() {
    while (p_ != end_) {
        const char c = *p_++;
        if (c == '"') {
            return;
        }
        if (c == '\\') {
            if (p_ == end_) {
                break;
            }
            ++p_;
        }
    }
    throw NotJson{};
}

Document parse_value(std::string_view text) {
    try {
        return parse_document(text);
    } catch (const json::exception&) {
        throw NotJson{};
    }
}

Text string_of(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && std::all_of(text.begin() + 1, text.end() - 1, dumps_as_is) &&
        text.back() == '"') {
        return {std::string(text.substr(1, text.size() - 2)), std::string(text)};
    }
    const Document value = parse_value(text);
    if (!value->is_string()) {
        throw Unread{};
    }
    return {value->get<std::string>(), dump_compact(*value)};
}

std::string dumped(std::string_view text) {
    if (text == "null") {
        return "null";
    }
    return dump_compact(*parse_value(text));
}

}  // namespace Pelmora
