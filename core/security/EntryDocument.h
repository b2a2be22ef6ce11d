#pragma once

// Opening documents: loading with a password, and the opening every library
// entry does (an empty-path check, reading the file, loading, and the
// refusal of a document that stays encrypted, each in the entry's words).
//
//   PdfDocument doc(std::move(bytes));
//   LoadWithPassword(doc, u"secret");     // decrypted when the password opens it
//
//   auto doc = EntryDocument::OpenFile(path, "path",
//       {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});

#include <memory>
#include <optional>
#include <string>

#include "core/document/PdfDocument.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// PdfDocument::Load; with a password, an encrypted document that the
// password opens is decrypted as its objects are read and gets its pages.
// A password that opens nothing leaves it encrypted, without pages.
void LoadWithPassword(PdfDocument& document, const std::optional<std::u16string>& password);

// PdfDocument::Load, trying the empty user password on an encrypted
// document: when it opens the file, the objects read decrypted and the pages
// are built, while IsEncrypted stays set (the file is still reported as
// encrypted, and entries that refuse encrypted input still refuse it).
void LoadTryingEmptyPassword(PdfDocument& document);

// The error an entry raises for a document that stays encrypted.
struct EncryptedRefusal {
    enum class Kind { NotSupported, InvalidOperation };
    // UTF-8 message text.
    std::string Message;
    Kind ErrorKind = Kind::NotSupported;
};

struct EntryOpenOptions {
    // None: an encrypted document stays encrypted unless its user password
    // is empty (and no refusal is given).
    std::optional<std::u16string> Password = std::nullopt;
    // None: a document that stays encrypted is returned as it is.
    std::optional<EncryptedRefusal> Refusal = std::nullopt;
    // The InvalidDataException message for a readable document whose trailer
    // names no catalog dictionary: whatever an entry wrote from it would be
    // a file no reader opens, and whatever it read would be nothing. None:
    // such a document is returned (for an entry that shows its structure).
    std::optional<std::string> NoCatalog = "PDF has no readable catalog.";
    // Objects read from a mapped input by range (PdfDocument::PreferRangeReads),
    // for an entry that visits a large document a page at a time.
    bool ReadByRange = false;
};

namespace EntryDocument {

// ArgumentNullException (parameter `parameter`) for an empty path.
void CheckPath(const std::string& path, const std::string& parameter);
// CheckPath, then the whole file (the errors of FileIO).
Bytes ReadFile(const std::string& path, const std::string& parameter);
// ReadFile as an input for a document: mapped when large (FileIO::ReadInput).
InputBytes ReadInputFile(const std::string& path, const std::string& parameter);
// A document over the bytes, loaded: with the password when one is given
// (LoadWithPassword), else as it is when a refusal is given, else trying the
// empty user password (LoadTryingEmptyPassword). Raises the loader's errors,
// the refusal when one is given and the document is encrypted, and the
// NoCatalog error when a document that is not encrypted has no catalog.
std::unique_ptr<PdfDocument> Open(InputBytes bytes, const EntryOpenOptions& options = {});
// ReadInputFile, then Open.
std::unique_ptr<PdfDocument> OpenFile(const std::string& path, const std::string& parameter,
                                      const EntryOpenOptions& options = {});

}  // namespace EntryDocument

}  // namespace Vorn::Pagewright::Engine
