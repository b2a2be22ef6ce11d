#pragma once

// Small PDF files written by hand for the writer tests, over the shared
// PdfBuilder. Header-only so both test executables can use it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Bytes.h"
#include "core/support/Numbers.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::WriteTest {

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline std::string ToText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// One indirect object: its number and the text between "N 0 obj\n" and
// "\nendobj".
struct Obj {
    int32_t number;
    std::string body;
};

// "<<entries/Length n>>\nstream\n" + data + "\nendstream".
inline std::string StreamBody(const std::string& entries, const std::string& data) {
    return "<<" + entries + "/Length " + Numbers::FormatInt(static_cast<int64_t>(data.size())) +
           ">>\nstream\n" + data + "\nendstream";
}

inline std::string XrefLine(int64_t offset, int gen, char kind) {
    return Numbers::FormatIntPadded(offset, 10) + " " + Numbers::FormatIntPadded(gen, 5) + " " +
           kind + " \n";
}

// A classic file: header, the objects in the given order, one table from 0
// (gaps as free lines, at least `tableSize` lines), trailer with /Size and
// `trailerEntries`.
inline std::string ClassicPdf(const std::vector<Obj>& objects, const std::string& trailerEntries,
                              const std::string& version = "1.4", int32_t tableSize = 0) {
    Testing::PdfBuilder b("%PDF-" + version + "\n");
    for (const Obj& o : objects) b.Object(o.number, o.body);
    b.FinishClassic(trailerEntries, tableSize);
    return b.text;
}

// A file with a cross-reference stream: `plain` objects stored directly,
// `packed` objects inside object stream `objStmNumber` (0: none), and the
// cross-reference stream (unfiltered, /W [1 4 2]) as the last object.
inline std::string XrefStreamPdf(const std::vector<Obj>& plain, const std::vector<Obj>& packed,
                                 int32_t objStmNumber, const std::string& trailerEntries) {
    Testing::PdfBuilder b("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    int32_t max = objStmNumber;
    for (const Obj& o : plain) max = std::max(max, o.number);
    for (const Obj& o : packed) max = std::max(max, o.number);
    const int32_t xrefNumber = max + 1;
    for (const Obj& o : plain) b.Object(o.number, o.body);
    if (objStmNumber > 0) {
        std::vector<std::pair<int32_t, std::string>> objects;
        std::vector<int32_t> numbers;
        for (const Obj& o : packed) {
            objects.push_back({o.number, o.body});
            numbers.push_back(o.number);
        }
        const auto [data, first] = Testing::PdfBuilder::ObjectStreamData(objects, "\n");
        b.Object(objStmNumber, StreamBody("/Type /ObjStm /N " + Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
                                              " /First " + Numbers::FormatInt(first),
                                          data));
        b.Packed(objStmNumber, numbers);
    }
    const int64_t xrefOffset = b.Size();
    Testing::PdfBuilder::XrefStreamOptions options;
    options.freeGeneration = 65535;
    const auto rows = b.XrefStreamContent(xrefNumber, options);
    b.Object(xrefNumber, StreamBody("/Type /XRef /Size " + Numbers::FormatInt(xrefNumber + 1) + " /W [1 4 2] " +
                                        trailerEntries,
                                    rows.data));
    b.StartXref(xrefOffset);
    return b.text;
}

// A one-page document: catalog 1, pages 2, page 3 with content 4 and font 5.
inline std::vector<Obj> OnePageObjects(const std::string& content = "BT /F1 12 Tf (Hi) Tj ET") {
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> "
         ">> "
         "/Contents 4 0 R >>"},
        {4, StreamBody("", content)},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
}

// A document loaded from the bytes of `file`.
inline std::unique_ptr<Engine::PdfDocument> LoadPdf(const std::string& file) {
    auto doc = std::make_unique<Engine::PdfDocument>(ToBytes(file));
    doc->Load();
    return doc;
}

inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

inline std::string Between(const std::string& s, const std::string& from, const std::string& to,
                           size_t start = 0) {
    const size_t a = s.find(from, start);
    if (a == std::string::npos) return "<missing " + from + ">";
    const size_t b = s.find(to, a + from.size());
    return s.substr(a + from.size(),
                    b == std::string::npos ? std::string::npos : b - a - from.size());
}

}  // namespace Vorn::Pagewright::WriteTest
