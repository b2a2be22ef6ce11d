#pragma once

// Moving styling groups out of text objects. Paths may not be painted
// inside BT ... ET, so the rectangle groups that styling inserts next to a
// text operator (a "q" tagged in the marks, through its matching "Q") move
// in front of the BT (tag "BeforeBt") or behind the ET (any other tag).
// Everything else keeps its order; untagged groups and tagged groups
// outside a text object stay where they are.
//
//   HoistStyleGroups(operators, stream.Marks);

#include "content/stream/ContentOperator.h"
#include "text/replace/OperatorMarks.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Rewrites the list in place; a list without a tagged "q" is not touched.
// A text object whose BT meets another BT before an ET is copied as it is,
// and a tagged "q" without its "Q" before the ET stays inside.
void HoistStyleGroups(ContentOperatorList& operators, const OperatorMarkTable& marks);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
