#pragma once

// Hand-built files for the inspection tests: a catalog (1), a flat page tree
// (2), the pages (3, 4, ...) and further numbered objects.

#include <string>
#include <utility>
#include <vector>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

struct InspectFile {
    std::vector<std::string> pages;                      // page dictionaries (without /Type and /Parent)
    std::vector<std::pair<int32_t, std::string>> objects;  // further objects, numbered above the pages
    std::string catalogExtra;                            // entries added to the catalog
    std::string trailerExtra;                            // entries added to the trailer

    // A stream object: dictionary entries besides /Length, and its data.
    InspectFile& Stream(int32_t num, const std::string& entries, const std::string& data) {
        streamList.push_back({num, {entries, data}});
        return *this;
    }
    std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> streamList;

    std::string Text() const {
        PdfFileBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        std::string kids;
        for (size_t i = 0; i < pages.size(); ++i) kids += Num(static_cast<int64_t>(3 + i)) + " 0 R ";
        b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + Num(static_cast<int64_t>(pages.size())) + " >>");
        for (size_t i = 0; i < pages.size(); ++i)
            b.Object(static_cast<int32_t>(3 + i), "<< /Type /Page /Parent 2 0 R " + pages[i] + " >>");
        for (const auto& [num, body] : objects) b.Object(num, body);
        for (const auto& [num, s] : streamList) b.Stream(num, s.first, s.second);
        int32_t size = b.rows.empty() ? 1 : b.rows.rbegin()->first + 1;
        int64_t x = b.ClassicXref("<< /Size " + Num(size) + " /Root 1 0 R " + trailerExtra + " >>");
        b.StartXref(x);
        return b.text;
    }
    Bytes Build() const {
        std::string t = Text();
        return Bytes(t.begin(), t.end());
    }
};

// A page of 200 x 200 points with the given content stream object and
// resources text.
inline std::string PageWith(int32_t contents, const std::string& resources = "<< >>",
                            const std::string& mediaBox = "[0 0 200 200]") {
    return "/MediaBox " + mediaBox + " /Contents " + Num(contents) + " 0 R /Resources " + resources;
}

}  // namespace Vorn::Pagewright::Testing
