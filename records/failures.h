// The order in which a record-set call reports its failures, which both routes
// take from here:
// 1. the text of the set: nested beyond the bound, then not JSON (for encode
//    RecordSetNotParsed, for decode the JSON library's own exception);
// 2. the call's own faults, before any record: the working set's checks
//    (record_work.h);
// 3. the first record at fault, in the set's order, with its place;
// and exhausted memory or a failure of the random source wherever they
// happen, never with a record's place. The document route meets them in this
// order as it goes. The one-pass route reads the text as it works, so when its
// work fails it checks the rest of the text before it reports the failure.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "records/document.h"
#include "sealing/aes_cbc.h"

namespace Pelmora {

// Which call a record-set text is read for: a text that does not parse fails
// encode as RecordSetNotParsed, decode as the JSON library's own exception.
enum class Call { encode, decode };

// Throws what step 1 gives for `text`, and returns if the text parses. Builds
// no document.
void check_record_set_text(std::string_view text, Call call);

// The document of `text`, after step 1.
Document parse_record_set(std::string_view text, Call call);

// Where a failing record stands in its set: the index in iteration order and,
// when the set is a JSON object, the member that holds the record.
struct RecordPlace {
    std::size_t index = 0;
    std::optional<std::string> member;

    // "Record at index 3", or "Record \"filter\" of the record set, an object".
    std::string describe() const;
};

// A failure in the work on one record, as a call reports it: the record's
// place, ": ", and the failure's own message, so that a user with a thousand
// records need not bisect to find the broken one.
class RecordFailure : public std::runtime_error {
public:
    RecordFailure(const RecordPlace& place, const char* message);
};

// What one call did, for tests that every record is worked once: whether the
// document route ran, and how many records were begun, by either route.
struct RouteCounts {
    unsigned document_runs = 0;
    std::size_t records_worked = 0;
};

// A record of a set: its index in the set's iteration order and, in a set
// given as an object, the member that holds it (null otherwise).
struct RecordAt {
    std::size_t index;
    const std::string* member;
};

// One call's work on the records of its set: counts each record begun, and
// keeps the place of the record whose fault ends the call (step 3).
class SetWork {
public:
    explicit SetWork(RouteCounts& counts) : counts_(counts) {}

    void begin(const RecordAt& at) {
        at_ = at;
        ++counts_.records_worked;
    }

    // Runs work on the record begun last. A failure there passes on
    // unchanged, the record's place kept for the report; exhausted memory and
    // a failure of the random source keep none.
    template <class Work>
    auto run(Work&& work) -> decltype(work()) {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const RandomSourceError&) {
            throw;
        } catch (const std::exception&) {
            keep_place();
            throw;
        }
    }

    const std::optional<RecordPlace>& failed() const { return failed_; }

    // Called while `e` is being handled: throws it as the call reports it,
    // with the place of the record whose fault it is, or else unchanged.
    [[noreturn]] void report(const std::exception& e) const;

private:
    void keep_place();

    RouteCounts& counts_;
    RecordAt at_{0, nullptr};
    std::optional<RecordPlace> failed_;
};

}  // namespace Pelmora
