#pragma once

// Appending to a result's ordered warning list. Hostile input can raise one
// warning per page, operator or field; past Limits::kMaxWarnings a list takes
// one closing note saying that later warnings were dropped, and nothing more.

#include <string>
#include <vector>

namespace Vorn::Pagewright::WarningList {

// Appends the warning while the list holds fewer than kMaxWarnings; the
// first one past that is replaced by DroppedNote() and the rest are dropped.
void Add(std::vector<std::u16string>& list, std::u16string warning);

// "More than 10000 warnings; later warnings were dropped."
std::u16string DroppedNote();

}  // namespace Vorn::Pagewright::WarningList
