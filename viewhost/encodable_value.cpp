/*
 * Keeps a map as a sequence of entries in insertion order and renders values as bounded text.
 * Look-ups scan from the back, so where append has left duplicate keys the latest entry wins, and
 * set overwrites that same entry. For the text, describe recurses through nested values while the
 * helpers add to one shared string, whose length is measured against the limit.
 */
#include "encodable_value.h"

#include <cstdio>

namespace viewhost {

EncodableMap::EncodableMap() = default;
// Going through set means a repeated key keeps its first position and takes its last value: a=1,
// b=2, a=3 becomes a=3, b=2.
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    m_entries.reserve(entries.size());
    for (const auto& e : entries)
        set(e.first, e.second);
}
EncodableMap::EncodableMap(const EncodableMap&) = default;
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap&) = default;
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

// The result points into m_entries, so a later set or append that grows the storage can invalidate
// it.
const EncodableValue* EncodableMap::findKey(const EncodableValue& key) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}

EncodableValue* EncodableMap::findKey(const EncodableValue& key) {
    return const_cast<EncodableValue*>(std::as_const(*this).findKey(key));
}

// Compares the text directly, without building an EncodableValue for the key; keys of other types
// are passed over.
const EncodableValue* EncodableMap::find(std::string_view key) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        const auto* k = it->first.getIf<std::string>();
        if (k && *k == key)
            return &it->second;
    }
    return nullptr;
}

void EncodableMap::set(EncodableValue key, EncodableValue value) {
    if (auto* existing = findKey(key)) {
        *existing = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Costs no scan, unlike set, but a repeated key leaves both entries in place, and both count in
// iteration and comparison.
void EncodableMap::append(EncodableValue key, EncodableValue value) {
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Order matters here: the same pairs inserted in a different order compare unequal.
bool EncodableMap::operator==(const EncodableMap& other) const {
    return m_entries == other.m_entries;
}

const char* typeName(const EncodableValue& value) {
    return std::visit([](const auto& v) { return typeNameOf<std::decay_t<decltype(v)>>(); },
                      value.variant());
}

namespace {

// Takes no limit, so a long text is added whole and describe cuts it afterwards.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: bytes of 0x80 and above would be negative and
            // pass for control characters. A newline comes out as \x0a, while UTF-8 bytes go
            // through unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

template <typename T>
void appendNumbers(std::string& out, const std::vector<T>& list, size_t limit) {
    out += '[';
    // The limit is tested before each element, so the last number and the closing bracket may run
    // past it.
    for (size_t i = 0; i < list.size() && out.size() < limit; ++i) {
        if (i)
            out += ", ";
        if constexpr (std::is_same_v<T, double>)
            out += std::to_string(list[i]);
        else
            out += std::to_string(static_cast<int64_t>(list[i]));
    }
    out += ']';
}

void appendValue(std::string& out, const EncodableValue& value, size_t limit, int depth) {
    if (out.size() >= limit)
        return;
    // Bounds the recursion: the outermost value has depth 0, so nine levels are printed and a
    // tenth becomes dots.
    if (depth > 8) {
        out += "...";
        return;
    }
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                                 std::is_same_v<T, double>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out += '[';
                for (size_t i = 0; i < v.size() && out.size() < limit; ++i) {
                    if (i)
                        out += ", ";
                    appendValue(out, v[i], limit, depth + 1);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out += '{';
                bool first = true;
                for (const auto& [k, val] : v) {
                    if (out.size() >= limit)
                        break;
                    if (!first)
                        out += ", ";
                    first = false;
                    appendValue(out, k, limit, depth + 1);
                    out += ": ";
                    appendValue(out, val, limit, depth + 1);
                }
                out += '}';
            } else {
                // Every type not matched above lands here and must be a vector of numbers; a new
                // alternative of another shape needs its own branch.
                appendNumbers(out, v, limit);
            }
        },
        value.variant());
}

}  // namespace

std::string describe(const EncodableValue& value, size_t maxLength) {
    std::string out;
    appendValue(out, value, maxLength, 0);
    // The checks along the way only stop further work, so the exact cut is made here. The dots
    // come on top: with maxLength 10 the result can have 13 bytes.
    if (out.size() > maxLength) {
        out.resize(maxLength);
        out += "...";
    }
    return out;
}

}  // namespace viewhost
