#pragma once

// Walks a content stream's operators with ContentState and reports shown
// text, images, forms and the other operators to a ContentVisitor. Form
// XObjects are entered (unless the visitor declines) with their /Matrix and
// their own /Resources, down to a depth limit; a form already on the walk's
// path is not entered again, and an operator budget bounds the whole walk.
//
//   MyVisitor visitor;
//   ContentWalker walker(&doc, visitor);
//   walker.Walk(ContentStreamParser::Parse(content), pageResources, pageFonts);
//
// A form that cannot be decoded or parsed is skipped; errors of the
// document itself (resolving objects) propagate. An image XObject is known
// by its dictionary alone: its data is never read. The walker keeps, for one
// walker's lifetime, each form's operators, each resources dictionary's
// fonts and XObject lookups, so a form drawn many times is read once; the
// document must not change meanwhile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontCache.h"
#include "content/interpret/ContentVisitor.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

class ContentStreamReader;
class PdfDocument;

struct WalkOptions {
    static constexpr int64_t kDefaultOperatorBudget = Limits::kAnalysisOperatorBudget;
    static constexpr int kDefaultMaxFormDepth = Limits::kMaxAnalysisFormDepth;

    enum class FormStart {
        // A form starts from the state of its Do, /Matrix concatenated (PDF).
        Inherited,
        // A form starts from the default state with only the CTM of its Do
        // (times /Matrix).
        Fresh,
    };

    StateRules Rules;
    // Forms are entered only from streams above this depth (the first
    // stream is depth 0), so streams at this depth are walked but draw no
    // forms.
    int MaxFormDepth = kDefaultMaxFormDepth;
    FormStart FormStartState = FormStart::Inherited;
    // A form drawn, through some chain, by itself is not entered again. When
    // false a cycle is walked round until the depth limit or the budget.
    bool RefuseFormCycles = true;
    // Operators interpreted per walker, forms included; past it every walk
    // stops. None: no limit (for walks that enter no forms, bounded by their
    // own stream).
    std::optional<int64_t> OperatorBudget = kDefaultOperatorBudget;
    // Whether the operators of the streams given to Walk count against the
    // budget; when false only those of the forms they draw do (a given
    // stream is bounded by its own size).
    bool BudgetGivenStreams = true;
};

// The /ActualText of every marked-content property list the resources name
// (/Properties), resolved through doc (may be null: objects as given); empty
// for null resources. For the walks that lay out one stream without a
// walker (ContentState::UseNamedActualTexts).
NamedActualTexts ReadNamedActualTexts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources);

// An XObject drawn (Do) inside a marked-content sequence with an /ActualText:
// the Do's index in the stream, the name it draws and the sequence. A form
// drawn there reads, with all its glyphs, as that sequence's text.
struct DrawInActualText {
    size_t OperatorIndex = 0;
    std::string Name;
    ActualTextSpan Span;
    // The stream showed text inside the sequence before the Do: its first
    // glyph carries the sequence's text, not the form's.
    bool AfterText = false;
};
// The Do's of a parsed stream made inside such a sequence; named as for
// ContentState::UseNamedActualTexts, open the sequence the stream itself is
// drawn inside (may be null; then every Do is inside it). A sequence left
// open at the stream's end closes there; an EMC without its BDC is ignored.
std::vector<DrawInActualText> FormsInActualText(const ContentOperatorList& operators,
                                                const NamedActualTexts* named,
                                                const ActualTextSpan* open = nullptr);

class ContentWalker {
public:
    // doc may be null: objects are then used as given (references stay
    // unresolved). fontCache (may be null: the walker's own) is where fonts
    // are read; a document-wide one shares them with other walkers.
    ContentWalker(PdfDocument* doc, ContentVisitor& visitor, WalkOptions options = {},
                  FontCache* fontCache = nullptr);
    ContentWalker(const ContentWalker&) = delete;
    ContentWalker& operator=(const ContentWalker&) = delete;

    // Walks one stream from the given state. resources (may be null)
    // resolve Do; fonts resolve Tf (their fonts read from a reference join
    // the walker's font cache). self, when the stream is the content of a
    // form the caller draws, walks it as that form (at depth 1, on the walk's
    // path).
    void Walk(const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
              const FontDecoder::FontMap& fonts, const GraphicsState& start = {}, const PdfStream* self = nullptr);

    // The same for a stream read one operator at a time (ContentStreamReader):
    // for visitors that keep nothing of an operator past its visit.
    void Walk(ContentStreamReader& reader, const std::shared_ptr<PdfDict>& resources,
              const FontDecoder::FontMap& fonts, const GraphicsState& start = {}, const PdfStream* self = nullptr);

    // The fonts of a resources dictionary (empty for null), each font object
    // read once per walker.
    const FontDecoder::FontMap& Fonts(const std::shared_ptr<PdfDict>& resources);
    // Font dictionaries this walker read so far (for tests).
    int64_t FontsRead() const { return fontsRead_; }

    // The budget ran out: some operators were not interpreted.
    bool Stopped() const { return budget_ && *budget_ < 0; }

private:
    // An XObject name as one resources dictionary resolves it.
    struct XObjectEntry {
        enum class Kind { Other, Image, Form };
        Kind Type = Kind::Other;
        // A form's stream (images are not loaded).
        std::shared_ptr<PdfStream> Stream;
        // An image's dictionary and reference.
        std::shared_ptr<PdfDict> ImageDict;
        std::optional<PdfRef> ImageRef;
        std::optional<Matrix> FormMatrix;
        std::shared_ptr<PdfDict> Resources;
        const FontDecoder::FontMap* Fonts = nullptr;
    };

    // actual: the /ActualText sequence open where the stream is drawn (a
    // form drawn inside one), else null.
    void WalkStream(const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
                    const FontDecoder::FontMap& fonts, const GraphicsState& start, int depth,
                    const ActualTextSpan* actual = nullptr);
    // Walks the operators next() gives until it gives null.
    template <class NextOperator>
    void WalkOperators(NextOperator next, const std::shared_ptr<PdfDict>& resources,
                       const FontDecoder::FontMap& fonts, const GraphicsState& start, int depth,
                       const ActualTextSpan* actual = nullptr);
    // The /ActualText of a BDC's named properties (the resources'
    // /Properties entry), or null.
    std::shared_ptr<PdfStr> NamedActualText(const std::shared_ptr<PdfDict>& resources, const std::string& name) const;
    void Draw(const ContentOperator& op, const std::string& name, const std::shared_ptr<PdfDict>& resources,
              const FontDecoder::FontMap& fonts, const ContentState& state, int depth);
    const XObjectEntry& LookUp(const std::shared_ptr<PdfDict>& resources, const std::string& name);
    // The dictionary of an XObject entry, stream set when the stream was
    // loaded (always for a form, never for an image read from the file).
    std::shared_ptr<PdfDict> XObjectDictionary(const PdfObjPtr& value, std::shared_ptr<PdfStream>& stream);
    std::shared_ptr<const ContentOperatorList> FormOperators(const std::shared_ptr<PdfStream>& form);
    PdfObjPtr Resolve(const PdfObjPtr& obj) const;
    void RememberFonts(const FontDecoder::FontMap& fonts);

    PdfDocument* doc_;
    ContentVisitor& visitor_;
    WalkOptions options_;
    std::optional<int64_t> budget_;
    // Forms being walked, outermost first.
    std::vector<const PdfStream*> path_;
    // Operators per form (null: undecodable or unparsable).
    std::unordered_map<const PdfStream*, std::shared_ptr<const ContentOperatorList>> forms_;
    std::unordered_map<const PdfDict*, FontDecoder::FontMap> fonts_;
    // Font objects read: the given cache, else ownFonts_.
    FontCache ownFonts_;
    FontCache* fontCache_;
    int64_t fontsRead_ = 0;
    // Depth of the stream given to Walk.
    int givenDepth_ = 0;
    // The numbers of the /ActualText sequences of every stream walked.
    int64_t actualTextIds_ = 0;
    std::unordered_map<const PdfDict*, std::unordered_map<std::string, XObjectEntry>> xobjects_;
};

}  // namespace Vorn::Pagewright::Engine
