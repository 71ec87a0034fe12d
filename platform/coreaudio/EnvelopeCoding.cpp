/*
 * Every builder here ends in makeEnvelope and both readers in one keyed lookup, so building and
 * opening agree on the key.
 */
#include "platform/coreaudio/EnvelopeCoding.h"

#include "platform/foundation/PropertyListSerialization.h"

namespace platform {

PlistValue makeEnvelope(PlistValue payload) {
    PlistDictionary d;
    d.set(kCustomPropertyDataKey, std::move(payload));
    return PlistValue(std::move(d));
}

PlistRef makeEnvelopeRef(PlistValue payload) { return makePlistRef(makeEnvelope(std::move(payload))); }

const PlistValue* envelopePayload(const PlistValue& envelope) { return envelope.get(kCustomPropertyDataKey); }

const PlistValue* envelopePayload(const PlistRef& envelope) {
    // An empty reference answers like a missing key, so callers need one null test.
    return envelope ? envelopePayload(*envelope) : nullptr;
}

std::optional<PlistValue> makePlistEnvelope(const PlistValue& dictionaryOrArray) {
    auto data = PropertyListSerialization::dataFromValue(dictionaryOrArray, PropertyListSerialization::Format::XML);
    // A failed serialization gives no envelope rather than one with an empty payload.
    if (!data) return std::nullopt;
    return makeEnvelope(PlistValue(std::move(*data)));
}

}  // namespace platform
