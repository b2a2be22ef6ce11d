#pragma once

// Numbered objects for hand-made fill and flatten documents.

#include <optional>
#include <string>
#include <vector>

#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

struct NumberedObject {
    int32_t number;
    // The object's text, or a stream's dictionary entries when data is given.
    std::string body;
    std::optional<std::string> data = std::nullopt;
};

inline void AddObjects(PdfBuilder& b, const std::vector<NumberedObject>& objects) {
    for (const NumberedObject& o : objects) {
        if (o.data) {
            b.Stream(o.number, o.body, *o.data);
        } else {
            b.Object(o.number, o.body);
        }
    }
}

}  // namespace Vorn::Pagewright::Testing
