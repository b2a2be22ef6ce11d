#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfRef.h"
#include "core/objects/PdfStreamData.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// Resolves an indirect reference (set by the document that parsed a stream).
using PdfResolver = std::function<PdfObjPtr(const PdfRef&)>;

// A stream object: a dictionary plus the data as stored (still encoded by
// its filters). A stream is not a dictionary.
class PdfStream : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Stream;

    PdfStream() : PdfObj(kKind), Dict(std::make_shared<PdfDict>()) {}
    PdfStream(std::shared_ptr<PdfDict> dict, StreamData data, int32_t dataOffset = 0)
        : PdfObj(kKind), Dict(std::move(dict)), Data(std::move(data)), DataOffset(dataOffset) {}

    // The data decoded through the /Filter chain (defined with the filters).
    Bytes GetDecodedData() const;

    // The dictionary's text + "\nstream\n...\nendstream" (a placeholder: the
    // data is never part of this text).
    void AppendPdf(std::string& out) const override;

    std::shared_ptr<PdfDict> Dict;
    // As stored: borrowed from the input file until changed or decrypted.
    StreamData Data;
    // Serves only to resolve indirect filter parameters; the document sets it
    // and clears it when it dies.
    PdfResolver Resolver;
    // File position of the first data byte (0 when not read from a file).
    int32_t DataOffset = 0;
};

}  // namespace Vorn::Pagewright::Engine
