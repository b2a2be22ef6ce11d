#pragma once

// Every place a document draws from: the resources and content of each
// page, of the form XObjects they use, of annotation appearances, of Type 3
// glyph procedures and of tiling patterns. Each resources dictionary, font,
// image and content stream is visited once, whatever name or path reaches
// it, so that a rule sees every object and not every name.
//
//   PdfAResourceWalk::Visitor v;
//   v.Font = [&](const std::string& key, const PdfDict& font) { ... };
//   PdfAResourceWalk::Walk(document, v);

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Vorn::Pagewright::Engine {

class PdfDict;
class PdfDocument;

class PdfAResourceWalk {
public:
    struct Visitor {
        // Each font dictionary once, with the resource name that first
        // reached it (a Type 0 font's descendants are not visited on their
        // own).
        std::function<void(const std::string& key, const PdfDict& font)> Font;
        // Each image XObject's dictionary once (its data is not read), with
        // the 1-based number of the first page that reached it.
        std::function<void(const PdfDict& image, int32_t page)> Image;
        // Each content stream once, decoded, with the resources it draws
        // from (null when it has none) and the 1-based number of the first
        // page that reached it. Streams that cannot be decoded are passed
        // over. Without this member no content is decoded.
        std::function<void(std::span<const uint8_t> content, const PdfDict* resources, int32_t page)> Content;
    };

    // Never raises for missing or mistyped entries.
    static void Walk(PdfDocument& document, const Visitor& visitor);
};

}  // namespace Vorn::Pagewright::Engine
