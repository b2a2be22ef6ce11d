#pragma once

// The response envelope: the one JSON line every run past the usage request
// prints. Members in written order: success (always), data, error, message
// (each left out when null).

#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "cli/json/JsonTypeInfo.h"

namespace Vorn::Pagewright::Cli {

// T is the data type; std::monostate stands for untyped data, which the
// version request, the commands without data and every error use.
template <class T>
struct CliResponse {
    bool Success = false;
    // Borrowed from the caller for the one serialisation; null leaves it out.
    const T* Data = nullptr;
    std::optional<std::u16string> Error;
    std::optional<std::u16string> Message;
};

using CliUntypedResponse = CliResponse<std::monostate>;

template <class T>
struct JsonTypeInfo<CliResponse<T>> {
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.CliResponse";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Success", &CliResponse<T>::Success),
                                                    JsonField("Data", &CliResponse<T>::Data),
                                                    JsonField("Error", &CliResponse<T>::Error),
                                                    JsonField("Message", &CliResponse<T>::Message));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
