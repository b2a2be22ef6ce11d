#pragma once

// The document-wide parts of the inputs' catalogs joined into a merged
// file: one interactive form holding the fields of every input, the named
// destinations of every input, the page labels of every input for its
// pages, and the first input's /Lang, /PageMode and /ViewerPreferences.
//
//   MergeCatalog plan(inputs);           // before any page is copied
//   ... copy the pages through each input's copier
//   plan.RenameOutline(i, items);        // before the outline is written
//   plan.Carry(*catalog);                // after the pages
//
// A field whose fully qualified name an earlier input already uses gets
// "+n" appended to its partial name (the smallest n that makes the name
// unused; every field of one input with that name gets the same n), as
// qpdf names them. A named destination whose name an earlier input uses
// gets "+n" the same way, and the links, GoTo actions and outline items of
// its input that name it follow.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfDict.h"
#include "core/write/PdfObjectCopier.h"
#include "operations/assembly/MergeOutline.h"

namespace Vorn::Pagewright::Engine {

class MergeCatalog {
public:
    struct Input {
        PdfDocument* Document = nullptr;
        PdfObjectCopier* Copier = nullptr;
    };

    // Enters the renamed fields into the copiers' replacements and hooks the
    // destination renames into them.
    explicit MergeCatalog(std::vector<Input> inputs);

    // The input's outline items with their named destinations renamed.
    void RenameOutline(size_t input, std::vector<MergeOutline::OutlineItem>& items) const;

    // Sets /AcroForm, /Dests, /Names, /PageLabels, /Lang, /PageMode and
    // /ViewerPreferences where the inputs give them.
    void Carry(PdfDict& catalog);

private:
    // A renamed destination name, or none.
    using Renames = std::unordered_map<std::string, std::string>;

    void PlanFields();
    void PlanDestinations();
    void CarryForm(PdfDict& catalog);
    void CarryDestinations(PdfDict& catalog);
    void CarryPageLabels(PdfDict& catalog);

    std::vector<Input> inputs_;
    std::vector<Renames> destRenames_;
};

}  // namespace Vorn::Pagewright::Engine
