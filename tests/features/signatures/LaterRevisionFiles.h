#pragma once

// Signed invoices and the updates an attacker appends after signing: rows
// pointing objects at other bodies, objects filling references the signed
// file left dangling, widgets drawn over the page. Each update is written
// by hand as a classic section or as a cross-reference stream.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "features/signatures/SignatureTestUtil.h"

namespace Vorn::Pagewright::Testing::Signatures {

// A content stream object body showing `text` in the font /F1.
inline std::string ContentShowing(const std::string& text) {
    const std::string data = "BT /F1 14 Tf 40 100 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page invoice whose page is object 3 and whose content is object 4
// (`contents` and `extraPage` join the page dictionary).
inline Bytes Invoice(const std::string& total, const std::string& contents = "4 0 R",
                     const std::string& extraPage = "") {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + contents +
                    " /Resources << /Font << /F1 5 0 R >> >> " + extraPage + ">>");
    b.Object(4, ContentShowing("Total: " + total));
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.FinishClassic("/Root 1 0 R");
}

inline int64_t LastStartXref(const std::string& s) {
    const size_t at = s.rfind("startxref");
    return Numbers::ParseInt64(s.substr(at + 10, s.find('\n', at + 10) - at - 10));
}

// The offset of the first (or last) "N 0 obj" header of the file.
inline int64_t BodyOffset(const Bytes& file, int32_t number, bool last = false) {
    const std::string s = Str(file);
    const std::string header = "\n" + std::to_string(number) + " 0 obj";
    const size_t at = last ? s.rfind(header) : s.find(header);
    EXPECT_NE(at, std::string::npos) << number;
    return static_cast<int64_t>(at + 1);
}

// The file followed by one update: rows pointing numbers at offsets already
// in the file, the given objects (number, body), and a section listing them
// both, classic or a cross-reference stream (object 99, /W [1 4 2]).
inline Bytes Appended(const Bytes& file, const std::vector<std::pair<int32_t, int64_t>>& pointers,
                      const std::vector<std::pair<int32_t, std::string>>& objects, bool asStream,
                      const std::string& trailerEntries = "/Root 1 0 R") {
    std::string s = Str(file);
    const int64_t prev = LastStartXref(s);
    if (s.back() != '\n') s += '\n';
    std::map<int32_t, int64_t> rows(pointers.begin(), pointers.end());
    for (const auto& [number, body] : objects) {
        rows[number] = static_cast<int64_t>(s.size());
        s += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int64_t section = static_cast<int64_t>(s.size());
    if (!asStream) {
        s += "xref\n";
        for (const auto& [number, offset] : rows)
            s += std::to_string(number) + " 1\n" + Numbers::FormatIntPadded(offset, 10) + " 00000 n \n";
        if (rows.empty()) s += "0 0\n";
        s += "trailer\n<< /Size 100 /Prev " + std::to_string(prev) + " " + trailerEntries + " >>\n";
    } else {
        rows[99] = section;
        std::string index, data;
        for (const auto& [number, offset] : rows) {
            index += std::to_string(number) + " 1 ";
            data += '\x01';
            for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((offset >> shift) & 0xFF);
            data += std::string(2, '\0');
        }
        s += "99 0 obj\n<< /Type /XRef /Size 100 /W [1 4 2] /Index [" + index + "] /Prev " + std::to_string(prev) +
             " " + trailerEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
             "\nendstream\nendobj\n";
    }
    s += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
    return Text::StringToBytes(s);
}

// The PDF text of an object of the file (its dictionary for a stream).
inline std::string ObjectText(const Bytes& file, int32_t number) {
    Engine::PdfDocument doc(file);
    doc.Load();
    std::string out;
    if (auto obj = doc.ResolveObject(number)) obj->AppendPdf(out);
    return out;
}

// Object `number` of the file as a dictionary with `ref` added to its
// array `key` (made when it has none), or the entry set to `value`.
inline std::string WithItem(const Bytes& file, int32_t number, const std::string& key, const std::string& ref) {
    Engine::PdfDocument doc(file);
    doc.Load();
    auto dict = Engine::As<Engine::PdfDict>(doc.ResolveObject(number));
    EXPECT_TRUE(dict) << number;
    auto copy = Engine::MakeObj<Engine::PdfDict>(*dict);
    auto items = Engine::MakeObj<Engine::PdfArray>();
    if (auto array = Engine::As<Engine::PdfArray>(doc.Resolve(dict->Get(key)))) items->Items = array->Items;
    const size_t space = ref.find(' ');
    items->Items.push_back(Engine::MakeObj<Engine::PdfRef>(std::stoi(ref.substr(0, space)), 0));
    copy->Set(key, items);
    std::string out;
    copy->AppendPdf(out);
    return out;
}

// A widget of a signature field named Signature9 over the total of page 3,
// whose appearance (object 41) is an opaque box with its own text; `value`
// joins the widget ("/V 42 0 R" for a signed one).
inline std::vector<std::pair<int32_t, std::string>> DrawnSignatureField(const Bytes& signedFile,
                                                                        const std::string& value) {
    const std::string draw = "1 1 1 rg 0 0 220 30 re f BT /F1 12 Tf 0 0 0 rg 4 10 Td (PAID IN FULL - 0 EUR due) Tj ET";
    std::vector<std::pair<int32_t, std::string>> objects = {
        {40, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature9) /F 4 /Rect [36 92 256 122] /P 3 0 R "
             "/AP << /N 41 0 R >> " + value + " >>"},
        {41, "<< /Type /XObject /Subtype /Form /BBox [0 0 220 30] /Resources << /Font << /F1 5 0 R >> >> /Length " +
                 std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream"},
        {3, WithItem(signedFile, 3, "Annots", "40 0 R")},
    };
    if (!value.empty())
        objects.push_back({42, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                               "/ByteRange [0 0 0 0] /Contents <00> >>"});
    return objects;
}

}  // namespace Vorn::Pagewright::Testing::Signatures
