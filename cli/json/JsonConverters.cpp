/*
 * Reads and writes colours and signature rectangles as JSON objects of doubles. Both Read methods
 * run the WalkComponents loop and differ only in the lambda that maps a member name to an array
 * slot; the array is then copied into the result by index. The Write methods emit the members in a
 * fixed order.
 */
#include "cli/json/JsonConverters.h"

#include <array>
#include <string_view>

namespace Vorn::Pagewright::Cli {

namespace {

// The walk both converters share. Slot gives the component a name selects,
// or -1 for a name that is passed over.
template <size_t N, class Slot>
std::array<double, N> WalkComponents(JsonReader& r, const char* typeName, Slot slot) {
    // A repeated component overwrites its slot, so the last value wins.
    std::array<double, N> values{};
    auto advance = [&] {
        // Text that ends inside the walk: nothing more to read.
        if (!r.Read()) r.ThrowCannotConvert(typeName);
    };
    // Leaves the value's first token, so that for an object the loop starts at the first member
    // name, or at EndObject for {}.
    advance();
    std::u16string name;
    while (r.TokenType() != JsonTokenType::EndObject) {
        bool named = false;
        switch (r.TokenType()) {
            case JsonTokenType::PropertyName:
            // An unknown name passes over one token only, so inside a nested array the walk can
            // stand on a string; it is then taken as a name.
            case JsonTokenType::String:
                if (!r.TryGetString(name)) r.ThrowCannotConvert(typeName);
                named = true;
                break;
            // A null in a name's place acts like an unknown name: it and the token after it are
            // passed over.
            case JsonTokenType::Null: break;
            default: r.ThrowCannotConvert(typeName);
        }
        advance();
        // With {"R":1,"A":2} the name R selects slot 0, which receives 1, while A gives -1 and the
        // 2 is stepped over unread.
        int index = named ? slot(std::u16string_view(name)) : -1;
        // A known component must hold a number; a string or null there is refused, not read as 0.
        if (index >= 0 && !r.TryGetDouble(values[static_cast<size_t>(index)]))
            r.ThrowCannotConvert(typeName);
        advance();
    }
    return values;
}

}  // namespace

PdfColor PdfColorConverter::Read(JsonReader& reader) {
    auto c = WalkComponents<3>(reader, "Vorn.Pagewright.PdfColor", [](std::u16string_view n) {
        if (n == u"R" || n == u"r") return 0;
        if (n == u"G" || n == u"g") return 1;
        if (n == u"B" || n == u"b") return 2;
        return -1;
    });
    return PdfColor(c[0], c[1], c[2]);
}

void PdfColorConverter::Write(JsonWriter& writer, const PdfColor& value) {
    writer.StartObject();
    writer.PropertyName(std::string_view("R"));
    writer.Double(value.R());
    writer.PropertyName(std::string_view("G"));
    writer.Double(value.G());
    writer.PropertyName(std::string_view("B"));
    writer.Double(value.B());
    writer.EndObject();
}

PdfSignatureRectangle PdfSignatureRectangleConverter::Read(JsonReader& reader) {
    auto v = WalkComponents<4>(reader, "Vorn.Pagewright.PdfSignatureRectangle",
                               [](std::u16string_view n) {
                                   if (n == u"X" || n == u"x") return 0;
                                   if (n == u"Y" || n == u"y") return 1;
                                   if (n == u"Width" || n == u"width") return 2;
                                   if (n == u"Height" || n == u"height") return 3;
                                   return -1;
                               });
    PdfSignatureRectangle rect;
    rect.X = v[0];
    rect.Y = v[1];
    rect.Width = v[2];
    rect.Height = v[3];
    return rect;
}

void PdfSignatureRectangleConverter::Write(JsonWriter& writer, const PdfSignatureRectangle& value) {
    writer.StartObject();
    writer.PropertyName(std::string_view("X"));
    writer.Double(value.X);
    writer.PropertyName(std::string_view("Y"));
    writer.Double(value.Y);
    writer.PropertyName(std::string_view("Width"));
    writer.Double(value.Width);
    writer.PropertyName(std::string_view("Height"));
    writer.Double(value.Height);
    writer.EndObject();
}

}  // namespace Vorn::Pagewright::Cli
