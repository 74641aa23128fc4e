#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The typed values that travel over the UI engine's channels. Free of Qt so that the codec can be
// fuzzed and used on either side of a channel.
namespace viewhost {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// A map that keeps its entries in insertion order. Keys may be values of any type. A map decoded
// from the wire keeps its entries exactly as sent, duplicates included; lookups then see the last
// entry for a key, as the sender's own map would have.
class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;

    EncodableMap();
    EncodableMap(std::initializer_list<Entry> entries);
    EncodableMap(const EncodableMap&);
    EncodableMap(EncodableMap&&) noexcept;
    EncodableMap& operator=(const EncodableMap&);
    EncodableMap& operator=(EncodableMap&&) noexcept;
    ~EncodableMap();

    // The value of the last entry with `key`, or nullptr.
    const EncodableValue* findKey(const EncodableValue& key) const;
    EncodableValue* findKey(const EncodableValue& key);
    // A string key: the common case, without building a value to compare.
    const EncodableValue* find(std::string_view key) const;
    const EncodableValue* find(const std::string& key) const { return find(std::string_view(key)); }
    const EncodableValue* find(const char* key) const { return find(std::string_view(key)); }

    // Replaces the value of an existing key in place, else appends the entry.
    void set(EncodableValue key, EncodableValue value);
    // Appends without looking for an existing key (the decoder's path: linear, never quadratic).
    void append(EncodableValue key, EncodableValue value);

    // Defined below, where EncodableValue is complete.
    using const_iterator = std::vector<Entry>::const_iterator;
    size_t size() const;
    bool empty() const;
    const std::vector<Entry>& entries() const { return m_entries; }
    const_iterator begin() const;
    const_iterator end() const;
    void reserve(size_t n);

    // Entry by entry, in order.
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<Entry> m_entries;
};

using ValueVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                  std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                  std::vector<double>, EncodableList, EncodableMap>;

// null, bool, int32, int64, double, UTF-8 string, byte/int32/int64/double lists, list, map.
// Holds its variant rather than deriving from it, so that no std comparison operators are found
// for it (their constraints recurse through the list and map types).
class EncodableValue {
public:
    EncodableValue() = default;
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> &&
             std::is_constructible_v<ValueVariant, T&&>) EncodableValue(T&& value)
        : m_value(std::forward<T>(value)) {}
    // Without this a string literal could pick the bool alternative.
    EncodableValue(const char* text) : m_value(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(m_value);
    }
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&m_value);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(&m_value);
    }

    const ValueVariant& variant() const { return m_value; }
    ValueVariant& variant() { return m_value; }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return a.m_value == b.m_value;
    }

private:
    ValueVariant m_value;
};

inline size_t EncodableMap::size() const {
    return m_entries.size();
}
inline bool EncodableMap::empty() const {
    return m_entries.empty();
}
inline EncodableMap::const_iterator EncodableMap::begin() const {
    return m_entries.begin();
}
inline EncodableMap::const_iterator EncodableMap::end() const {
    return m_entries.end();
}
inline void EncodableMap::reserve(size_t n) {
    m_entries.reserve(n);
}

// "null", "bool", "int32", ... for messages.
const char* typeName(const EncodableValue& value);

template <typename T>
constexpr const char* typeNameOf() {
    if constexpr (std::is_same_v<T, std::monostate>)
        return "null";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, int32_t>)
        return "int32";
    else if constexpr (std::is_same_v<T, int64_t>)
        return "int64";
    else if constexpr (std::is_same_v<T, double>)
        return "double";
    else if constexpr (std::is_same_v<T, std::string>)
        return "string";
    else if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
        return "byte list";
    else if constexpr (std::is_same_v<T, std::vector<int32_t>>)
        return "int32 list";
    else if constexpr (std::is_same_v<T, std::vector<int64_t>>)
        return "int64 list";
    else if constexpr (std::is_same_v<T, std::vector<double>>)
        return "double list";
    else if constexpr (std::is_same_v<T, EncodableList>)
        return "list";
    else if constexpr (std::is_same_v<T, EncodableMap>)
        return "map";
    else
        static_assert(sizeof(T) == 0, "not a value type");
}

// A short readable form for diagnostics and test failures: 5, "text", [1, 2], {"k": true}.
std::string describe(const EncodableValue& value, size_t maxLength = 200);

}  // namespace viewhost
