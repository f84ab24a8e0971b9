// What a record-set call does to each record, by either route: the call's
// working set (the cipher object, the transform or its inverse, the noise
// vector), and the work on one record read as a JSON value, which the one-pass
// route also takes for a record whose text it does not read itself.
//
// Construction of the working set runs every check that comes before the first
// record, in the order hosts see their failures; it builds nothing that grows
// with the dimension. The matrix, its inverse and the noise vector are built
// when the first record needs them, so an empty record set costs the same at
// any dimension.
#pragma once

#include <optional>
#include <string>

#include "records/document.h"
#include "records/failures.h"
#include "records/json.h"
#include "sealing/aes_cbc.h"
#include "transform/blocks.h"
#include "transform/pelmo.h"

namespace Pelmora {

class RecordEncoder {
public:
    // Key fields 1 to 3 and the dimension, the cipher key, key field 0, the
    // metric name: each fails with its own message, in this order.
    explicit RecordEncoder(const Pelmo& codec);

    // The sealed metadata text of `text` under a fresh IV.
    std::string seal(const std::string& text) { return cipher_.encrypt(text); }

    // Blends v with the noise and multiplies it by the matrix. v must have
    // `dim` components.
    void transform(Vector& v);

    int dim() const { return codec_.dim(); }

private:
    const Pelmo& codec_;
    TransformSeeds seeds_;
    AES_CBC cipher_;
    int noise_field_;
    std::optional<BlockMatrix> matrix_;
    std::optional<Vector> noise_;
};

class RecordDecoder {
public:
    // Key fields 1 to 3 and the dimension, the dimension decoding needs, the
    // cipher key, key field 0 (when noise is on), the metric name.
    explicit RecordDecoder(const Pelmo& codec);

    // Multiplies v by the inverse and removes the noise. v must have `dim`
    // components.
    void transform(Vector& v);

    // The similarity of the decoded vector v to the query.
    double score(const Vector& query, const Vector& v) const;

    // The JSON value of a sealed metadata text: opened, then held to the
    // nesting bound and parsed, whose errors pass as the JSON library's.
    Document open(const std::string& sealed);

    int dim() const { return codec_.dim(); }

private:
    const Pelmo& codec_;
    TransformSeeds seeds_;
    AES_CBC cipher_;
    int noise_field_ = 0;
    std::optional<InverseTransform> inverse_;
    std::optional<Vector> noise_;
};

// The encoded form of the record `work` has begun, read from its JSON value
// in the order that decides which fault a broken record reports: "id",
// "filter", "meta" (sealed at once), "vector".
nlohmann::json encode_record(RecordEncoder& encoder, const nlohmann::json& record, SetWork& work);

// The record `work` has begun, opened from its JSON value: every member read
// before any work on it, its metadata opened only after its vector is decoded
// and scored.
struct OpenedRecord {
    std::string id;
    Document filter;
    Document meta;
    double similarity = 0.0;
    Vector v;
};
OpenedRecord open_record(RecordDecoder& decoder, const nlohmann::json& record, const Vector& query, SetWork& work);

}  // namespace Pelmora
