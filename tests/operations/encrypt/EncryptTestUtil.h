#pragma once

// Shared pieces of the encryption tests: small hand-built files, opening
// bytes with a password, the encryption dictionary of a file, and a
// deterministic random source.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/security/Crypto.h"
#include "core/security/EntryDocument.h"
#include "core/support/Bytes.h"
#include "support/ByteText.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::Encrypt {

using namespace Vorn::Pagewright::Engine;

inline std::string Security(const std::string& name) {
    return SourcePath("tests/fixtures/security/" + name);
}
inline std::string Core(const std::string& name) { return SourcePath("tests/fixtures/core/" + name); }

// Two pages with their own content streams, attributes inherited from the
// page tree, an /Info dictionary and strings in the catalog (an empty one
// among them).
inline Bytes SamplePdf(const std::string& header = "%PDF-1.7\n") {
    PdfBuilder b(header);
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Lang (en-GB) /Tags [() (tag two) << /Deep (deep text) >>] >>");
    b.Object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 200] /Rotate 90"
             " /Resources << /Font << /F1 7 0 R >> >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /MediaBox [0 0 400 250] >>");
    b.Stream(5, "", "BT /F1 12 Tf 20 100 Td (Alpha page one) Tj ET");
    b.Stream(6, "", "BT /F1 12 Tf 20 100 Td (Beta page two) Tj ET");
    b.Object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Object(8, "<< /Title (Sample title) /Author <FEFF00C40062> >>");
    return b.FinishClassic("/Root 1 0 R /Info 8 0 R");
}

// The loaded document over the bytes, with a password when given.
inline std::unique_ptr<PdfDocument> Open(const Bytes& bytes, const std::optional<std::u16string>& password = {}) {
    return Engine::EntryDocument::Open(bytes, {.Password = password});
}

// The document as stored: loaded without trying any password.
inline std::unique_ptr<PdfDocument> OpenStored(const Bytes& bytes) {
    auto document = std::make_unique<PdfDocument>(bytes);
    document->Load();
    return document;
}

// The output's encryption dictionary as stored (loaded without a password).
inline std::shared_ptr<PdfDict> EncryptDictOf(PdfDocument& document) {
    auto ref = document.Trailer() ? document.Trailer()->GetRef("Encrypt") : nullptr;
    return ref ? As<PdfDict>(document.ResolveObject(*ref)) : nullptr;
}

inline Bytes StrBytes(const PdfDict& dict, const std::string& key) {
    auto s = As<PdfStr>(dict.Get(key));
    return s ? s->GetBytes() : Bytes();
}

inline bool Contains(const Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A direct value's text with every string as the hex of its bytes, so that
// a literal and a hex string of the same bytes compare equal.
inline std::string Canonical(const PdfObjPtr& obj) {
    if (!obj) return "<none>";
    if (auto s = As<PdfStr>(obj)) return "<" + ToHex(s->GetBytes()) + ">";
    if (auto d = As<PdfDict>(obj)) {
        std::string out = "<<";
        for (const auto& [key, value] : d->Entries) out += "/" + key + " " + Canonical(value) + " ";
        return out + ">>";
    }
    if (auto a = As<PdfArray>(obj)) {
        std::string out = "[";
        for (const PdfObjPtr& item : a->Items) out += Canonical(item) + " ";
        return out + "]";
    }
    return obj->ToPdfString();
}

// While alive, random bytes are 0, 1, 2, ... (mod 256) and every draw is
// recorded.
class CountingRandom {
public:
    CountingRandom() {
        Engine::Crypto::SetRandomSourceForTesting([this](uint8_t* out, size_t count) {
            draws.emplace_back();
            for (size_t i = 0; i < count; ++i) {
                out[i] = static_cast<uint8_t>(next++);
                draws.back().push_back(out[i]);
            }
        });
    }
    ~CountingRandom() { Engine::Crypto::SetRandomSourceForTesting(nullptr); }
    CountingRandom(const CountingRandom&) = delete;
    CountingRandom& operator=(const CountingRandom&) = delete;

    std::vector<Bytes> draws;
    uint32_t next = 0;
};

}  // namespace Vorn::Pagewright::Testing::Encrypt
