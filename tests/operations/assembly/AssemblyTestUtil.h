#pragma once

// Shared helpers of the merging, splitting and outline tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::AssemblyTesting {

inline std::string AssemblyFixture(const std::string& name) { return SourcePath("tests/fixtures/assembly/" + name); }
inline std::string AssemblyCoreFixture(const std::string& name) { return SourcePath("tests/fixtures/core/" + name); }

// "Kind: message" of what the call raises, "" when it raises nothing.
inline std::string AssemblyError(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + Text::Utf8Encode(e.Message());
    }
    return "";
}

inline std::unique_ptr<Engine::PdfDocument> LoadAssembled(const Bytes& bytes) {
    auto doc = std::make_unique<Engine::PdfDocument>(bytes);
    doc->Load();
    return doc;
}

// The file text between "n 0 obj\n" and "\nendobj" (the last body written).
inline std::string AssembledObjectText(const Bytes& file, int number) {
    const std::string text(file.begin(), file.end());
    const std::string head = "\n" + std::to_string(number) + " 0 obj\n";
    const size_t at = text.rfind(head);
    if (at == std::string::npos) return "";
    const size_t start = at + head.size();
    return text.substr(start, text.find("\nendobj", start) - start);
}

// A file of `pages` pages of 200 x 200 points (objects 3, 4, ...), each
// showing "Page n" in Helvetica (font object 90, contents 100 + n); extra
// catalog entries, further objects and a header version.
struct AssemblySource {
    int pages = 1;
    std::string version = "1.7";
    std::string catalogExtra;
    std::string trailerExtra;
    std::vector<std::string> pageExtra;  // per page, added to its dictionary
    std::vector<std::pair<int32_t, std::string>> objects;

    static AssemblySource OfVersion(std::string v) {
        AssemblySource s;
        s.version = std::move(v);
        return s;
    }

    Bytes Build() const {
        PdfBuilder b("%PDF-" + version + "\n");
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        std::string kids;
        for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
        b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
        for (int i = 0; i < pages; ++i) {
            const std::string extra = i < static_cast<int>(pageExtra.size()) ? pageExtra[i] : "";
            b.Object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 90 0 R "
                            ">> >> /Contents " + std::to_string(101 + i) + " 0 R " + extra + " >>");
        }
        b.Object(90, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (int i = 0; i < pages; ++i)
            b.Stream(101 + i, "", "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(i + 1) + ") Tj ET");
        for (const auto& [num, body] : objects) b.Object(num, body);
        return b.FinishClassic("/Root 1 0 R " + trailerExtra);
    }
};

inline std::string WriteAssemblyTemp(const Bytes& bytes, const std::string& name) {
    const std::string path = TempDir() + "/" + name;
    WriteFile(path, bytes);
    return path;
}

// Keys of a dictionary in order, space-separated.
inline std::string DictKeys(const Engine::PdfDict& dict) {
    std::string keys;
    for (const auto& [key, value] : dict.Entries) keys += (keys.empty() ? "" : " ") + key;
    return keys;
}

// Objects of /Type /Page in the file.
inline int CountPageObjects(Engine::PdfDocument& doc) {
    int count = 0;
    for (const auto& [number, entry] : doc.Xref()) {
        auto dict = Engine::As<Engine::PdfDict>(doc.ResolveObject(number));
        if (dict && dict->GetName("Type") == "Page") ++count;
    }
    return count;
}

// An outline of top-level items (title syntax, destination syntax) as
// objects 200, 201, ... under the /Outlines dictionary 199.
inline void AddFlatOutline(AssemblySource& file, const std::vector<std::pair<std::string, std::string>>& items) {
    file.catalogExtra += "/Outlines 199 0 R";
    const int n = static_cast<int>(items.size());
    file.objects.push_back({199, "<< /Type /Outlines /First 200 0 R /Last " + std::to_string(199 + n) + " 0 R >>"});
    for (int i = 0; i < n; ++i) {
        std::string body = "<< /Title " + items[i].first + " /Parent 199 0 R /Dest " + items[i].second;
        if (i + 1 < n) body += " /Next " + std::to_string(201 + i) + " 0 R";
        file.objects.push_back({200 + i, body + " >>"});
    }
}


}  // namespace Vorn::Pagewright::Testing::AssemblyTesting
