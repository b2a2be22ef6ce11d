#pragma once

// Small pieces the stamp, watermark and Bates engines share: new objects of
// an incremental update, the width of the text they draw, and the wrap that
// keeps a page's own graphics state away from what is drawn after it (which
// the redaction boxes use as well).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentOperator.h"
#include "core/document/PdfDocument.h"
#include "core/filters/BackgroundDeflater.h"
#include "core/objects/PdfObjects.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/ObjectModification.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright::Engine::MarkSupport {

inline ObjectModification ObjectUpdate(int32_t number, int32_t generation, PdfObjPtr object) {
    ObjectModification mod;
    mod.ObjectNumber = number;
    mod.Generation = generation;
    mod.Object = std::move(object);
    return mod;
}

// The object resolved, when a dictionary.
inline std::shared_ptr<PdfDict> ResolvedDict(PdfDocument& document, const PdfObjPtr& obj) {
    return As<PdfDict>(document.Resolve(obj));
}

// The width in points of text shown at `size` with a simple font: the bytes
// the marks write (ISO-8859-1, "?" above U+00FF) measured with the font's
// widths (the standard metrics for an unembedded standard-14 font). A font
// without widths falls back to half an em a character.
double TextWidth(const FontInfo& font, std::u16string_view text, double size);
// The Helvetica (WinAnsiEncoding) font the marks draw with, read once.
const FontInfo& MarkFont();

// What a content stream leaves open at its end, read as the parser reads
// it: the q without their Q, the Q that found no q to restore, and whether
// a text object or a path under construction is still open, and the marked
// content (BMC, BDC) without its EMC: begun inside the open text object, or
// elsewhere.
struct OpenStates {
    int64_t Saves = 0;
    int64_t Stray = 0;
    bool Text = false;
    bool Path = false;
    int64_t TextMarks = 0;
    int64_t Marks = 0;
    // A clip (W, W*, a clipping text render mode) set outside every q.
    bool Clipped = false;
    // The ExtGState names set (gs) outside every q, each once.
    InsertionOrderedSet<std::string> States;
    // Whether what follows the content would be drawn in a state it left:
    // a q without its Q, an open text object, path or marked content, or a
    // clip; or after a Q without its q (past which some readers draw
    // nothing more). (A matrix or an ExtGState left outside every q is not
    // counted: a caller may undo the one and judge the other.)
    bool LeaveStateInForce() const;
};
OpenStates CountOpenStates(const Bytes& content);
OpenStates CountOpenStates(const ContentOperatorList& operators);
// The operators that close what `open` leaves and the q a wrap put in
// front: n for an open path, EMC for each marked content begun in the open
// text object, ET for that text object, EMC for each other open marked
// content, then one Q more than the q left open. What follows is then no
// part of the page's marked content.
std::vector<std::string> ClosingOperators(const OpenStates& open);

// The page's content wrapped in a saved graphics state, so that a matrix,
// clip or colour it leaves in force does not reach what follows: q before
// it, and after it one Q more than the q it leaves open. A stray Q it holds
// (one without a q) gets a q of its own in front. A path, text object or
// marked content it leaves open is ended first (a Q may not stand inside
// the first two, and what is appended belongs to no marked content of the
// page). Empty content stays empty.
Bytes IsolateContent(const Bytes& content);
// The same, with the open states already counted.
Bytes IsolateContent(const Bytes& content, const OpenStates& open);

// The pages' new content deflated on the background deflater while the next
// pages are marked, and each page's record handed on in page order once its
// data is done: to the writer when there is one (written as it comes, so
// only the pages waiting for the deflater are held), else into `held`.
class PageUpdates {
public:
    PageUpdates(std::vector<StreamModification>& held, PdfUpdateWriter* writer);
    // The record with the Flate encoding of content as its data.
    void Add(StreamModification mod, Bytes content);
    // Waits for the deflater and hands on every record left.
    void Finish();

private:
    // Uncompressed bytes that may wait for the deflater while records are
    // written as they come.
    static constexpr size_t kQueuedBytes = size_t{128} << 10;

    void HandOn(std::vector<std::pair<size_t, Bytes>> done);

    std::vector<StreamModification>& held_;
    PdfUpdateWriter* writer_;
    BackgroundDeflater deflater_;
    std::deque<StreamModification> waiting_;
};

}  // namespace Vorn::Pagewright::Engine::MarkSupport
