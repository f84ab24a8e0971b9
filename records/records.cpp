// The record-set calls: the one-pass route where it takes the text, else the
// document route, which is also Pelmo::encode and Pelmo::decode.
#include "records/records.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records/dump.h"
#include "records/record_work.h"
#include "records/routes.h"
#include "records/similarity.h"

namespace Pelmora {
namespace {

using nlohmann::json;

// Visits the records of a set in the library's iteration order (an array's
// elements, an object's values by key, nothing for null, any other value as
// itself), with each one's place.
template <class Visit>
void for_each_record(const json& records, Visit&& visit) {
    std::size_t index = 0;
    for (auto it = records.begin(); it != records.end(); ++it, ++index) {
        visit(*it, RecordAt{index, records.is_object() ? &it.key() : nullptr});
    }
}

// The compact dump in an output text of length + 1 chars; the document is
// released as soon as it is dumped.
char* to_output(Document result) {
    OutputText text;
    dump_compact(*result, text);
    release(*result);
    return text.release();
}

// Runs `work` on a set, reporting its failure as the call does.
template <class Work>
json reporting(RouteCounts& counts, Work&& work) {
    SetWork set(counts);
    try {
        return work(set);
    } catch (const std::exception& e) {
        set.report(e);
    }
}

}  // namespace

char* encode_records(const Pelmo& codec, const char* text) {
    RouteCounts counts;
    return encode_records(codec, text, counts);
}

char* decode_records(const Pelmo& codec, const char* text, const double* query) {
    RouteCounts counts;
    return decode_records(codec, text, query, counts);
}

char* encode_records(const Pelmo& codec, const char* text, RouteCounts& counts) {
    OnePass one_pass = encode_in_one_pass(codec, text, counts);
    if (one_pass.output) {
        return one_pass.output->release();
    }
    return encode_by_document(codec, text, counts);
}

char* decode_records(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts) {
    OnePass one_pass = decode_in_one_pass(codec, text, query, counts);
    if (one_pass.output) {
        return one_pass.output->release();
    }
    return decode_by_document(codec, text, query, counts);
}

char* encode_by_document(const Pelmo& codec, const char* text, RouteCounts& counts) {
    ++counts.document_runs;
    Document result;
    {
        const Document records = parse_record_set(text, Call::encode);
        *result = reporting(counts, [&](SetWork& work) { return encode_set(codec, *records, work); });
    }
    return to_output(std::move(result));
}

char* decode_by_document(const Pelmo& codec, const char* text, const double* query, RouteCounts& counts) {
    ++counts.document_runs;
    Document result;
    {
        const Document records = parse_record_set(text, Call::decode);
        if (query == nullptr) {
            throw std::invalid_argument("The argument query is null.");
        }
        // No record, no score: an empty set never reads the query.
        const Vector q = records->empty() ? Vector() : Vector(Eigen::Map<const Vector>(query, codec.dim()));
        *result = reporting(counts, [&](SetWork& work) { return decode_set(codec, *records, q, work); });
    }
    return to_output(std::move(result));
}

json encode_set(const Pelmo& codec, const json& records, SetWork& work) {
    RecordEncoder encoder(codec);
    Document result(json::array());
    for_each_record(records, [&](const json& record, const RecordAt& at) {
        work.begin(at);
        Document encoded(encode_record(encoder, record, work));
        result->push_back(std::move(*encoded));
    });
    return result.take();
}

json decode_set(const Pelmo& codec, const json& records, const Vector& query, SetWork& work) {
    RecordDecoder decoder(codec);
    // The opened records in the set's order, then in their ranks.
    Document opened(json::array());
    std::vector<double> similarities;
    for_each_record(records, [&](const json& record, const RecordAt& at) {
        work.begin(at);
        OpenedRecord o = open_record(decoder, record, query, work);
        Document r(json::object());
        (*r)["filter"].swap(*o.filter);
        (*r)["id"] = std::move(o.id);
        (*r)["meta"].swap(*o.meta);
        (*r)["similarity"] = o.similarity;
        put_reals((*r)["vector"], static_cast<std::size_t>(o.v.size()), [&](std::size_t i) { return o.v[i]; });
        similarities.push_back(o.similarity);
        opened->push_back(std::move(*r));
    });

    Document result(json::array());
    result->get_ptr<json::array_t*>()->reserve(similarities.size());
    for (const std::size_t i : ranking(similarities, codec.space())) {
        result->push_back(std::move((*opened)[i]));
    }
    return result.take();
}

json Pelmo::encode(const json& records) const {
    RouteCounts counts;
    SetWork work(counts);
    return encode_set(*this, records, work);
}

json Pelmo::decode(const json& records, const Vector& query) const {
    RouteCounts counts;
    SetWork work(counts);
    return decode_set(*this, records, query, work);
}

}  // namespace Pelmora
