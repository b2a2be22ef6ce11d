#pragma once

// Every fixed limit on hostile input, in one place. Each is enforced where
// the input is read; what passing it does (an error, a skip, an empty
// result) is said at that point.

#include <cstddef>
#include <cstdint>

namespace Vorn::Pagewright::Limits {

// ---- Files and streams ----
// Largest input file read whole (the tool's largest byte array; files
// beyond it raise the file-too-long error).
inline constexpr int64_t kMaxFileLength = 0x7FFFFFC7;
// Largest decoded stream, and largest joined page content (2^31 - 1 bytes).
inline constexpr size_t kMaxDecodedSize = 0x7FFFFFFF;
// Largest file a full rewrite produces.
inline constexpr size_t kMaxOutputSize = 0x7FFFFFFF;

// ---- Object syntax and documents ----
// Arrays and dictionaries nested inside one object or content operand.
inline constexpr int kMaxObjectNesting = 1000;
// Page-tree levels followed from the root.
inline constexpr int kMaxPageTreeDepth = 50;
// Parents followed for an inherited page attribute.
inline constexpr int kMaxInheritanceDepth = 64;
// Nested object resolutions (a /Length or filter parameter that itself
// needs resolving, and so on).
inline constexpr int kMaxResolveDepth = 100;
// Bytes at the start of a file searched for the "%PDF-" header whose
// position anchors the offsets of a file with leading bytes.
inline constexpr size_t kHeaderSearchWindow = 1024;
// Reconstruction of a damaged file's cross-reference table: object headers
// recorded by the scan (later ones are not), trailer dictionaries kept (the
// last ones), and bytes one trailer dictionary may span.
inline constexpr size_t kMaxRepairObjects = 5'000'000;
inline constexpr size_t kMaxRepairTrailers = 10'000;
inline constexpr int64_t kRepairTrailerWindow = 64 * 1024;
// Direct nesting of one copied object.
inline constexpr int32_t kMaxCopyDepth = 1000;
// Outline levels read below the top level, named destinations followed in
// a row, and name-tree levels read for /Dests.
inline constexpr int kMaxOutlineDepth = 50;
inline constexpr int kMaxDestinationDepth = 10;
inline constexpr int kMaxNameTreeDepth = 50;
// Form field trees: levels below /Fields, and nodes visited per walk (one
// per kFieldTreeBytesPerVisit bytes of the file plus kFieldTreeVisitsBase,
// at most kMaxFieldTreeVisits), so that a small file naming one kid many
// times cannot list a hundred thousand fields.
inline constexpr int kMaxFieldTreeDepth = 50;
inline constexpr int64_t kMaxFieldTreeVisits = 100'000;
inline constexpr int64_t kFieldTreeVisitsBase = 4096;
inline constexpr int64_t kFieldTreeBytesPerVisit = 4;
// A field's full name costs one more visit per this many characters, so long
// partial names repeated down a shared tree cannot build huge names.
inline constexpr int64_t kFieldNameUnitsPerVisit = 256;
// Field-tree levels searched for signature fields.
inline constexpr int kMaxSignatureFieldDepth = 20;

// ---- Images ----
// Samples (width x height x channels, a byte each) of one image that is
// decoded or resampled: a PNG replacement image, the frame a JPEG
// replacement image declares, and an image optimize downsamples (its source
// before it is decoded, and its target). 600 dpi A3 in RGB is 209 MB.
inline constexpr int64_t kMaxImageSamples = 256 * 1024 * 1024;

// ---- Results ----
// Warnings kept per result list; past it the list ends with one note that
// later warnings were dropped (WarningList::Add).
inline constexpr size_t kMaxWarnings = 10'000;
// Characters of a bookmark title kept in the file name of its split part.
inline constexpr size_t kMaxSplitFileNameBase = 120;
// Unsupported streams and resolve-failure notes listed by a structure dump.
inline constexpr size_t kMaxDumpListed = 50;

// ---- Fonts ----
// Codes of one CMap or /W range, and entries stored per CMap or /W array.
inline constexpr int64_t kMaxRangeCodes = 65536;
inline constexpr int64_t kMaxCMapEntries = 1000000;
// Characters visited per TrueType cmap subtable.
inline constexpr int64_t kMaxCmapSteps = 1000000;

// ---- Content ----
// Form XObjects followed inside form XObjects by text replacement.
inline constexpr int kMaxReplaceFormNesting = 1000;
// Forms followed inside forms by page analysis, and operators it interprets
// per page (forms included).
inline constexpr int kMaxAnalysisFormDepth = 6;
inline constexpr int64_t kAnalysisOperatorBudget = 4'000'000;

// ---- Regular expressions (per match attempt) ----
// Backtracking steps per start position, backtracking depth, and heap for
// backtracking frames in KiB.
inline constexpr uint32_t kRegexMatchLimit = 1'000'000;
inline constexpr uint32_t kRegexDepthLimit = 100'000;
inline constexpr uint32_t kRegexHeapLimitKiB = 64 * 1024;

// ---- JSON option values ----
inline constexpr int kMaxJsonDepth = 64;

// ---- Decoded page content ----
// Largest decoded page content (its streams joined) that is read: well under
// what one run may hold, so that a stream that inflates without end (a few
// megabytes of deflate make gigabytes) is cut here, and never decoded past it.
inline constexpr size_t kMaxContentSize = 128 * 1024 * 1024;

// ---- Content operator lists ----
// Operators in one content stream (or one page's joined content) that is
// read whole into a list: past it the stream is refused with an error that
// names the page, instead of a list of hundreds of bytes an operator.
// Walks that read operators one at a time as they stream are not bound.
inline constexpr int64_t kMaxContentOperators = 2'000'000;

// ---- Output file names ----
// Bytes (UTF-8) of a file name the system makes, extension included: what
// common file systems allow one name.
inline constexpr size_t kMaxFileNameBytes = 255;

// ---- PDF/A device colour ----
// Forms, patterns and glyph procedures inside one another that the colour
// check follows, and saved graphics states (q) it keeps per stream.
inline constexpr int kMaxPdfAColourNesting = 100;
inline constexpr size_t kMaxPdfAColourSavedStates = 4096;

// ---- Text laid out per page ----
// Bytes of the strings a page's own content shows (hex strings counted by
// the bytes they stand for) that a text layout takes in: the layout keeps
// every glyph (a few hundred bytes each), so a page past it is refused with
// an error that names the page. Dense real pages show a few ten thousand.
inline constexpr int64_t kMaxLaidOutTextBytes = 1'000'000;

}  // namespace Vorn::Pagewright::Limits
