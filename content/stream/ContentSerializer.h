#pragma once

#include <cstdint>
#include <span>

#include "content/stream/ContentOperator.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// Writes a list of content operators back as content-stream bytes.
class ContentSerializer {
public:
    // The operators in list order, each ending in exactly one LF (its own, or
    // the LF that already ended its bytes):
    //  - "BI": its InlineImageData whole (plus LF when it does not end in
    //    one), Modified or not; nothing without data;
    //  - an unmodified operator whose span lies inside source: the span's
    //    bytes (plus LF when they do not end in one);
    //  - anything else: each operand's PDF text followed by a blank, then
    //    the keyword, then LF.
    // source is the data the list was parsed from; with no source (or an
    // empty one) every operator but "BI" is rendered. The list is not changed.
    static Bytes SerializeContent(const ContentOperatorList& operators, std::span<const uint8_t> source);
    static Bytes SerializeContent(const ContentOperatorList& operators);
};

}  // namespace Vorn::Pagewright::Engine
