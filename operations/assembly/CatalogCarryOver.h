#pragma once

// The parts of a catalog that belong to the whole document, carried into a
// new file made of some of its pages (page editing): the outline, the
// interactive form, the name dictionary and /Dests, /Lang, /PageMode and
// /ViewerPreferences.
//
//   auto copies = CopyPages(source, copier, kept, root, PagesNotTaken::Null);
//   CarryOverCatalog(source, copier, kept, *catalog);   // after the pages
//
// Run after the pages are copied, so that references to kept pages name
// their copies and references to pages left out are null.

#include <cstdint>
#include <span>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfDict.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine {

// Outline items that lead to a page left out are dropped and their
// children take their place; form fields none of whose widgets is on a
// kept page are dropped (fields without widgets stay).
void CarryOverCatalog(PdfDocument& source, PdfObjectCopier& copier, std::span<const int32_t> keptPageIndices,
                      PdfDict& catalog);

}  // namespace Vorn::Pagewright::Engine
