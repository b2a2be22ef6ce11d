#pragma once

// The two converters of the tool's JSON context: colours and signature
// rectangles are written and read with their member names as they stand
// (R, G, B and X, Y, Width, Height), not in camelCase.

#include <string>

#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/json/JsonWriter.h"
#include "content/graphics/PdfColor.h"
#include "features/signatures/PdfSignatureRectangle.h"

namespace Vorn::Pagewright::Cli {

class PdfColorConverter {
public:
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.PdfColorConverter";

    // A token-by-token walk from the value's first token: the components
    // start at 0; up to the first end of an object, each name token ("R" or
    // "r", "G" or "g", "B" or "b") reads the next token as a double, any
    // other name passes over the next token alone. A value is never skipped
    // as a unit, so a nested object or array of an unknown member ends the
    // walk early (and the caller's check fails).
    static PdfColor Read(JsonReader& reader);
    // {"R":1,"G":0.5,"B":0}
    static void Write(JsonWriter& writer, const PdfColor& value);
};

class PdfSignatureRectangleConverter {
public:
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.PdfSignatureRectangleConverter";

    // The same walk with the names "X"/"x", "Y"/"y", "Width"/"width" and
    // "Height"/"height".
    static PdfSignatureRectangle Read(JsonReader& reader);
    // {"X":…,"Y":…,"Width":…,"Height":…}
    static void Write(JsonWriter& writer, const PdfSignatureRectangle& value);
};

template <>
struct JsonValue<PdfColor> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "Vorn.Pagewright.PdfColor"; }
    static bool IsNull(const PdfColor&) { return false; }
    static void Write(JsonWriter& w, const PdfColor& v) { PdfColorConverter::Write(w, v); }
    static PdfColor Read(JsonReader& r) { return ReadWithConverter<PdfColorConverter>(r); }
};

template <>
struct JsonValue<PdfSignatureRectangle> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "Vorn.Pagewright.PdfSignatureRectangle"; }
    static bool IsNull(const PdfSignatureRectangle&) { return false; }
    static void Write(JsonWriter& w, const PdfSignatureRectangle& v) {
        PdfSignatureRectangleConverter::Write(w, v);
    }
    static PdfSignatureRectangle Read(JsonReader& r) {
        return ReadWithConverter<PdfSignatureRectangleConverter>(r);
    }
};

}  // namespace Vorn::Pagewright::Cli
