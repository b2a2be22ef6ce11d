#pragma once

#include <cstdint>
#include <deque>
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
//
// Items grow a block at a time and give back the blocks an array's end
// frees: a long array (a page tree node of 10,000 kids) holds its items on
// the stack once, not in room doubled as it grew, while its own list is made.
struct PdfParseStacks {
    // An array's items; a reference whose object is not made yet is an
    // empty slot, its number and generation waiting on References.
    std::deque<PdfObjPtr> Items;
    std::vector<std::pair<int32_t, int32_t>> References;
    std::vector<std::pair<std::string, PdfObjPtr>> Entries;
};

}  // namespace Vorn::Pagewright::Engine
