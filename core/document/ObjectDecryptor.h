#pragma once

// Decryption of objects as the document reads them. A security handler that
// opened an encrypted document sets one on it (PdfDocument::SetDecryptor);
// from then on the document hands it every object it parses from the file's
// bytes, once, before the object is returned or used:
//   - objects stored directly in the file (their strings, and a stream's data
//     after an indirect /Length has been applied), with the number they were
//     requested under and the generation of that cross-reference entry;
//   - an object stream, before any object is read out of it.
// Objects read out of an object stream are not handed over: their strings
// are plain once the object stream is. Cached objects are never handed over
// again, so nothing is decrypted twice.

#include <cstdint>

#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine {

class ObjectDecryptor {
public:
    virtual ~ObjectDecryptor() = default;

    // Decrypts the object's strings and, for a stream, its data, in place.
    // The decryptor decides which objects stay as stored (the encryption
    // dictionary, cross-reference streams, ...). Must not raise: data that
    // does not decrypt stays as stored.
    virtual void DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation) = 0;
};

}  // namespace Vorn::Pagewright::Engine
