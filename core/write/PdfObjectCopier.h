#pragma once

// Deep copy of objects of a loaded document into a new file being written,
// renumbering every indirect object reached. One copier serves one pair of
// source and writer, so an object shared by several copied pages is written
// once. Objects are written depth first; new numbers follow the order in
// which references are first met.
//
//   PdfObjectCopier copier(source, writer);
//   auto pageRef = copier.CopyReference(page.Ref);

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfRef.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
class PdfDocumentWriter;

class PdfObjectCopier {
public:
    // Deeper structure than this is cut off and becomes null.
    static constexpr int32_t kMaxDepth = 1000;

    PdfObjectCopier(PdfDocument& source, PdfDocumentWriter& writer)
        : Source(source), Writer(writer) {}
    PdfObjectCopier(const PdfObjectCopier&) = delete;
    PdfObjectCopier& operator=(const PdfObjectCopier&) = delete;

    // The reference of the copy (generation 0). The first time a source
    // number is met, a new number is taken and mapped before the object is
    // resolved (so reference cycles end), and the copy is written: null for
    // an object that does not resolve, a stream with its raw data and
    // filters, anything else copied.
    std::shared_ptr<PdfRef> CopyReference(const PdfRef& ref);
    // The copied value: references copied, dictionaries and arrays rebuilt,
    // other values shared with the source. At depth kMaxDepth, null.
    PdfObjPtr CopyObject(const PdfObjPtr& obj);
    // A new dictionary with every entry copied, in order; a stream's
    // dictionary (streamDict) loses /Length.
    std::shared_ptr<PdfDict> CopyDict(const PdfDict& dict, bool streamDict = false);
    std::shared_ptr<PdfArray> CopyArray(const PdfArray& array);

    PdfDocument& Source;
    PdfDocumentWriter& Writer;
    // Source object number to new object number (generations play no part).
    // Callers may enter mappings before copying, e.g. a page's own number.
    std::unordered_map<int32_t, int32_t> NumberMap;
    // Current nesting of CopyObject calls.
    int32_t Depth = 0;
};

}  // namespace Vorn::Pagewright::Engine
