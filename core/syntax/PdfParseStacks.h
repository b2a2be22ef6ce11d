#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// Where a parser keeps the items of the arrays and dictionaries it is
// reading until each is complete, so that each is made at its exact size.
// Every array or dictionary removes what it added, also on error, so parsers
// may share one in turn: a caller that parses many objects lends them one
// whose room is then reused.
struct PdfParseStacks {
    std::vector<PdfObjPtr> Items;
    std::vector<std::pair<std::string, PdfObjPtr>> Entries;
};

}  // namespace Vorn::Pagewright::Engine
