// Record sets in one pass over their text, without a document of the whole
// set: every text whose value begins as an array. A record in the shape hosts
// send is read by the scanner (scanner.h); a record of any other shape is read
// whole by the JSON library and worked as the document route works it
// (record_work.h). The output is written straight into the text handed to the
// host, byte for byte what the document of the result would dump.
//
// Failures are those of the document route, message for message. That route
// parses the whole text before it works on any record, so a text that is not
// JSON outranks every failure of the work: when the work fails, the rest of
// the text is checked before the failure is reported, and when the text fails,
// the document route's own checks of it give the message (a parse error names
// its position in the whole text). No record is read or worked twice.
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records/dump.h"
#include "records/record_work.h"
#include "records/routes.h"
#include "records/scanner.h"
#include "records/similarity.h"

namespace Pelmora {
namespace {

constexpr const char* kNotAnArray = "the record set is not an array";

void append_numbers(OutputText& out, const Vector& v) {
    out.append('[');
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        out.append_number(v[i]);
    }
    out.append(']');
}

// Room for the output text. An encoded or an opened record is about as long as
// its input record; the margin keeps the text from having to move while it
// grows, and costs nothing until it is written.
std::size_t expected_output_size(std::string_view input) { return input.size() + input.size() / 2 + 4096; }

// A set of records read from a text, with what the route knows of where it
// stands when something fails.
class SetReading {
public:
    SetReading(std::string_view text, Call call, RouteCounts& counts)
        : text_(text), call_(call), scanner_(text), work_(counts) {}

    Scanner& scanner() { return scanner_; }
    SetWork& work() { return work_; }

    // Reads the next record with `read`, the route's own reading of the shape
    // hosts send, and returns nothing; or, for a record of another shape,
    // returns the whole record as the JSON library reads it. Either way the
    // work on the record begins.
    template <class Read>
    std::optional<Document> next_record(Read&& read) {
        const char* start = scanner_.position();
        bool unread = false;
        try {
            read(scanner_);
        } catch (const Unread&) {
            unread = true;
        }
        std::optional<Document> record;
        if (unread) {
            scanner_.rewind(start);
            scanner_.skip_blanks();
            record.emplace(parse_value(scanner_.value(Scanner::kInSet)));
        }
        work_.begin({records_read_++, nullptr});
        return record;
    }

    // Runs the reading and working of the set. Exhausted memory passes at
    // once; every other failure is reported as the document route would.
    template <class Body>
    OnePass run(Body&& body) {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const NotJson&) {
            fail_on_text();
        } catch (const std::exception& e) {
            // A text that does not parse outranks every failure of the work.
            if (!scanner_.rest_is_json(records_read_ == 0)) {
                fail_on_text();
            }
            work_.report(e);
        }
    }

private:
    [[noreturn]] void fail_on_text() {
        check_record_set_text(text_, call_);
        throw std::logic_error("The one-pass reader refused a record set that parses.");
    }

    std::string_view text_;
    Call call_;
    Scanner scanner_;
    SetWork work_;
    std::size_t records_read_ = 0;
};

}  // namespace

OnePass encode_in_one_pass(const Pelmo& codec, std::string_view text, RouteCounts& counts) {
    SetReading set(text, Call::encode, counts);
    Scanner& scanner = set.scanner();
    if (!scanner.take('[')) {
        return {std::nullopt, kNotAnArray};
    }
    return set.run([&]() -> OnePass {
        RecordEncoder encoder(codec);
        OutputText out(expected_output_size(text));
        out.append('[');
        if (!scanner.take(']')) {
            Vector v;
            bool first = true;
            do {
                out.append(first ? "" : ",");
                first = false;
                std::optional<Text> id;
                std::string filter, meta;
                const std::optional<Document> record = set.next_record([&](Scanner& s) {
                    const Members m = s.record(v, codec.dim(), false);
                    id = string_of(m.id);
                    filter = dumped(m.filter);
                    meta = dumped(m.meta);
                });
                if (record) {
                    dump_compact(*Document(encode_record(encoder, **record, set.work())), out);
                    continue;
                }
                const std::string sealed = set.work().run([&] {
                    std::string s = encoder.seal(meta);
                    encoder.transform(v);
                    return s;
                });

                out.append("{\"filter\":");
                out.append(filter);
                out.append(",\"id\":");
                out.append(id->dumped);
                out.append(",\"meta\":\"");
                out.append(sealed);  // base64 and ':' only: nothing to escape
                out.append("\",\"vector\":");
                append_numbers(out, v);
                out.append('}');
            } while (scanner.take(','));
            scanner.expect_close();
        }
        scanner.expect_end();
        out.append(']');
        return {std::move(out), nullptr};
    });
}

OnePass decode_in_one_pass(const Pelmo& codec, std::string_view text, const double* query, RouteCounts& counts) {
    SetReading set(text, Call::decode, counts);
    Scanner& scanner = set.scanner();
    if (!scanner.take('[')) {
        return {std::nullopt, kNotAnArray};
    }
    return set.run([&]() -> OnePass {
        if (query == nullptr) {
            throw std::invalid_argument("The argument query is null.");
        }
        RecordDecoder decoder(codec);
        const int dim = codec.dim();

        // What each opened record writes before its similarity, then its
        // vector: the text is finished once the ranking is known.
        struct Opened {
            std::string head;
            Vector v;
        };
        std::vector<Opened> opened;
        std::vector<double> similarities;
        auto append_head = [](std::string& head, const std::string& filter, const std::string& id,
                              const std::string& meta) {
            head.reserve(filter.size() + id.size() + meta.size() + 40);
            head.append("{\"filter\":").append(filter);
            head.append(",\"id\":").append(id);
            head.append(",\"meta\":").append(meta);
            head.append(",\"similarity\":");
        };
        Vector q;
        if (!scanner.take(']')) {
            q = Eigen::Map<const Vector>(query, dim);
            // A vector of `dim` numbers is made only once a record has held one.
            Eigen::Index room = 0;
            do {
                Vector v(room);
                std::optional<Text> id, sealed;
                std::string filter;
                const std::optional<Document> record = set.next_record([&](Scanner& s) {
                    const Members m = s.record(v, dim, true);
                    id = string_of(m.id);
                    filter = dumped(m.filter);
                    sealed = string_of(m.meta);
                });
                if (record) {
                    OpenedRecord o = open_record(decoder, **record, q, set.work());
                    std::string head;
                    append_head(head, dump_compact(*o.filter), dump_compact(nlohmann::json(o.id)),
                                dump_compact(*o.meta));
                    opened.push_back({std::move(head), std::move(o.v)});
                    similarities.push_back(o.similarity);
                    continue;
                }
                room = dim;
                set.work().run([&] { decoder.transform(v); });
                const double similarity = decoder.score(q, v);
                const std::string meta = set.work().run([&] { return dump_compact(*decoder.open(sealed->value)); });

                std::string head;
                append_head(head, filter, id->dumped, meta);
                opened.push_back({std::move(head), std::move(v)});
                similarities.push_back(similarity);
            } while (scanner.take(','));
            scanner.expect_close();
        }
        scanner.expect_end();

        const std::vector<std::size_t> order = ranking(similarities, codec.space());
        OutputText out(expected_output_size(text));
        out.append('[');
        for (std::size_t rank = 0; rank < order.size(); ++rank) {
            Opened& o = opened[order[rank]];
            if (rank > 0) {
                out.append(',');
            }
            out.append(o.head);
            out.append_number(similarities[order[rank]]);
            out.append(",\"vector\":");
            append_numbers(out, o.v);
            out.append('}');
            o = Opened{};  // what is written is no longer needed
        }
        out.append(']');
        return {std::move(out), nullptr};
    });
}

}  // namespace Pelmora
