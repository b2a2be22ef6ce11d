#pragma once

// The parts of a catalog that belong to the whole document, carried into a
// new file made of some of its pages (page editing): the outline, the
// interactive form, the name dictionary and /Dests, the page labels, /Lang,
// /PageMode and /ViewerPreferences.
//
//   auto copies = CopyPages(source, copier, kept, root, PagesNotTaken::Null);
//   CarryOverCatalog(source, copier, kept, *catalog);   // after the pages
//
// Run after the pages are copied, so that references to kept pages name
// their copies and references to pages left out are null.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfDict.h"
#include "core/write/PdfObjectCopier.h"
#include "operations/assembly/PageLabels.h"

namespace Vorn::Pagewright::Engine {

// Outline items that lead to a page left out are dropped and their
// children take their place; form fields none of whose widgets is on a
// kept page are dropped (fields without widgets stay), and so are signed
// signature fields (IsSignedField); named destinations that lead to a page
// left out are dropped. Page labels are
// written for the new page order, `pageSequence` (the source index of each
// page of the new file, kBlankPage for a page added) or the kept pages
// when it is empty, each page keeping its label; an added page continues
// the range of the page before it (pages added before the first take its
// range's style and prefix, numbered from 1). `labels` are the source's
// page labels when already read for several files (SourceLabels), else
// they are read here.
inline constexpr int32_t kBlankPage = -1;
void CarryOverCatalog(PdfDocument& source, PdfObjectCopier& copier, std::span<const int32_t> keptPageIndices,
                      PdfDict& catalog, std::span<const int32_t> pageSequence = {},
                      const std::optional<std::vector<PageLabel>>* labels = nullptr);

// Whether a field or widget is a signature field that holds a signature
// (/FT /Sig and a /V that is not null, its own or a parent's). A file made of
// pages keeps none of them: their values sign the bytes of another file.
bool IsSignedField(PdfDocument& source, const PdfObjPtr& field);
// The signature fields holding a signature in the source's form (each
// counted where its value is), those CarryOverCatalog leaves out.
int32_t SignedFieldCount(PdfDocument& source);
// "N digital signature(s) removed: …" for a file made of the source's pages
// when its form holds signatures; nothing otherwise.
void AddSignaturesRemovedWarning(PdfDocument& source, std::vector<std::u16string>* warnings);

// The source's page labels for CarryOverCatalog: none without /PageLabels.
std::optional<std::vector<PageLabel>> SourceLabels(PdfDocument& source);

}  // namespace Vorn::Pagewright::Engine
