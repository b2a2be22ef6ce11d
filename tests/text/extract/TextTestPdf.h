#pragma once

// Small PDF files for the extraction and analysis tests, written as text
// with the shared PdfBuilder: objects are given as PDF text, object 1 is
// the catalog and object 2 the page tree, numbers are reserved up front so
// objects can refer to each other.
//
//   TestPdf pdf;
//   int32_t form = pdf.Reserve();
//   pdf.Stream(form, "<< /Type /XObject /Subtype /Form >>", "BT (x) Tj ET");
//   pdf.Page("/Resources << /XObject << /Fm " + pdf.Ref(form) + " >> >>", "BT (a) Tj ET");
//   auto doc = pdf.Load();

#include <memory>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/Numbers.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

// One object parsed from its PDF text (references allowed).
inline Engine::PdfObjPtr ParsePdfObject(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    Engine::PdfTokenizer tokenizer(bytes);
    Engine::PdfParser parser(tokenizer);
    return parser.ParseObject(tokenizer.NextToken());
}

class TestPdf {
public:
    // Text of a Type1 font dictionary with the given /BaseFont and extra entries.
    static std::string Font(const std::string& baseFont = "Helvetica", const std::string& extra = "") {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " " + extra + " >>";
    }

    int32_t Reserve() { return next_++; }
    static std::string Ref(int32_t number) { return Numbers::FormatInt(number) + " 0 R"; }

    void Object(int32_t number, const std::string& text) { builder_.Object(number, text); }
    int32_t Object(const std::string& text) {
        int32_t n = Reserve();
        Object(n, text);
        return n;
    }
    // A stream with the data as given; dictText is its dictionary (a /Filter
    // in it stays, so data must then be encoded already).
    void Stream(int32_t number, const std::string& dictText, const std::string& data) {
        builder_.Stream(number, Inner(dictText), data);
    }
    int32_t Stream(const std::string& dictText, const std::string& data) {
        int32_t n = Reserve();
        Stream(n, dictText, data);
        return n;
    }
    // A page with the given entries (besides /Type, /Parent and /MediaBox,
    // which defaults to 612 x 792) and a content stream unless content is
    // null.
    int32_t Page(const std::string& entries, const char* content, const std::string& mediaBox = "[0 0 612 792]") {
        std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " " + entries;
        if (content) dict += " /Contents " + Ref(Stream("<< >>", content));
        dict += " >>";
        int32_t n = Object(dict);
        kids_.push_back(n);
        return n;
    }
    int32_t Page(const std::string& entries, const std::string& content) { return Page(entries, content.c_str()); }
    // Extra entries for the page-tree node (e.g. inherited /Resources).
    std::string TreeEntries;
    // Extra trailer entries.
    std::string TrailerEntries;

    Bytes Finish() {
        Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int32_t k : kids_) kids += Ref(k) + " ";
        Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + Numbers::FormatInt(static_cast<int64_t>(kids_.size())) +
                      " " + TreeEntries + " >>");
        return builder_.FinishClassic("/Root 1 0 R " + TrailerEntries);
    }
    std::unique_ptr<Engine::PdfDocument> Load() {
        auto doc = std::make_unique<Engine::PdfDocument>(Finish());
        doc->Load();
        return doc;
    }

private:
    // The entries of a dictionary's text: what lies between "<<" and ">>".
    static std::string Inner(const std::string& dictText) {
        const size_t open = dictText.find("<<");
        const size_t close = dictText.rfind(">>");
        if (open == std::string::npos || close == std::string::npos || close < open + 2) return dictText;
        return dictText.substr(open + 2, close - open - 2);
    }

    PdfBuilder builder_{"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"};
    int32_t next_ = 3;
    std::vector<int32_t> kids_;
};

}  // namespace Vorn::Pagewright::Testing
