#pragma once

// Descriptors of the JSON shapes the tool prints and reads.
//
// Every printed or read object type has one descriptor, a specialisation of
// JsonTypeInfo<T>, listing its members in written order; each member holds
// the property name (the JSON name is its camelCase form), a getter and,
// unless read-only, a setter. Enumerations have a JsonEnumInfo<E> listing
// their names. JsonValue<T> gives each value kind its JSON form; the writer
// and the reader both work from these same descriptors, so a shape is stated
// once. A type without a descriptor can be neither printed nor read: the
// closed set of registered types is checked at compile time.
//
// Reading: an object is made with its defaults (T{}, or the descriptor's
// static Create()) and the input members are applied in input order through
// their setters, a name matching exactly first, then ignoring ASCII case;
// unknown members and members without a setter are skipped with their whole
// value; a member given twice is set twice. Whether a value may be null is
// the C++ type's: std::optional, std::shared_ptr and std::unique_ptr take
// the JSON null; any other value (a text, a list, an object held by value, a
// list element or map value held by value) refuses it with the conversion
// error naming the path.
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
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/json/JsonReader.h"
#include "cli/json/JsonWriter.h"
#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Text.h"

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

// Enumeration text, as JSON strings and the tool's options give it: white
// space trimmed at both ends; text beginning with a digit, '+' or '-' is the
// number (white space and one sign allowed, within minValue..maxValue);
// otherwise one or more names separated by commas, each trimmed and matched
// exactly or else ignoring ASCII case, their values OR-ed. False when the
// text fits neither (an empty text or name included).
bool JsonParseEnumText(std::u16string_view text,
                       const std::vector<std::pair<const char*, int64_t>>& members, int64_t minValue,
                       int64_t maxValue, int64_t& out);

// Member and enumeration names: equal, or equal after mapping ASCII
// capitals to lower case.
bool JsonNameEqualsIgnoreAsciiCase(std::u16string_view input, std::string_view name);

// ---------------------------------------------------------------------------
// Value kinds. Each JsonValue<T> has
//   IsNull(v)     a null value is left out as a member, written null elsewhere;
//   Write(w, v);
//   TypeName()    the full type name conversion errors name;
//   IsValueType   true for the kinds that can never be null (booleans,
//                 numbers, enumerations, dates): their optional form is
//                 named System.Nullable`1[...], and a JSON null for them is
//                 an error even at the top level;
//   Read(r)       the reader stands on the value's first token and is left
//                 on its last (absent for kinds that are only printed). The
//                 value kinds take the name errors give as a second argument
//                 (their optional form names itself).

template <class T>
struct JsonValue;

template <class T>
void WriteJsonValue(JsonWriter& w, const T& value) {
    if (JsonValue<T>::IsNull(value))
        w.Null();
    else
        JsonValue<T>::Write(w, value);
}

// Name of the optional form of T.
template <class T>
std::string JsonNullableTypeName() {
    if constexpr (JsonValue<T>::IsValueType)
        return "System.Nullable`1[" + JsonValue<T>::TypeName() + "]";
    else
        return JsonValue<T>::TypeName();
}

template <>
struct JsonValue<bool> {
    static constexpr bool IsValueType = true;
    static std::string TypeName() { return "System.Boolean"; }
    static bool IsNull(bool) { return false; }
    static void Write(JsonWriter& w, bool v) { w.Bool(v); }
    static bool Read(JsonReader& r, const char* as = nullptr) {
        if (r.TokenType() == JsonTokenType::True) return true;
        if (r.TokenType() != JsonTokenType::False) r.ThrowCannotConvert(as ? as : TypeName());
        return false;
    }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
             !std::is_same_v<T, char8_t> && !(std::is_unsigned_v<T> && sizeof(T) >= 8))
struct JsonValue<T> {
    static constexpr bool IsValueType = true;
    static std::string TypeName() {
        if constexpr (std::is_signed_v<T>)
            return sizeof(T) == 1 ? "System.SByte" : sizeof(T) == 2 ? "System.Int16"
                                                  : sizeof(T) == 4 ? "System.Int32"
                                                                   : "System.Int64";
        else
            return sizeof(T) == 1 ? "System.Byte" : sizeof(T) == 2 ? "System.UInt16" : "System.UInt32";
    }
    static bool IsNull(T) { return false; }
    static void Write(JsonWriter& w, T v) { w.Int(static_cast<int64_t>(v)); }
    // A number of integer form within the range of T.
    static T Read(JsonReader& r, const char* as = nullptr) {
        int64_t v = 0;
        if (!r.TryGetInt64(v) || v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<int64_t>(std::numeric_limits<T>::max()))
            r.ThrowCannotConvert(as ? as : TypeName());
        return static_cast<T>(v);
    }
};

template <>
struct JsonValue<double> {
    static constexpr bool IsValueType = true;
    static std::string TypeName() { return "System.Double"; }
    static bool IsNull(double) { return false; }
    static void Write(JsonWriter& w, double v) { w.Double(v); }
    static double Read(JsonReader& r, const char* as = nullptr) {
        double v = 0;
        if (!r.TryGetDouble(v)) r.ThrowCannotConvert(as ? as : TypeName());
        return v;
    }
};

template <>
struct JsonValue<float> {
    static constexpr bool IsValueType = true;
    static std::string TypeName() { return "System.Single"; }
    static bool IsNull(float) { return false; }
    static void Write(JsonWriter& w, float v) { w.Float(v); }
    static float Read(JsonReader& r, const char* as = nullptr) {
        float v = 0;
        if (!r.TryGetSingle(v)) r.ThrowCannotConvert(as ? as : TypeName());
        return v;
    }
};

template <>
struct JsonValue<std::u16string> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "System.String"; }
    static bool IsNull(const std::u16string&) { return false; }
    static void Write(JsonWriter& w, const std::u16string& v) { w.String(v); }
    static std::u16string Read(JsonReader& r) {
        std::u16string v;
        if (r.TokenType() != JsonTokenType::String || !r.TryGetString(v)) r.ThrowCannotConvert(TypeName());
        return v;
    }
};

// A byte array: a Base64 string.
template <>
struct JsonValue<Bytes> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "System.Byte[]"; }
    static bool IsNull(const Bytes&) { return false; }
    static void Write(JsonWriter& w, const Bytes& v) { w.Base64(v); }
    static Bytes Read(JsonReader& r) {
        std::u16string text;
        if (r.TokenType() != JsonTokenType::String || !r.TryGetString(text)) r.ThrowCannotConvert(TypeName());
        std::optional<Bytes> bytes = JsonReader::DecodeBase64(text);
        if (!bytes) r.ThrowCannotConvert(TypeName());
        return std::move(*bytes);
    }
};

// A date and time: ISO 8601 text.
template <>
struct JsonValue<DateTime> {
    static constexpr bool IsValueType = true;
    static std::string TypeName() { return "System.DateTime"; }
    static bool IsNull(const DateTime&) { return false; }
    static void Write(JsonWriter& w, const DateTime& v) { w.Date(v); }
    static DateTime Read(JsonReader& r, const char* as = nullptr) {
        std::u16string text;
        std::optional<DateTime> value;
        if (r.TokenType() == JsonTokenType::String && r.TryGetString(text)) value = JsonReader::ParseDate(text);
        if (!value) r.ThrowCannotConvert(as ? as : TypeName());
        return *value;
    }
};

// The untyped data of an envelope that carries none.
template <>
struct JsonValue<std::monostate> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "System.Object"; }
    static bool IsNull(const std::monostate&) { return true; }
    static void Write(JsonWriter& w, const std::monostate&) { w.Null(); }
};

// An optional value: absent is null.
template <class T>
struct JsonValue<std::optional<T>> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return JsonNullableTypeName<T>(); }
    static bool IsNull(const std::optional<T>& v) { return !v || JsonValue<T>::IsNull(*v); }
    static void Write(JsonWriter& w, const std::optional<T>& v) { WriteJsonValue(w, *v); }
    static std::optional<T> Read(JsonReader& r) {
        if (r.TokenType() == JsonTokenType::Null) return std::nullopt;
        if constexpr (JsonValue<T>::IsValueType)
            return JsonValue<T>::Read(r, TypeName().c_str());
        else
            return JsonValue<T>::Read(r);
    }
};

// An optional member that input may not set to null: written as the
// optional (left out when absent), read as T, so a JSON null is the
// conversion error naming its path. Made by JsonFieldNotNull.
template <class T>
struct JsonNotNull {
    std::optional<T> Value;
};

template <class T>
struct JsonValue<JsonNotNull<T>> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return JsonValue<T>::TypeName(); }
    static bool IsNull(const JsonNotNull<T>& v) { return JsonValue<std::optional<T>>::IsNull(v.Value); }
    static void Write(JsonWriter& w, const JsonNotNull<T>& v) { WriteJsonValue(w, *v.Value); }
    static JsonNotNull<T> Read(JsonReader& r) { return {JsonValue<T>::Read(r)}; }
};

// A std::optional data member that is absent unless the input gives it a
// value (a JSON null is refused).
template <class Owner, class T>
auto JsonFieldNotNull(const char* propertyName, std::optional<T> Owner::*field) {
    auto get = [field](const Owner& o) { return JsonNotNull<T>{o.*field}; };
    auto set = [field](Owner& o, JsonNotNull<T> v) { o.*field = std::move(v.Value); };
    return JsonMember<Owner, JsonNotNull<T>, decltype(get), decltype(set)>(propertyName, get, set);
}

// Referenced values (nested objects held by pointer): a null pointer is null.
template <class T>
struct JsonPointerValue {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return JsonValue<std::remove_cv_t<T>>::TypeName(); }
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
struct JsonValue<std::shared_ptr<T>> : JsonPointerValue<T> {
    static std::shared_ptr<T> Read(JsonReader& r) {
        if (r.TokenType() == JsonTokenType::Null) return nullptr;
        return std::make_shared<T>(JsonValue<T>::Read(r));
    }
};
template <class T>
struct JsonValue<std::unique_ptr<T>> : JsonPointerValue<T> {
    static std::unique_ptr<T> Read(JsonReader& r) {
        if (r.TokenType() == JsonTokenType::Null) return nullptr;
        return std::make_unique<T>(JsonValue<T>::Read(r));
    }
};

// Arrays and lists: elements in order, a null element as null, empty as [].
// Read into a new list in input order.
template <class T>
struct JsonValue<std::vector<T>> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() {
        return "System.Collections.Generic.List`1[" + JsonValue<T>::TypeName() + "]";
    }
    static bool IsNull(const std::vector<T>&) { return false; }
    static void Write(JsonWriter& w, const std::vector<T>& v) {
        w.StartArray();
        for (const auto& e : v) WriteJsonValue<T>(w, e);
        w.EndArray();
    }
    static std::vector<T> Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartArray) r.ThrowCannotConvert(TypeName());
        std::vector<T> list;
        while (r.Read() && r.TokenType() != JsonTokenType::EndArray) list.push_back(JsonValue<T>::Read(r));
        return list;
    }
};

// Maps from text: entries in the map's own order, keys exactly as stored.
// Read: keys exactly as written; a key given twice keeps its place and its
// last value.
template <class V>
struct JsonValue<InsertionOrderedMap<std::u16string, V>> {
    using Map = InsertionOrderedMap<std::u16string, V>;
    static constexpr bool IsValueType = false;
    static std::string TypeName() {
        return "System.Collections.Generic.Dictionary`2[System.String," + JsonValue<V>::TypeName() + "]";
    }
    static bool IsNull(const Map&) { return false; }
    static void Write(JsonWriter& w, const Map& m) {
        w.StartObject();
        for (const auto& kv : m) {
            w.PropertyName(std::u16string_view(kv.first));
            WriteJsonValue<V>(w, kv.second);
        }
        w.EndObject();
    }
    static Map Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartObject) r.ThrowCannotConvert(TypeName());
        Map map;
        std::u16string key;
        while (r.Read() && r.TokenType() != JsonTokenType::EndObject) {
            if (!r.TryGetString(key)) r.ThrowCannotConvert(TypeName());
            r.Read();
            map.Set(key, JsonValue<V>::Read(r));
        }
        return map;
    }
};

// Enumerations: by name (see JsonEnumName), else as a number. Read from a
// string (JsonParseEnumText) or an integer number within the range of the
// underlying type; values no member has are kept as they are.
template <JsonEnumType E>
struct JsonValue<E> {
    using Info = JsonEnumInfo<E>;
    using Raw = std::underlying_type_t<E>;
    static constexpr bool IsValueType = true;
    static std::string TypeName() { return Info::TypeName; }
    static bool IsNull(E) { return false; }
    static const std::vector<std::pair<const char*, int64_t>>& Table() {
        static const auto table = [] {
            std::vector<std::pair<const char*, int64_t>> t;
            for (const auto& m : Info::Members)
                t.emplace_back(m.name, static_cast<int64_t>(static_cast<Raw>(m.value)));
            return t;
        }();
        return table;
    }
    static void Write(JsonWriter& w, E v) {
        int64_t raw = static_cast<int64_t>(static_cast<Raw>(v));
        if (auto name = JsonEnumName(raw, Info::IsFlags, Table()))
            w.AsciiString(*name);
        else
            w.Int(raw);
    }
    static bool TryParse(std::u16string_view text, E& out) {
        int64_t v = 0;
        if (!JsonParseEnumText(text, Table(), static_cast<int64_t>(std::numeric_limits<Raw>::min()),
                               static_cast<int64_t>(std::numeric_limits<Raw>::max()), v))
            return false;
        out = static_cast<E>(static_cast<Raw>(v));
        return true;
    }
    static E Read(JsonReader& r, const char* as = nullptr) {
        E value{};
        if (r.TokenType() == JsonTokenType::String) {
            std::u16string text;
            if (r.TryGetString(text) && TryParse(text, value)) return value;
        } else if (r.TokenType() == JsonTokenType::Number) {
            int64_t v = 0;
            if (r.TryGetInt64(v) && v >= static_cast<int64_t>(std::numeric_limits<Raw>::min()) &&
                v <= static_cast<int64_t>(std::numeric_limits<Raw>::max()))
                return static_cast<E>(static_cast<Raw>(v));
        }
        r.ThrowCannotConvert(as ? as : TypeName());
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

// Reads the value of a member that has a setter (the reader stands on the
// member's name) and stores it; false for a member without a setter.
template <class T, class M>
bool ReadJsonMember(JsonReader& r, T& owner, const M& member) {
    if constexpr (M::HasSetter) {
        using V = typename M::ValueType;
        r.Read();
        member.Set(owner, JsonValue<V>::Read(r));
        return true;
    } else {
        (void)r, (void)owner, (void)member;
        return false;
    }
}

// Index of the member an input name selects (exact name first, then
// ignoring ASCII case), or names.size().
size_t JsonFindMember(const std::vector<std::string>& names, std::u16string_view input);

template <JsonObjectType T>
struct JsonValue<T> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return JsonTypeInfo<T>::TypeName; }
    static bool IsNull(const T&) { return false; }
    static void Write(JsonWriter& w, const T& v) {
        w.StartObject();
        std::apply([&](const auto&... m) { (WriteJsonMember(w, v, m), ...); },
                   JsonTypeInfo<T>::Members());
        w.EndObject();
    }
    static const std::vector<std::string>& Names() {
        static const std::vector<std::string> names = std::apply(
            [](const auto&... m) { return std::vector<std::string>{m.JsonName()...}; },
            JsonTypeInfo<T>::Members());
        return names;
    }
    static T Create() {
        if constexpr (requires { JsonTypeInfo<T>::Create(); })
            return JsonTypeInfo<T>::Create();
        else
            return T{};
    }
    static T Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartObject) r.ThrowCannotConvert(TypeName());
        T object = Create();
        std::u16string name;
        while (r.Read() && r.TokenType() != JsonTokenType::EndObject) {
            if (!r.TryGetString(name)) r.ThrowCannotConvert(TypeName());
            const size_t index = JsonFindMember(Names(), name);
            bool applied = false;
            size_t i = 0;
            std::apply(
                [&](const auto&... m) {
                    ((i++ == index ? (void)(applied = ReadJsonMember(r, object, m)) : (void)0), ...);
                },
                JsonTypeInfo<T>::Members());
            if (!applied) r.Skip();
        }
        return object;
    }
};

// Values that a converter of their own writes and reads (the colour and the
// signature rectangle). Converter::Read starts on the value's first token;
// afterwards the reader must stand on the end of the object it started on,
// at the same depth (or, for a value that is no object or array, must not
// have moved). Errors inside report the path of the value as a whole.
template <class Converter>
auto ReadWithConverter(JsonReader& r) {
    JsonReader::PathPin pin(r);
    const JsonTokenType start = r.TokenType();
    const int depth = r.CurrentDepth();
    const int64_t consumed = r.BytesConsumed();
    auto value = Converter::Read(r);
    bool ok;
    if (start == JsonTokenType::StartObject)
        ok = r.TokenType() == JsonTokenType::EndObject && r.CurrentDepth() == depth;
    else if (start == JsonTokenType::StartArray)
        ok = r.TokenType() == JsonTokenType::EndArray && r.CurrentDepth() == depth;
    else
        ok = r.BytesConsumed() == consumed;
    if (!ok)
        r.ThrowWithPosition(u"The converter '" + Text::Utf8Decode(Converter::TypeName) +
                            u"' read too much or not enough.");
    return value;
}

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

    // The value of the JSON text (UTF-16, read as its UTF-8 bytes); none for
    // the JSON null, except for the kinds that cannot be null (IsValueType),
    // which refuse it. JsonException for malformed text, text after the
    // value, or a value that does not fit T.
    template <class T>
    static std::optional<T> Deserialize(std::u16string_view text) {
        JsonReader reader(text);
        return DeserializeFrom<T>(reader);
    }
    template <class T>
    static std::optional<T> DeserializeUtf8(std::string utf8) {
        JsonReader reader(std::move(utf8));
        return DeserializeFrom<T>(reader);
    }

private:
    template <class T>
    static std::optional<T> DeserializeFrom(JsonReader& reader) {
        reader.Read();
        std::optional<T> value;
        if (reader.TokenType() != JsonTokenType::Null || JsonValue<T>::IsValueType)
            value.emplace(JsonValue<T>::Read(reader));
        // After one complete value only white space may follow.
        if (reader.Read()) reader.ThrowWithPosition(u"Unexpected data after the JSON value.");
        return value;
    }
};

}  // namespace Vorn::Pagewright::Cli
