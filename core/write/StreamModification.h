#pragma once

// New data for a stream already in the file, or new content for a page.
//   Replace a stream:   StreamRef, Data, usually PreviousDict, IsEncoded when
//                       Data is already encoded for PreviousDict's filters.
//   New page content:   StreamRef null, PageRef, PageDict and Data; the page
//                       object is rewritten with /Contents pointing at a new
//                       stream.
// A record with neither StreamRef nor PageRef is skipped by the writers.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"
#include "core/support/Bytes.h"
#include "core/write/PdfReplacementDetail.h"

namespace Vorn::Pagewright::Engine {

class StreamModification {
public:
    StreamModification() = default;

    // The stream object to replace (its own number and generation); null when
    // a page gets a new content stream.
    std::shared_ptr<PdfRef> StreamRef;
    // The new data: decoded bytes unless IsEncoded is set.
    Bytes Data;
    // Text replacement's bookkeeping; the writers do not read it.
    std::vector<PdfReplacementDetail> ReplacementDetails;
    // The page whose /Contents gets a new stream; read only without StreamRef.
    std::shared_ptr<PdfRef> PageRef;
    // That page's dictionary, written back with the new /Contents.
    std::shared_ptr<PdfDict> PageDict;
    // The replaced stream's dictionary, whose entries the new stream keeps;
    // read only with StreamRef.
    std::shared_ptr<PdfDict> PreviousDict;
    // 1-based page the change belongs to (0 when unset); not read by writers.
    int32_t PageNumber = 0;
    // Replacements made in this stream; not read by writers.
    int32_t ReplacementCount = 0;
    // Data is already encoded and is written unchanged.
    bool IsEncoded = false;
};

}  // namespace Vorn::Pagewright::Engine
