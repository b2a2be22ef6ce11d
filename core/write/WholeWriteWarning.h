#pragma once

// The warning of a command that updates a file in place: a repaired file
// (PdfDocument::NeedsWholeWrite) is written whole instead, and the objects
// its references name but that could not be read are left out.

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine {

// Appends "N object(s) could not be read and were left out: …" when the
// document is written whole and loses references; nothing otherwise.
inline void AddLeftOutWarning(PdfDocument& document, std::vector<std::u16string>& warnings) {
    if (!document.NeedsWholeWrite()) return;
    if (std::string text = LostObjectsWarning(UnreadableReferences(document), "left out"); !text.empty())
        WarningList::Add(warnings, Text::Utf8Decode(text));
}

}  // namespace Vorn::Pagewright::Engine
