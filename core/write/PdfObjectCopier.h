#pragma once

// Deep copy of objects of a loaded document into a new file being written,
// renumbering every indirect object reached. One copier serves one pair of
// source and writer, so an object shared by several copied pages is written
// once. Objects are written depth first; new numbers follow the order in
// which references are first met.
//
// A copy is a walk with an explicit stack that reserves a new number for
// every indirect object reachable from what is copied (numbered on first
// meeting); once the walk of an object's body is done, every reference in
// it has its number, and the object is copied flat, its references
// rewritten to the reserved numbers, and written: innermost first, holding
// only the objects whose walk is still open. The depth limit counts nesting inside one object's direct values
// only, so a long chain of references (an outline's /Next items) is copied
// whole.
//
//   PdfObjectCopier copier(source, writer);
//   auto pageRef = copier.CopyReference(page.Ref);

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfRef.h"
#include "core/support/Limits.h"
#include "core/write/ObjectNumberMap.h"
#include "core/write/ObjectModification.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
class PdfDocumentWriter;

class PdfObjectCopier {
public:
    // Direct nesting deeper than this is cut off and becomes null.
    static constexpr int32_t kMaxDepth = Limits::kMaxCopyDepth;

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
    // Every indirect object reached that has no number yet is written first.
    PdfObjPtr CopyObject(const PdfObjPtr& obj);
    // A new dictionary with every entry copied, in order; a stream's
    // dictionary (streamDict) loses /Length.
    std::shared_ptr<PdfDict> CopyDict(const PdfDict& dict, bool streamDict = false);
    std::shared_ptr<PdfArray> CopyArray(const PdfArray& array);

    PdfDocument& Source;
    PdfDocumentWriter& Writer;
    // Source object number to new object number (generations play no part).
    // Callers may enter mappings before copying, e.g. a page's own number.
    ObjectNumberMap NumberMap;
    // Current nesting of direct values being copied.
    int32_t Depth = 0;
    // When set, copies become objects of an incremental update appended
    // here (streams with their raw data and filters) instead of being
    // written; Writer then only hands out the numbers.
    std::vector<ObjectModification>* Updates = nullptr;
    // When set, new numbers come from this document's allocator (the one
    // the updates are for) instead of the writer.
    PdfDocument* NumberSource = nullptr;
    // Objects copied in place of source objects (by source number), e.g. a
    // form field renamed by a merge; copied as the source object would be.
    std::unordered_map<int32_t, PdfObjPtr> Replacements;
    // When set, asked for the object copied in place of a source number
    // that Replacements does not hold, when the walk first meets it; null
    // from it resolves the source object.
    std::function<PdfObjPtr(int32_t)> Substitute;
    // When set, sees every dictionary copied (source, copy) after its
    // entries are copied, and may change the copy.
    std::function<void(const PdfDict&, PdfDict&)> DictHook;
    // When set, receives each source number as it is first mapped by a
    // copy, so that a caller done with what it copied can release the
    // source objects (references to them are answered from NumberMap).
    std::vector<int32_t>* Met = nullptr;
    // When set, receives each source number once its copy is written (the
    // copier holds nothing of it any more), so that a caller writing a
    // large document can let the source object go.
    std::function<void(int32_t)> Written;
    // References met that resolved to nothing (missing, unreadable or
    // free), in the order met; each was written as null.
    std::vector<PdfRef> Unresolved;

private:
    // One open container of the reservation walk: its values, the next one
    // to visit, their nesting depth, and the indirect object (new number,
    // source number and resolved source, null when it did not resolve)
    // whose body it is, Owner 0 for none.
    struct Frame {
        std::vector<PdfObjPtr> Values;
        // An array visited where it lies (its items are not copied into
        // Values): a page tree node's /Kids may hold a reference a page.
        std::shared_ptr<const PdfArray> Array;
        const std::vector<PdfObjPtr>& Items() const { return Array ? Array->Items : Values; }
        size_t Next = 0;
        int32_t Depth = 0;
        int32_t Owner = 0;
        int32_t SourceNumber = 0;
        PdfObjPtr Source;
        // A container of direct values.
        static Frame Open(std::vector<PdfObjPtr> values, int32_t depth) {
            Frame frame;
            frame.Values = std::move(values);
            frame.Depth = depth;
            return frame;
        }
    };

    // Reserves a number for ref when it has none and pushes its body.
    void Meet(const PdfRef& ref, std::vector<Frame>& stack);
    // Walks from root, reserving numbers on first meeting; each body is
    // written as soon as its walk is done (its references are numbered by
    // then), so the order is the walk's post-order.
    void Reserve(Frame root);
    // Copies and writes one reserved object.
    void WriteBody(int32_t number, int32_t sourceNumber, PdfObjPtr resolved);
    // Copies whose references point at already reserved numbers.
    PdfObjPtr FlatObject(const PdfObjPtr& obj);
    // The text of FlatObject(obj) at nesting `depth`, written without the
    // copy being made (a large array of references is not held twice);
    // false, with nothing written, when a reference in it has no number yet.
    bool AllNumbered(const PdfObj* obj, int32_t depth) const;
    void AppendFlat(std::string& out, const PdfObj* obj, int32_t depth) const;
    std::shared_ptr<PdfDict> FlatDict(const PdfDict& dict, bool streamDict);
    std::shared_ptr<PdfArray> FlatArray(const PdfArray& array);
};

// The warning for references of a source that were written as null: "N
// object(s) could not be read and were written as null: 12 0 R, 15 0 R",
// each distinct reference once in the order met, at most 10 named, then
// "…"; empty for none.
// `fate` says what became of them in the output.
std::string LostObjectsWarning(std::span<const PdfRef> unresolved, std::string_view fate = "written as null");

// The references reachable from the document's trailer that resolve to
// nothing (missing, free or unreadable objects), each once, by object
// number. `substitute`, when set, gives the object looked at in place of a
// number (null: the document's own).
std::vector<PdfRef> UnreadableReferences(PdfDocument& document,
                                         const std::function<PdfObjPtr(int32_t)>& substitute = nullptr);

}  // namespace Vorn::Pagewright::Engine
