#include "text/model/CjkVariantUsage.h"

namespace Vorn::Pagewright::Engine {

int32_t CjkVariantUsage::GetOrAddCid(char16_t character, int32_t glyphId) {
    if (const int32_t* cid = CharToCid.Find(character)) return *cid;
    GlyphIds.push_back(glyphId);
    // At most 65,536 characters exist, so the count fits.
    const int32_t cid = static_cast<int32_t>(GlyphIds.size());
    CharToCid.Set(character, cid);
    CidToChar.Set(cid, character);
    return cid;
}

}  // namespace Vorn::Pagewright::Engine
