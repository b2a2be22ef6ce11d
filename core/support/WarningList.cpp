/*
 * Caps a warning list by nothing but its size: the closing note brings it to kMaxWarnings + 1, a
 * size neither branch of Add accepts, so Add leaves the list alone from then on.
 */
#include "core/support/WarningList.h"

#include <utility>

#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::WarningList {

void Add(std::vector<std::u16string>& list, std::u16string warning) {
    if (list.size() < Limits::kMaxWarnings)
        list.push_back(std::move(warning));
    else if (list.size() == Limits::kMaxWarnings)
        list.push_back(DroppedNote());
}

std::u16string DroppedNote() {
    return u"More than " + Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(Limits::kMaxWarnings))) +
           u" warnings; later warnings were dropped.";
}

}  // namespace Vorn::Pagewright::WarningList
