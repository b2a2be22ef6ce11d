#pragma once

// Hand-built PDF files for the document tests, over the shared PdfBuilder.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Numbers.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

inline std::string Num(int64_t v) { return Numbers::FormatInt(v); }

// The shared test builder with the document tests' names: a classic table
// under a whole trailer dictionary, table rows given as triples.
class PdfFileBuilder : public PdfBuilder {
public:
    using PdfBuilder::PdfBuilder;

    // A stream object; `entries` are the dictionary entries besides /Length
    // (written first unless lengthText is given, e.g. "8 0 R").
    int64_t Stream(int32_t num, const std::string& entries, const std::string& data,
                   const std::string& lengthText = "") {
        if (lengthText.empty()) return PdfBuilder::Stream(num, entries, data);
        return Object(num, "<< /Length " + lengthText + " " + entries + " >>\nstream\n" + data + "\nendstream");
    }

    // A classic section "xref 0 N" over objects 0 .. highest known number
    // (gaps free), then "trailer" + trailerDict; returns its offset.
    int64_t ClassicXref(const std::string& trailerDict) {
        int64_t at = XrefTable();
        Trailer(trailerDict);
        return at;
    }
    // Table rows of a cross-reference stream: big-endian fields of the
    // given widths.
    static std::string Rows(const std::vector<std::array<uint64_t, 3>>& rows, std::array<int, 3> widths) {
        std::vector<Row> list;
        for (const auto& r : rows)
            list.push_back({static_cast<int>(r[0]), static_cast<int64_t>(r[1]), static_cast<int64_t>(r[2])});
        return PackRows(list, widths);
    }
    // The rows for objects 0 .. highest (type 1 for known, type 0 for gaps)
    // with /W [1 4 2].
    std::string DefaultRows(int32_t highest) const {
        std::vector<Row> list;
        for (int32_t n = 0; n <= highest; ++n) {
            auto it = rows.find(n);
            list.push_back(it == rows.end() || n == 0 ? Row{0, 0, 0} : it->second);
        }
        return PackRows(list, {1, 4, 2});
    }
};

// The body of an object stream holding the given (number, object text) pairs.
inline std::string ObjStmBody(const std::vector<std::pair<int32_t, std::string>>& objects, std::string extra = "",
                              std::optional<int64_t> n = {}) {
    return PdfBuilder::ObjectStreamBody(objects, extra, n);
}

inline std::unique_ptr<Engine::PdfDocument> LoadText(const std::string& text,
                                                      std::optional<std::u16string> password = {}) {
    auto doc = std::make_unique<Engine::PdfDocument>(Bytes(text.begin(), text.end()));
    Engine::LoadWithPassword(*doc, password);
    return doc;
}

// A minimal file with a catalog (1), a page tree (2) and the given pages'
// bodies as objects 3, 4, ... Returns the text.
inline std::string SimpleFile(const std::vector<std::string>& pageBodies, const std::string& extraTrailer = "") {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pageBodies.size(); ++i) kids += Num(static_cast<int64_t>(3 + i)) + " 0 R ";
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + Num(static_cast<int64_t>(pageBodies.size())) + " >>");
    for (size_t i = 0; i < pageBodies.size(); ++i) b.Object(static_cast<int32_t>(3 + i), pageBodies[i]);
    int64_t x = b.ClassicXref("<< /Size " + Num(static_cast<int64_t>(3 + pageBodies.size())) + " /Root 1 0 R " +
                              extraTrailer + " >>");
    b.StartXref(x);
    return b.text;
}

}  // namespace Vorn::Pagewright::Testing
