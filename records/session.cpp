/*
 * Sets up the per-call working set that both record routes use. The constructors run the key,
 * dimension, cipher-key and metric checks before any record is read. Each transform builds its
 * matrix or inverse, and the noise vector, on first use and reuses them for every later record.
 * Encoding blends noise and then applies the matrix; decoding undoes this in reverse order.
 */
#include "records/session.h"

#include "records/similarity.h"

namespace Pelmora {

namespace {

// Runs the decoding-dimension check inside cipher_'s initializer, so it fails after the seeds
// check and before the cipher-key check.
const std::string& decoding_key(const Pelmo& codec) {
    require_decoding_dimension(codec.dim());
    return codec.key();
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
    // Key field 0 is parsed only when noise is on, so a decoder without noise never fails on it;
    // noise_field_ stays 0.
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

}  // namespace Pelmora
