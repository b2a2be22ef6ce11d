#pragma once

// Descriptors of the JSON shapes the tool prints and reads.
//
// Every printed or read object type has one descriptor, a specialisation of
// JsonTypeInfo<T>, listing its members in written order; each member holds
// the property name (the JSON name is its camelCase form), a getter and,
// unless read-only, a setter. Enumerations have a JsonEnumInfo<E> listing
// their names. JsonValue<T> gives each value kind its JSON form; the writer
// below and the reader both work from these same descriptors, so a shape is
// stated once. A type without a descriptor cannot be printed: the closed set
// of registered types is checked at compile time.
//
//   template <> struct JsonTypeInfo<SplitResult> {
//       static constexpr const char* TypeName = "Vorn.Pagewright.Cli.SplitResult";
//       static const auto& Members() {
//           static const auto members = std::make_tuple(
//               JsonField("PageCount", &SplitResult::PageCount),
//               JsonField("Files", &SplitResult::Files));
//           return members;
//       }
//   };

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/JsonWriter.h"
#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Cli {

// The camelCase form of a property name: the leading run of capitals is
// lower-cased, except the last one of a run followed by a lower-case letter
// ("PageCount" -> "pageCount", "X" -> "x", "XMLData" -> "xmlData").
std::string JsonCamelCase(std::string_view propertyName);

// ---------------------------------------------------------------------------
// Members

// Marks a member that input cannot set (an input member matching it is skipped).
struct JsonNoSetter {};

template <class Owner, class Value, class Getter, class Setter>
class JsonMember {
public:
    using OwnerType = Owner;
    using ValueType = Value;
    static constexpr bool HasSetter = !std::is_same_v<Setter, JsonNoSetter>;

    JsonMember(const char* propertyName, Getter getter, Setter setter)
        : property_(propertyName),
          jsonName_(JsonCamelCase(propertyName)),
          get_(std::move(getter)),
          set_(std::move(setter)) {}

    const char* PropertyName() const { return property_; }
    const std::string& JsonName() const { return jsonName_; }
    decltype(auto) Get(const Owner& owner) const { return get_(owner); }
    void Set(Owner& owner, Value value) const
        requires HasSetter
    {
        set_(owner, std::move(value));
    }

private:
    const char* property_;
    std::string jsonName_;
    Getter get_;
    Setter set_;
};

// A public data member, read and written through its pointer to member.
template <class Owner, class Value>
auto JsonField(const char* propertyName, Value Owner::*field) {
    auto get = [field](const Owner& o) -> const Value& { return o.*field; };
    auto set = [field](Owner& o, Value v) { o.*field = std::move(v); };
    return JsonMember<Owner, Value, decltype(get), decltype(set)>(propertyName, get, set);
}

// A member computed by a getter and stored by a setter:
//   JsonProperty<PdfRect, double>("Width", [](const PdfRect& r) { return r.Width(); },
//                                 [](PdfRect& r, double v) { r.SetWidth(v); })
template <class Owner, class Value, class Getter, class Setter>
auto JsonProperty(const char* propertyName, Getter getter, Setter setter) {
    return JsonMember<Owner, Value, Getter, Setter>(propertyName, std::move(getter),
                                                    std::move(setter));
}

// A member that is written but never set from input.
template <class Owner, class Value, class Getter>
auto JsonReadOnly(const char* propertyName, Getter getter) {
    return JsonMember<Owner, Value, Getter, JsonNoSetter>(propertyName, std::move(getter),
                                                          JsonNoSetter{});
}

// ---------------------------------------------------------------------------
// Type descriptors (specialise these)

// Object types: TypeName (the full dotted name used in messages) and
// Members() returning a reference to a static tuple of JsonMember values.
template <class T>
struct JsonTypeInfo;

template <class E>
struct JsonEnumMember {
    const char* name;
    E value;
};

// Enumerations: TypeName, IsFlags, and Members, an array of JsonEnumMember<E>
// in declaration order.
template <class E>
struct JsonEnumInfo;

template <class T>
concept JsonObjectType = requires { JsonTypeInfo<T>::Members(); };

template <class E>
concept JsonEnumType = std::is_enum_v<E> && requires {
    JsonEnumInfo<E>::Members;
    JsonEnumInfo<E>::IsFlags;
};

// The text an enumeration value is written as: its declared name; for a
// flags enumeration a combination of member names joined by ", "; else
// nothing (the value is written as a number).
std::optional<std::string> JsonEnumName(int64_t value, bool isFlags,
                                        const std::vector<std::pair<const char*, int64_t>>& members);

// ---------------------------------------------------------------------------
// Value kinds. Each JsonValue<T> has IsNull (a null value is left out as a
// member and written as null elsewhere) and Write.

template <class T>
struct JsonValue;

template <class T>
void WriteJsonValue(JsonWriter& w, const T& value) {
    if (JsonValue<T>::IsNull(value))
        w.Null();
    else
        JsonValue<T>::Write(w, value);
}

template <>
struct JsonValue<bool> {
    static bool IsNull(bool) { return false; }
    static void Write(JsonWriter& w, bool v) { w.Bool(v); }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
             !std::is_same_v<T, char8_t> && !(std::is_unsigned_v<T> && sizeof(T) >= 8))
struct JsonValue<T> {
    static bool IsNull(T) { return false; }
    static void Write(JsonWriter& w, T v) { w.Int(static_cast<int64_t>(v)); }
};

template <>
struct JsonValue<double> {
    static bool IsNull(double) { return false; }
    static void Write(JsonWriter& w, double v) { w.Double(v); }
};

template <>
struct JsonValue<float> {
    static bool IsNull(float) { return false; }
    static void Write(JsonWriter& w, float v) { w.Float(v); }
};

template <>
struct JsonValue<std::u16string> {
    static bool IsNull(const std::u16string&) { return false; }
    static void Write(JsonWriter& w, const std::u16string& v) { w.String(v); }
};

// A byte array: a Base64 string.
template <>
struct JsonValue<Bytes> {
    static bool IsNull(const Bytes&) { return false; }
    static void Write(JsonWriter& w, const Bytes& v) { w.Base64(v); }
};

// A date and time: ISO 8601 text.
template <>
struct JsonValue<DateTime> {
    static bool IsNull(const DateTime&) { return false; }
    static void Write(JsonWriter& w, const DateTime& v) { w.Date(v); }
};

// The untyped data of an envelope that carries none.
template <>
struct JsonValue<std::monostate> {
    static bool IsNull(const std::monostate&) { return true; }
    static void Write(JsonWriter& w, const std::monostate&) { w.Null(); }
};

// An optional value: absent is null.
template <class T>
struct JsonValue<std::optional<T>> {
    static bool IsNull(const std::optional<T>& v) { return !v || JsonValue<T>::IsNull(*v); }
    static void Write(JsonWriter& w, const std::optional<T>& v) { WriteJsonValue(w, *v); }
};

// Referenced values (nested objects held by pointer): a null pointer is null.
template <class T>
struct JsonPointerValue {
    template <class P>
    static bool IsNull(const P& p) {
        return !p || JsonValue<std::remove_cv_t<T>>::IsNull(*p);
    }
    template <class P>
    static void Write(JsonWriter& w, const P& p) {
        WriteJsonValue(w, static_cast<const std::remove_cv_t<T>&>(*p));
    }
};
template <class T>
struct JsonValue<T*> : JsonPointerValue<T> {};
template <class T>
struct JsonValue<std::shared_ptr<T>> : JsonPointerValue<T> {};
template <class T>
struct JsonValue<std::unique_ptr<T>> : JsonPointerValue<T> {};

// Arrays and lists: elements in order, a null element as null, empty as [].
template <class T>
struct JsonValue<std::vector<T>> {
    static bool IsNull(const std::vector<T>&) { return false; }
    static void Write(JsonWriter& w, const std::vector<T>& v) {
        w.StartArray();
        for (const auto& e : v) WriteJsonValue<T>(w, e);
        w.EndArray();
    }
};

// Maps from text: entries in the map's own order, keys exactly as stored.
template <class V>
struct JsonValue<InsertionOrderedMap<std::u16string, V>> {
    using Map = InsertionOrderedMap<std::u16string, V>;
    static bool IsNull(const Map&) { return false; }
    static void Write(JsonWriter& w, const Map& m) {
        w.StartObject();
        for (const auto& kv : m) {
            w.PropertyName(std::u16string_view(kv.first));
            WriteJsonValue<V>(w, kv.second);
        }
        w.EndObject();
    }
};

// Enumerations: by name (see JsonEnumName), else as a number.
template <JsonEnumType E>
struct JsonValue<E> {
    using Info = JsonEnumInfo<E>;
    static bool IsNull(E) { return false; }
    static const std::vector<std::pair<const char*, int64_t>>& Table() {
        static const auto table = [] {
            std::vector<std::pair<const char*, int64_t>> t;
            for (const auto& m : Info::Members)
                t.emplace_back(m.name, static_cast<int64_t>(static_cast<std::underlying_type_t<E>>(m.value)));
            return t;
        }();
        return table;
    }
    static void Write(JsonWriter& w, E v) {
        int64_t raw = static_cast<int64_t>(static_cast<std::underlying_type_t<E>>(v));
        if (auto name = JsonEnumName(raw, Info::IsFlags, Table()))
            w.AsciiString(*name);
        else
            w.Int(raw);
    }
};

// Objects: the members of the descriptor in order, null members left out.
template <class T, class M>
void WriteJsonMember(JsonWriter& w, const T& owner, const M& member) {
    using V = typename M::ValueType;
    decltype(auto) value = member.Get(owner);
    if (JsonValue<V>::IsNull(value)) return;
    w.PropertyName(std::string_view(member.JsonName()));
    JsonValue<V>::Write(w, value);
}

template <JsonObjectType T>
struct JsonValue<T> {
    static bool IsNull(const T&) { return false; }
    static void Write(JsonWriter& w, const T& v) {
        w.StartObject();
        std::apply([&](const auto&... m) { (WriteJsonMember(w, v, m), ...); },
                   JsonTypeInfo<T>::Members());
        w.EndObject();
    }
};

// ---------------------------------------------------------------------------
// The one JSON context of the tool.

class CliJsonContext {
public:
    // The value as one compact JSON text (pure ASCII).
    template <class T>
    static std::string Serialize(const T& value) {
        JsonWriter w;
        WriteJsonValue(w, value);
        return w.Take();
    }
};

}  // namespace Vorn::Pagewright::Cli
