#pragma once

// Helpers for the find/replace driver tests: content streams parsed and
// rendered back as text, hand-made fonts, and small hand-built documents.

#include <memory>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/DocumentTestUtil.h"
#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Testing {

inline Engine::ContentOperatorList ParseOps(const std::string& text) {
    return Engine::ContentStreamParser::Parse(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Every operator rendered from its operands, one per line joined by blanks.
inline std::string Render(const Engine::ContentOperatorList& ops) {
    Bytes b = Engine::ContentSerializer::SerializeContent(ops);
    std::string s(b.begin(), b.end());
    for (char& c : s)
        if (c == '\n') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A simple WinAnsi font with the given widths (code -> thousandths).
inline Engine::FontInfoPtr WidthFont(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& widths) {
    auto f = std::make_shared<Engine::FontInfo>();
    f->Name = name;
    f->Subtype = "Type1";
    for (const auto& [code, w] : widths) f->Widths.Set(code, w);
    f->HasWidths = !widths.empty();
    return f;
}

// Object text of a Form XObject stream (uncompressed).
inline std::string FormObject(const std::string& content, const std::string& resources = "") {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " +
           (resources.empty() ? std::string() : "/Resources " + resources + " ") +
           "/Length " + Num(static_cast<int64_t>(content.size())) + " >>\nstream\n" + content + "\nendstream";
}

inline std::string StreamObject(const std::string& content, const std::string& entries = "") {
    return "<< /Length " + Num(static_cast<int64_t>(content.size())) + (entries.empty() ? "" : " " + entries) +
           " >>\nstream\n" + content + "\nendstream";
}

// A file from numbered object bodies: 1 must be the catalog; a classic
// table and the trailer follow.
inline Bytes BuildFile(const std::vector<std::pair<int32_t, std::string>>& objects) {
    PdfFileBuilder b;
    int32_t highest = 0;
    for (const auto& [num, body] : objects) {
        b.Object(num, body);
        highest = std::max(highest, num);
    }
    int64_t x = b.ClassicXref("<< /Size " + Num(highest + 1) + " /Root 1 0 R >>");
    b.StartXref(x);
    return b.Build();
}

inline std::unique_ptr<Engine::PdfDocument> LoadBytes(const Bytes& bytes) {
    auto doc = std::make_unique<Engine::PdfDocument>(bytes);
    doc->Load();
    return doc;
}

// The Helvetica font dictionary used by the hand-built documents.
inline constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

}  // namespace Vorn::Pagewright::Testing
