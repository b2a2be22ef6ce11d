#pragma once

// Which indirect objects of a document duplicate another: objects whose
// fingerprint texts are equal form a group, and every number of a group but
// the lowest maps to the lowest.
//
//   DuplicateMap dups = DuplicateObjectFinder::FindDuplicates(doc, {});
//   // dups[12] == 7: object 12 is dropped, references to it name 7.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

// Number of a dropped object -> number of the object kept in its place.
using DuplicateMap = InsertionOrderedMap<int32_t, int32_t>;

class DuplicateObjectFinder {
public:
    // Every in-use entry above 0 but the `excluded` numbers. Objects that do
    // not resolve or cannot be fingerprinted, page-tree nodes (/Type /Page
    // or /Pages: a tree listing one page object twice is invalid) and the
    // streams a new file never carries (/Type /ObjStm or /XRef) take no part.
    static DuplicateMap FindDuplicates(PdfDocument& document, const std::unordered_set<int32_t>& excluded);

    // "STREAM|" + CanonicalText(dict) + "|DATA:" + the SHA-256 of the stored
    // data as "AB-01-..." + "|LEN:" + its length, or "EMPTY" for no data; a
    // dictionary "DICT|" + CanonicalText; anything else its PDF text.
    static std::string Fingerprint(const PdfObj& obj);
    // "<<" + per key in ordinal order "/Key value\n" + ">>"; values keep
    // their own entry order.
    static std::string CanonicalText(const PdfDict& dict);
};

}  // namespace Vorn::Pagewright::Engine
