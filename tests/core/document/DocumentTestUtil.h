#pragma once

// Hand-built PDF files for the document tests: objects appended as text with
// their offsets remembered, then a classic table or a cross-reference stream
// and the startxref pointer.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/DocumentOpening.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Testing {

inline std::string Num(int64_t v) { return Numbers::FormatInt(v); }

class PdfFileBuilder {
public:
    explicit PdfFileBuilder(std::string header = "%PDF-1.7\n") : text(std::move(header)) {}

    int64_t Size() const { return static_cast<int64_t>(text.size()); }
    void Raw(const std::string& s) { text += s; }

    // "num gen obj\n" + body + "\nendobj\n"; the offset is remembered under
    // `as` (default: num) for the table.
    int64_t Object(int32_t num, const std::string& body, int32_t gen = 0, std::optional<int32_t> as = {}) {
        int64_t at = Size();
        offsets[as.value_or(num)] = {at, gen};
        text += Num(num) + " " + Num(gen) + " obj\n" + body + "\nendobj\n";
        return at;
    }
    // A stream object; `entries` are the dictionary entries besides /Length
    // (written first unless lengthText is given, e.g. "8 0 R").
    int64_t Stream(int32_t num, const std::string& entries, const std::string& data,
                   const std::string& lengthText = "") {
        std::string len = lengthText.empty() ? Num(static_cast<int64_t>(data.size())) : lengthText;
        return Object(num, "<< /Length " + len + " " + entries + " >>\nstream\n" + data + "\nendstream");
    }

    // A classic section "xref 0 N" over objects 0 .. highest known number
    // (gaps free), then "trailer" + trailerDict; returns its offset.
    int64_t ClassicXref(const std::string& trailerDict) {
        int64_t at = Size();
        int32_t highest = offsets.empty() ? 0 : offsets.rbegin()->first;
        text += "xref\n0 " + Num(highest + 1) + "\n";
        for (int32_t n = 0; n <= highest; ++n) {
            auto it = offsets.find(n);
            if (it == offsets.end() || n == 0)
                text += "0000000000 65535 f \n";
            else
                text += Numbers::FormatIntPadded(it->second.first, 10) + " " +
                        Numbers::FormatIntPadded(it->second.second, 5) + " n \n";
        }
        text += "trailer\n" + trailerDict + "\n";
        return at;
    }
    // Table rows of a cross-reference stream: big-endian fields of the
    // given widths.
    static std::string Rows(const std::vector<std::array<uint64_t, 3>>& rows, std::array<int, 3> widths) {
        std::string out;
        for (const auto& row : rows)
            for (int k = 0; k < 3; ++k)
                for (int b = widths[k] - 1; b >= 0; --b) out += static_cast<char>((row[k] >> (8 * b)) & 0xFF);
        return out;
    }
    // The rows for objects 0 .. highest (type 1 for known, type 0 for gaps)
    // with /W [1 4 2].
    std::string DefaultRows(int32_t highest) const {
        std::vector<std::array<uint64_t, 3>> rows;
        for (int32_t n = 0; n <= highest; ++n) {
            auto it = offsets.find(n);
            if (it == offsets.end() || n == 0)
                rows.push_back({0, 0, 0});
            else
                rows.push_back({1, static_cast<uint64_t>(it->second.first), static_cast<uint64_t>(it->second.second)});
        }
        return Rows(rows, {1, 4, 2});
    }

    void StartXref(int64_t offset) { text += "startxref\n" + Num(offset) + "\n%%EOF\n"; }

    Bytes Build() const { return Bytes(text.begin(), text.end()); }

    std::map<int32_t, std::pair<int64_t, int32_t>> offsets;  // number -> (offset, generation)
    std::string text;
};

// The body of an object stream holding the given (number, object text) pairs.
inline std::string ObjStmBody(const std::vector<std::pair<int32_t, std::string>>& objects, std::string extra = "",
                              std::optional<int64_t> n = {}) {
    std::string header, body;
    for (const auto& [num, obj] : objects) {
        header += Num(num) + " " + Num(static_cast<int64_t>(body.size())) + " ";
        body += obj + " ";
    }
    int64_t first = static_cast<int64_t>(header.size());
    std::string data = header + body;
    return "<< /Type /ObjStm /N " + Num(n.value_or(static_cast<int64_t>(objects.size()))) + " /First " + Num(first) +
           " /Length " + Num(static_cast<int64_t>(data.size())) + " " + extra + " >>\nstream\n" + data +
           "\nendstream";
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
