#pragma once

// The terminal fields of a document's interactive form, in depth-first order
// of /Fields and /Kids. Only reads; malformed entries count as missing.
//
//   for (const FormFieldInfo& f : FormFieldReader::GetFields(doc)) { ... }

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"
#include "features/forms/FormFieldInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace FormFieldReader {

// Levels below a /Fields entry (depth 0) that are still walked.
inline constexpr int kMaxDepth = Limits::kMaxFieldTreeDepth;
// Field dictionaries visited per GetFields call: at most this many, and
// no more than VisitBudget of the file size; a long full name counts as
// more than one visit (Limits::kFieldNameUnitsPerVisit).
inline constexpr int64_t kMaxVisits = Limits::kMaxFieldTreeVisits;
int64_t VisitBudget(size_t fileSize);

std::vector<FormFieldInfo> GetFields(PdfDocument& doc);
// The catalog's /AcroForm dictionary (resolved); null without one. The
// trailer's /Root must be a reference to a dictionary.
std::shared_ptr<PdfDict> GetAcroForm(PdfDocument& doc);
// The catalog's /AcroForm entry when it is a reference.
std::optional<PdfRef> GetAcroFormReference(PdfDocument& doc);

// Appearance state names of a button: the field's own /AP /N keys, then each
// widget kid's, first-seen order ("Off" included), appended to options.
void CollectStateNames(PdfDocument& doc, const PdfDict& field, const PdfArray* kids,
                       std::vector<std::u16string>& options);
void AddAppearanceStateNames(PdfDocument& doc, const PdfDict& widget,
                             InsertionOrderedMap<std::u16string, bool>& names);

}  // namespace FormFieldReader

}  // namespace Vorn::Pagewright::Engine
