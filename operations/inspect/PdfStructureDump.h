#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright {

// A stream whose filters could not decode it.
struct UnsupportedStreamInfo {
    int32_t ObjectNumber = 0;
    // Filter names joined by "+", or "(none)".
    std::u16string FilterChain;
    // The stream dictionary's /Subtype name.
    std::optional<std::u16string> SubType;
    // Length of the stored (still encoded) data.
    int32_t Length = 0;
    // Kind name, ": " and message of the decoding error.
    std::u16string Error;
};

// A diagnostic view of a PDF file at the level of its objects. Failures are
// recorded here rather than raised: LoadError for the one that stopped the
// dump (the fields set before it keep their values), Notes, the
// unresolvable count and UnsupportedStreams for the rest.
struct PdfStructureDump {
    using CountMap = InsertionOrderedMap<std::u16string, int32_t>;

    // At most this many UnsupportedStreams, and resolve-failure notes.
    static constexpr size_t kMaxListed = Limits::kMaxDumpListed;

    // The file's name without directories.
    std::optional<std::u16string> FileName;
    int64_t FileSizeBytes = 0;
    std::optional<std::u16string> LoadError;
    std::u16string Version;
    int32_t PageCount = 0;
    // In-use cross-reference entries with an object number other than 0.
    int32_t TotalObjects = 0;
    // Of those, the objects that resolved to streams.
    int32_t StreamObjectCount = 0;
    // Entries of the cross-reference map, of every kind.
    int32_t XrefEntryCount = 0;
    int32_t UnresolvableObjects = 0;
    bool UsesXrefStreams = false;
    // Info entries that are direct strings, as stored (unencrypted files).
    std::optional<std::u16string> Producer;
    std::optional<std::u16string> Creator;
    bool IsEncrypted = false;
    int32_t EncryptionVersion = 0;
    int32_t EncryptionRevision = 0;
    int32_t EncryptionKeyLengthBits = 0;
    int32_t EncryptionPermissionFlags = 0;
    std::optional<std::u16string> EncryptionFilterName;
    std::optional<std::u16string> EncryptionSubFilter;
    std::optional<std::u16string> EncryptionStmF;
    std::optional<std::u16string> EncryptionStrF;
    std::optional<std::u16string> EncryptionEFF;
    bool HasAcroForm = false;
    bool HasDigitalSignature = false;
    bool HasEmbeddedFiles = false;
    bool IsPortfolio = false;
    // Streams per filter chain ("FlateDecode+DCTDecode", "(none)").
    CountMap FilterChains;
    // Font dictionaries per /Subtype ("(unknown)" without one).
    CountMap FontSubtypes;
    // Font dictionaries per /Encoding form: the name, "(custom dict)",
    // "(indirect)" or "(none)".
    CountMap FontEncodings;
    std::vector<UnsupportedStreamInfo> UnsupportedStreams;
    std::vector<std::u16string> Notes;

    // The text report: one line per item, each ending with a line feed.
    std::u16string ToString() const;
};

}  // namespace Vorn::Pagewright
