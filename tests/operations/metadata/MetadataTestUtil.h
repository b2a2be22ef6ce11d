#pragma once

// Hand-built files for the metadata tests: catalog 1 (with extra entries),
// page tree 2, one page 3, further objects, and optionally an incremental
// update that replaces some of them.

#include <string>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

struct MetadataFile {
    std::string catalogExtra;
    std::vector<std::pair<int32_t, std::string>> objects;
    std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> streams;  // entries, data
    std::string trailerExtra = "/Info 10 0 R";
    // Objects of an appended update section (none: a single section).
    std::vector<std::pair<int32_t, std::string>> update;
    // The update's trailer entries after /Root (empty: trailerExtra).
    std::string updateTrailerExtra;

    Bytes Build() const {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        for (const auto& [num, body] : objects) b.Object(num, body);
        for (const auto& [num, s] : streams) b.Stream(num, s.first, s.second);
        Bytes file = b.FinishClassic("/Root 1 0 R " + trailerExtra);
        if (update.empty()) return file;
        b.BeginUpdate();
        for (const auto& [num, body] : update) b.Object(num, body);
        return b.FinishClassic("/Root 1 0 R " + (updateTrailerExtra.empty() ? trailerExtra : updateTrailerExtra));
    }
};

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace Vorn::Pagewright::Testing
