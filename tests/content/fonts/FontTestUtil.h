#pragma once

// Small PDF files for the font tests: objects given as text, numbered from 1,
// with a classic cross-reference table; object 1 is the catalog.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontInfo.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "resources/Resources.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

// The file text of objects 1..n (bodies given in order).
inline std::string PdfWithObjects(const std::vector<std::string>& bodies) {
    PdfBuilder b;
    for (size_t i = 0; i < bodies.size(); ++i) b.Object(static_cast<int32_t>(i + 1), bodies[i]);
    b.FinishClassic("/Root 1 0 R");
    return b.text;
}

inline std::unique_ptr<Engine::PdfDocument> LoadPdf(const std::vector<std::string>& bodies) {
    std::string text = PdfWithObjects(bodies);
    auto doc = std::make_unique<Engine::PdfDocument>(Bytes(text.begin(), text.end()));
    doc->Load();
    return doc;
}

// A stream object body with the data as stored (no filter unless `entries` names one).
inline std::string StreamBody(const std::string& data, const std::string& entries = "") {
    return PdfBuilder::StreamBody(entries, data);
}

// A literal string of bytes, and a hexadecimal string of digits.
inline Engine::PdfStr Lit(const std::string& bytes) { return Engine::PdfStr(bytes, false); }
inline Engine::PdfStr Hex(const std::string& digits) { return Engine::PdfStr(digits, true); }

inline std::string Utf8(const std::u16string& s) { return Text::Utf8Encode(s); }

struct Loaded {
    std::unique_ptr<Engine::PdfDocument> doc;
    Engine::FontDecoder::FontMap fonts;
    Engine::FontInfo& operator[](const std::string& name) {
        Engine::FontInfoPtr* f = fonts.Find(name);
        if (!f) throw std::runtime_error("no font " + name);
        return **f;
    }
};

// A one-page file whose page has /Resources << /Font fontDict >>; `extra`
// objects are numbered from 4.
inline Loaded LoadFonts(const std::string& fontDict, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font " +
                                         fontDict + " >> >>"};
    objects.insert(objects.end(), extra.begin(), extra.end());
    Loaded l;
    l.doc = LoadPdf(objects);
    if (l.doc->PageCount() != 1) throw std::runtime_error("fixture has no page");
    l.fonts = Engine::FontDecoder::GetPageFonts(*l.doc, l.doc->Pages.at(0));
    return l;
}

inline std::string Simple(const std::string& entries) { return "<< /Type /Font " + entries + " >>"; }

// A file with an Identity-H font (4) over the built-in Arimo face whose
// ToUnicode maps glyph 36 to A and glyph 37 to Z, and a simple TrueType font
// (9) over the same program with ToUnicode 0xC4 -> U+0100 and 0x41 -> A.
struct EmbeddedFontsFixture {
    std::unique_ptr<Engine::PdfDocument> doc;
    Engine::FontDecoder::FontMap fonts;
    Engine::FontInfo& Type0() { return **fonts.Find("T0"); }
    Engine::FontInfo& Simple() { return **fonts.Find("TT"); }

    EmbeddedFontsFixture() {
        Bytes face = Resources::ToBytes(*Resources::FindBySuffix(".Fonts.Arimo-Regular.ttf", false));
        doc = LoadPdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T0 4 0 R /TT 9 0 R >> >> >>",
            "<< /Type /Font /Subtype /Type0 /BaseFont /Arimo /Encoding /Identity-H /DescendantFonts [5 0 R] "
            "/ToUnicode 7 0 R >>",
            "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 6 0 R /W [36 [667]] >>",
            "<< /Type /FontDescriptor /FontFile2 8 0 R >>",
            StreamBody("begincodespacerange <0000> <FFFF> endcodespacerange "
                       "beginbfchar <0024> <0041> <0025> <005A> endbfchar"),
            StreamBody(std::string(face.begin(), face.end())),
            "<< /Type /Font /Subtype /TrueType /BaseFont /Arimo /FirstChar 65 /Widths [667 0] /FontDescriptor 6 0 R "
            "/ToUnicode 10 0 R >>",
            StreamBody("begincodespacerange <00> <FF> endcodespacerange beginbfchar <C4> <0100> <41> <0041> endbfchar"),
        });
        fonts = Engine::FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
    }
};

}  // namespace Vorn::Pagewright::Testing
