#pragma once

// New data for a stream already in the file, or new content for a page.
//   Replace a stream:   StreamRef, Data, usually PreviousDict, IsEncoded when
//                       Data is already encoded for PreviousDict's filters,
//                       IsDeflated when it is already Flate-encoded (in
//                       Data, or in DataFile when it was made into one).
//   New page content:   StreamRef null, PageRef, PageDict and Data; the page
//                       object is rewritten with /Contents pointing at a new
//                       stream.
// A record with neither StreamRef nor PageRef is skipped by the writers.

#include <cstdint>
#include <memory>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"
#include "core/support/Bytes.h"
#include "core/support/FileIO.h"

namespace Vorn::Pagewright::Engine {

class StreamModification {
public:
    StreamModification() = default;

    // The stream object to replace (its own number and generation); null when
    // a page gets a new content stream.
    std::shared_ptr<PdfRef> StreamRef;
    // The new data: decoded bytes unless IsEncoded is set.
    Bytes Data;
    // The page whose /Contents gets a new stream; read only without StreamRef.
    std::shared_ptr<PdfRef> PageRef;
    // That page's dictionary, written back with the new /Contents.
    std::shared_ptr<PdfDict> PageDict;
    // The replaced stream's dictionary, whose entries the new stream keeps;
    // read only with StreamRef.
    std::shared_ptr<PdfDict> PreviousDict;
    // Data is already encoded and is written unchanged.
    bool IsEncoded = false;
    // Data is already the Flate encoding of the new data: written with
    // /Filter /FlateDecode like decoded data, without compressing it again.
    bool IsDeflated = false;
    // With IsDeflated: the Flate data is this file's instead of Data's, read
    // from it in pieces as it is written.
    std::shared_ptr<const FileIO::ScratchFile> DataFile;
};

}  // namespace Vorn::Pagewright::Engine
