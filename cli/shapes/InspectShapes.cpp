#include "cli/shapes/InspectShapes.h"

#include <cstddef>
#include <utility>

namespace Vorn::Pagewright::Cli {

namespace {

using Args = std::tuple<int32_t, PageContentKind, int32_t, double, double, bool>;

// Reads the value of input member `index` into the creator argument of the
// same position (the reader stands on the member's name).
template <size_t... I>
void ReadArgument(JsonReader& r, size_t index, Args& args, std::index_sequence<I...>) {
    ((index == I ? (void)(std::get<I>(args) = JsonValue<std::tuple_element_t<I, Args>>::Read(r)) : (void)0), ...);
}

}  // namespace

PageContentInfo ReadPageContentInfo(JsonReader& r) {
    const std::string typeName = JsonValue<PageContentInfo>::TypeName();
    if (r.TokenType() != JsonTokenType::StartObject) r.ThrowCannotConvert(typeName);
    static const std::vector<std::string> names = std::apply(
        [](const auto&... m) { return std::vector<std::string>{m.JsonName()...}; },
        JsonTypeInfo<PageContentInfo>::Members());
    Args args{0, PageContentKind::Digital, 0, 0.0, 0.0, false};
    std::u16string name;
    while (r.Read() && r.TokenType() != JsonTokenType::EndObject) {
        if (!r.TryGetString(name)) r.ThrowCannotConvert(typeName);
        const size_t index = JsonFindMember(names, name);
        // Members that are no creator argument (warnings) are not read.
        if (index >= std::tuple_size_v<Args>) {
            r.Skip();
            continue;
        }
        r.Read();
        ReadArgument(r, index, args, std::make_index_sequence<std::tuple_size_v<Args>>{});
    }
    return std::make_from_tuple<PageContentInfo>(std::move(args));
}

}  // namespace Vorn::Pagewright::Cli
