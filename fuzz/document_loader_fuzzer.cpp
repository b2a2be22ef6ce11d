// Loads arbitrary bytes as a document, resolves every cross-reference entry
// (decoding streams), walks the pages and decodes their contents. Errors of
// our kinds are expected; crashes, hangs and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes = size ? Bytes(data, data + size) : Bytes();
    PdfDocument doc(std::move(bytes));
    bool loaded = false;
    Guarded([&] {
        doc.Load();
        loaded = true;
    });
    if (!loaded) return 0;

    size_t sink = 0;
    std::vector<int32_t> numbers = doc.Xref().Keys();
    for (int32_t n : numbers) {
        PdfObjPtr obj = doc.ResolveObject(PdfRef(n, 0));
        if (!obj) continue;
        std::string text;
        obj->AppendPdf(text);
        sink += text.size();
        if (auto s = As<PdfStream>(obj)) Guarded([&] { sink += s->GetDecodedData().size(); });
    }
    for (const PdfPage& page : doc.Pages) {
        Guarded([&] { sink += doc.GetPageContent(page).size(); });
        sink += doc.GetPageFontNames(page).size();
        sink += doc.GetPageContentRef(page).has_value();
    }
    if (auto info = doc.GetInfo())
        for (const auto& [key, value] : info->Entries)
            if (auto s = As<PdfStr>(doc.Resolve(value))) sink += PdfDocument::ParsePdfDate(s->Value).has_value();
    sink += doc.GetCatalog() != nullptr;
    return sink == static_cast<size_t>(-1);
}
