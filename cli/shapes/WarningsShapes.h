#pragma once

// Warnings of commands that copy or rewrite objects, for content they
// could not carry over: a list written only when it holds one, so that
// results without warnings keep their shape.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonTypeInfo.h"

namespace Vorn::Pagewright::Cli {

namespace CommonShapes {

// A list of warnings left out when empty (never read from input).
template <class Owner>
auto WarningsWhenAny(const char* name, std::vector<std::u16string> Owner::*field) {
    return JsonReadOnly<Owner, std::optional<std::vector<std::u16string>>>(name, [field](const Owner& o) {
        if ((o.*field).empty()) return std::optional<std::vector<std::u16string>>();
        return std::optional<std::vector<std::u16string>>(o.*field);
    });
}

// The same list for a type that is also read from input.
template <class Owner>
auto ReadWarningsWhenAny(const char* name, std::vector<std::u16string> Owner::*field) {
    using Value = std::optional<std::vector<std::u16string>>;
    auto get = [field](const Owner& o) {
        if ((o.*field).empty()) return Value();
        return Value(o.*field);
    };
    auto set = [field](Owner& o, Value v) { o.*field = v ? std::move(*v) : std::vector<std::u16string>(); };
    return JsonProperty<Owner, Value>(name, get, set);
}

}  // namespace CommonShapes

// Warnings of a result that has no others: absent (and left out) unless
// there is one.
using OptionalWarnings = std::optional<std::vector<std::u16string>>;

inline OptionalWarnings WarningsIfAny(std::vector<std::u16string> warnings) {
    if (warnings.empty()) return std::nullopt;
    return warnings;
}

// The data of a command that otherwise answers {"success":true}.
struct WarningsResult {
    std::vector<std::u16string> Warnings;
};

template <>
struct JsonTypeInfo<WarningsResult> {
    using T = WarningsResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.WarningsResult";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
