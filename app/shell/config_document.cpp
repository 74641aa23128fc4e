/*
 * Reads and writes the configuration document kept scrambled in the store, with lookups that
 * tolerate missing or wrongly typed entries. The document is parsed anew on every read.
 */
#include "shell/config_document.h"

#include "shell/preference_store.h"

namespace configdoc {

std::optional<Json> parseObject(std::string_view text) {
    // The last argument turns parse exceptions off; malformed text gives a discarded value, tested
    // next.
    auto doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

std::optional<Json> read(const PreferenceStore& store) {
    return parseObject(store.getScrambled(pref::kConfig));
}

void write(PreferenceStore& store, std::string_view documentText) {
    store.setScrambled(pref::kConfig, documentText);
}

std::string anyAsText(const Json& object, std::string_view key) {
    if (!object.is_object())
        return "null";
    auto it = object.find(key);
    // A missing key and a JSON null both give the text "null".
    if (it == object.end() || it->is_null())
        return "null";
    if (it->is_string())
        return it->get<std::string>();
    // Other types are returned as JSON text, 5 as "5"; invalid UTF-8 is replaced instead of
    // throwing.
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text(const Json& object, std::string_view key, std::string_view fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string())
            return it->get<std::string>();
    }
    return std::string(fallback);
}

const Json& section(const Json& object, std::string_view key) {
    // Static, so the returned reference stays valid. A found section instead lives only as long as
    // the caller's object.
    static const Json kEmpty = Json::object();
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_object())
            return *it;
    }
    return kEmpty;
}

int64_t timeStamp(const PreferenceStore& store, const std::string& key) {
    return store.getInt(key).value_or(0);
}

}  // namespace configdoc
