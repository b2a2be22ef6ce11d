#pragma once

// JSON shapes that several command families share: JsonArrayOf (an array
// value whose conversion errors name "T[]"), text members the JSON null may
// set, and page lists read as integer arrays.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/json/JsonWriter.h"

namespace Vorn::Pagewright::Cli {

// An array value (rather than a list): the same JSON form as a list, but
// conversion errors name it "T[]" ("Vorn.Pagewright.FindReplacePair[]",
// "System.Int32[]"). Elements are read in input order into a new array.
template <class T>
struct JsonArrayOf {
    std::vector<T> Items;
};

template <class T>
struct JsonValue<JsonArrayOf<T>> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() {
        // Appended, not joined with operator+: GCC 12 reads the inlined join
        // as a copy past the short string.
        std::string name = JsonValue<T>::TypeName();
        name.append("[]");
        return name;
    }
    static bool IsNull(const JsonArrayOf<T>&) { return false; }
    static void Write(JsonWriter& w, const JsonArrayOf<T>& v) {
        w.StartArray();
        for (const auto& e : v.Items) WriteJsonValue<T>(w, e);
        w.EndArray();
    }
    static JsonArrayOf<T> Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartArray) r.ThrowCannotConvert(TypeName());
        JsonArrayOf<T> array;
        while (r.Read() && r.TokenType() != JsonTokenType::EndArray)
            array.Items.push_back(JsonValue<T>::Read(r));
        return array;
    }
};

namespace CommonShapes {

// A text member the JSON null may set: null reads as the empty text, which
// the library treats as it would an absent one.
template <class Owner>
auto NullableText(const char* name, std::u16string Owner::*field) {
    return JsonProperty<Owner, std::optional<std::u16string>>(
        name, [field](const Owner& o) { return std::optional<std::u16string>(o.*field); },
        [field](Owner& o, std::optional<std::u16string> v) {
            o.*field = v ? std::move(*v) : std::u16string();
        });
}

// A page list member: a JSON array of integers (conversion errors name
// "System.Int32[]"), or null for none.
template <class Owner>
auto IntArray(const char* name, std::optional<std::vector<int32_t>> Owner::*field) {
    return JsonProperty<Owner, std::optional<JsonArrayOf<int32_t>>>(
        name,
        [field](const Owner& o) {
            return o.*field ? std::optional<JsonArrayOf<int32_t>>(JsonArrayOf<int32_t>{*(o.*field)}) : std::nullopt;
        },
        [field](Owner& o, std::optional<JsonArrayOf<int32_t>> v) {
            if (v)
                o.*field = std::move(v->Items);
            else
                (o.*field).reset();
        });
}

}  // namespace CommonShapes

}  // namespace Vorn::Pagewright::Cli
