// The JSON scanner of the one-pass route. It reads a record set's text front
// to back without a document of the whole set: a record in the shape hosts
// send (an object, members in any order, the last of a repeated member
// counting, further members skipped, "id" a string, "vector" plain JSON
// numbers) member by member, each "vector" straight into doubles; every other
// value it only delimits, by its brackets and quotes, for the JSON library to
// read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/document.h"
#include "transform/eigen.h"

namespace Pelmora {

// Thrown where a record's text leaves the shape the scanner reads itself: the
// JSON library then reads the whole record.
struct Unread {};

// Thrown where the text is sure not to parse: it is not JSON, or nests too
// deep. The document route's checks of the text then give its failure.
struct NotJson {};

// The texts of the members of a record that the codec reads, besides its
// "vector".
struct Members {
    std::string_view id, filter, meta;
};

class Scanner {
public:
    // A byte order mark at the start is skipped, as the JSON library does.
    explicit Scanner(std::string_view text);

    const char* position() const { return p_; }
    void rewind(const char* position) { p_ = position; }

    void skip_blanks();

    // Skips blanks and takes `c` if it comes next.
    bool take(char c);

    // The closing bracket of the set after its records (else NotJson).
    void expect_close();
    // Nothing but blanks after the set (else NotJson).
    void expect_end();

    // One record in the shape hosts send, all four members present (else
    // Unread). Its "vector" is read into v: exactly `dim` numbers, v growing up
    // to `dim` as numbers come, so that it never holds more than the text has
    // given; with `null_is_nan`, null is read as NaN.
    Members record(Vector& v, Eigen::Index dim, bool null_is_nan);

    // How many arrays and objects enclose a value: a record stands in the set,
    // a member's value in a record in the set.
    static constexpr std::size_t kInSet = 1;
    static constexpr std::size_t kInRecord = 2;

    // The text of one value with `enclosing` levels around it, found by its
    // brackets and quotes alone; the JSON library checks the rest when it
    // reads the value. That reading sees the value as a text of its own, so
    // whatever such a text may begin with and a value inside a document may
    // not (a byte order mark) is refused here, and so is nesting deeper than
    // the whole text may be.
    std::string_view value(std::size_t enclosing);

    // Whether the text from here on completes a JSON array, of values each of
    // which is JSON, with nothing after it: here is just after the opening
    // bracket (`at_start`) or just after a value.
    bool rest_is_json(bool at_start);

private:
    void numbers(Vector& v, Eigen::Index dim, bool null_is_nan);
    std::string_view member_name();
    void skip_string();

    const char* p_;
    const char* end_;
};

// The JSON value of a value's text, which the scanner has delimited: if the
// library refuses it, the whole text does not parse (NotJson).
Document parse_value(std::string_view text);

// A string member's value and its text in the output.
struct Text {
    std::string value;
    std::string dumped;
};
// The string a member's text holds (Unread when it holds another kind).
Text string_of(std::string_view text);

// The compact dump of a member's value.
std::string dumped(std::string_view text);

}  // namespace Pelmora
