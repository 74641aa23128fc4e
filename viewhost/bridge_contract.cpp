/*
 * Converts StartValues to and from its map by walking kStartFields, so both directions share one
 * set of keys and neither names a field.
 */
#include "bridge_contract.h"

namespace bridge {

viewhost::EncodableMap StartValues::toMap() const {
    viewhost::EncodableMap map;
    map.reserve(kStartFields.size());
    for (const StartField& field : kStartFields) {
        std::string key(field.key);
        // Appending skips the duplicate search, which is fine only while the keys in kStartFields
        // are all different.
        if (field.text)
            map.append(std::move(key), this->*field.text);
        else
            map.append(std::move(key), this->*field.number);
    }
    return map;
}

StartValues StartValues::fromMap(const viewhost::EncodableMap& map) {
    StartValues values;
    for (const StartField& field : kStartFields) {
        const viewhost::EncodableValue* value = map.find(field.key);
        if (!value)
            continue;
        if (field.text) {
            if (const std::string* s = value->getIf<std::string>())
                values.*field.text = *s;
        } else if (const int32_t* i = value->getIf<int32_t>()) {
            values.*field.number = *i;
        } else if (const int64_t* l = value->getIf<int64_t>()) {
            // The cast keeps the low 32 bits: 4294967297 reads as 1.
            values.*field.number = static_cast<int32_t>(*l);
        }
    }
    return values;
}

}  // namespace bridge
