#include "records/record_work.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "key/key.h"
#include "records/dump.h"
#include "records/similarity.h"
#include "transform/stages.h"

namespace Pelmora {
namespace {

using nlohmann::json;

const std::string& decoding_key(const Pelmo& codec) {
    require_decoding_dimension(codec.dim());
    return codec.key();
}

// The record's "vector" as exactly `dim` doubles. JSON integers become the
// nearest double; with `null_is_nan`, null becomes NaN, which is how an encoded
// NaN was written; every other kind is refused by the library's conversion.
// The blending and the matrix products assume `dim` components, so a vector of
// any other length ends the call here.
Vector read_vector(const json& record, int dim, bool null_is_nan) {
    const json& values = record.at("vector");
    if (!values.is_array()) {
        values.get<std::vector<double>>();  // the library's own refusal
    }
    if (dim < 0 || values.size() != static_cast<std::size_t>(dim)) {
        // Elements are checked first, as the library's conversion of the whole
        // array checked them before this test could be made.
        for (const json& x : values) {
            if (!(null_is_nan && x.is_null())) {
                x.get<double>();
            }
        }
        throw std::invalid_argument("\"vector\" holds " + std::to_string(values.size()) +
                                    " numbers, the dimension is " + std::to_string(dim) + ".");
    }
    Vector v(dim);
    Eigen::Index i = 0;
    for (const json& x : values) {
        v[i++] = null_is_nan && x.is_null() ? std::numeric_limits<double>::quiet_NaN() : x.get<double>();
    }
    return v;
}

}  // namespace

RecordEncoder::RecordEncoder(const Pelmo& codec)
    : codec_(codec),
      seeds_(transform_seeds(codec.key(), codec.dim())),
      cipher_(codec.key()),
      noise_field_(parse_key_field(codec.key(), 0)) {
    require_metric(codec.space());
}

void RecordEncoder::transform(Vector& v) {
    const Profile& profile = codec_.profile();
    if (!matrix_) {
        matrix_ = BlockMatrix::from_seeds(seeds_, codec_.dim(), profile);
        if (profile.noise_enabled) {
            noise_ = noise_vector(noise_field_, profile, codec_.dim());
        }
    }
    if (noise_) {
        blend(v, *noise_);
    }
    matrix_->apply(v);
}

RecordDecoder::RecordDecoder(const Pelmo& codec)
    : codec_(codec),
      seeds_(transform_seeds(codec.key(), codec.dim())),
      cipher_(decoding_key(codec)) {
    if (codec.profile().noise_enabled) {
        noise_field_ = parse_key_field(codec.key(), 0);
    }
    require_metric(codec.space());
}

void RecordDecoder::transform(Vector& v) {
    const Profile& profile = codec_.profile();
    if (!inverse_) {
        inverse_.emplace(seeds_, codec_.dim(), profile);
        if (profile.noise_enabled) {
            noise_ = noise_vector(noise_field_, profile, codec_.dim());
        }
    }
    inverse_->apply(v);
    if (noise_) {
        remove_noise(v, *noise_);
    }
}

double RecordDecoder::score(const Vector& query, const Vector& v) const {
    return similarity(query, v, codec_.space());
}

Document RecordDecoder::open(const std::string& sealed) {
    const std::string plaintext = cipher_.decrypt(sealed);
    require_json_depth(plaintext, "The metadata");
    return parse_document(plaintext);
}

json encode_record(RecordEncoder& encoder, const json& record, SetWork& work) {
    Document encoded;
    work.run([&] {
        std::string id = record.at("id").get<std::string>();
        Document filter = copy_of(record.at("filter"));
        std::string sealed = encoder.seal(dump_compact(record.at("meta")));
        Vector v = read_vector(record, encoder.dim(), false);
        encoder.transform(v);

        // Containers are swapped in, so that none is ever left outside a
        // Document, even when a member's node cannot be allocated.
        (*encoded)["filter"].swap(*filter);
        (*encoded)["id"] = std::move(id);
        (*encoded)["meta"] = std::move(sealed);
        put_reals((*encoded)["vector"], static_cast<std::size_t>(v.size()), [&](std::size_t i) { return v[i]; });
    });
    return encoded.take();
}

OpenedRecord open_record(RecordDecoder& decoder, const json& record, const Vector& query, SetWork& work) {
    OpenedRecord opened;
    std::string sealed;
    work.run([&] {
        opened.id = record.at("id").get<std::string>();
        opened.filter = copy_of(record.at("filter"));
        sealed = record.at("meta").get<std::string>();
        opened.v = read_vector(record, decoder.dim(), true);
        decoder.transform(opened.v);
    });
    // Outside the record's place: a query of another length is the call's
    // fault, and the first record would only be where it shows.
    opened.similarity = decoder.score(query, opened.v);
    work.run([&] { opened.meta = decoder.open(sealed); });
    return opened;
}

}  // namespace Pelmora
