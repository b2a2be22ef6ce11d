#pragma once

// Joins PDF files into one new file: every page of each input in input
// order under one flat page tree, the inputs' outlines joined into one, and
// the first input's document information with a new producer and
// modification date.
//
//   Bytes merged = PdfMerger::Merge({"a.pdf", "b.pdf"});
//
// Also the two copy operations of every writer that builds a file from
// pages (see operations/assembly/PageCopy.h for the reserving form).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/document/PdfPage.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfRef.h"
#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright {

class PdfMerger {
public:
    // Reads every file, in order, before any is parsed, then MergeCore.
    // ArgumentException "At least one input file is required." (parameter
    // inputPaths) for an empty list; ArgumentException "Input path cannot be
    // null or empty." for an empty path (checked as the files are read); the
    // file errors unchanged.
    // `warnings`, when given, receives what could not be copied, one per
    // input that lost objects (see Engine::LostObjectsWarning; " (input n)"
    // added when there are several inputs).
    static Bytes Merge(const std::vector<std::string>& inputPaths, std::vector<std::u16string>* warnings = nullptr);
    // The same written to outputPath as it is made.
    static void Merge(const std::vector<std::string>& inputPaths, const std::string& outputPath,
                      std::vector<std::u16string>* warnings = nullptr);

    // NotSupportedException "Cannot merge encrypted PDF files. Remove
    // password protection first." for an encrypted input;
    // InvalidOperationException "No pages found in input documents." when no
    // input has a page; loading errors unchanged. The version is the
    // ordinal maximum of "1.4" and the inputs' versions.
    // With an output path, the file is written there and nothing returned.
    static Bytes MergeCore(std::vector<Bytes> files, std::vector<std::u16string>* warnings = nullptr,
                           const std::optional<std::string>& outputPath = std::nullopt);
    // MergeCore over inputs held in memory or mapped.
    static Bytes MergeInputs(std::vector<InputBytes> files, std::vector<std::u16string>* warnings = nullptr,
                             const std::optional<std::string>& outputPath = std::nullopt);

    // Writes the page under the writer's next number (see Engine::CopyPageAs).
    static std::shared_ptr<Engine::PdfRef> CopyPageWithInheritedAttributes(Engine::PdfDocument& source,
                                                                           const Engine::PdfPage& page,
                                                                           Engine::PdfObjectCopier& copier,
                                                                           Engine::PdfDocumentWriter& writer,
                                                                           int32_t pagesObjectNumber);
    // A copy of a direct object whose references name objects copied into
    // the copier's writer; null for null.
    static Engine::PdfObjPtr CopyObjectDeep(const Engine::PdfObjPtr& obj, Engine::PdfObjectCopier& copier);
};

}  // namespace Vorn::Pagewright
