/*
 * Walks a content stream operator by operator, keeps its ContentState current and reports what
 * happens to a ContentVisitor. Both Walk overloads end in WalkOperators, which updates the state
 * before it calls the visitor, then moves the text matrix by the advance the visitor returns. A Do
 * goes through Draw, which looks the name up in the resources and, for a form the visitor accepts,
 * starts WalkOperators again one level deeper with a state of its own. The operator budget, the
 * path of open streams, the ActualText numbering and the caches of fonts, XObjects and parsed
 * forms belong to the walker and are shared by all these levels.
 */
#include "content/interpret/ContentWalker.h"

#include <algorithm>
#include <exception>

#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

// Decodes with the font the state holds at the first call. State is a live reference, so a visitor
// that wants this text has to ask during OnShowText, before later operators change the font. If
// the decoder raises, nothing is stored and the next call decodes again.
const std::u16string& ShownText::Text() const {
    if (!text_) {
        FontInfo* font = State.Graphics().Text.Font.get();
        text_ = String ? FontDecoder::DecodeText(font, *String) : FontDecoder::GetTjArrayText(font, *Array);
    }
    return *text_;
}

double ShownText::MeasuredAdvance() const {
    return String ? State.MeasureAdvance(*String) : State.MeasureAdvance(*Array);
}

// The operator budget is loaded here and Walk does not refill it, so successive walks with one
// walker draw on the same amount. A font cache passed in has to outlive the walker; with null the
// walker uses its own.
ContentWalker::ContentWalker(PdfDocument* doc, ContentVisitor& visitor, WalkOptions options, FontCache* fontCache)
    : doc_(doc),
      visitor_(visitor),
      options_(options),
      budget_(options.OperatorBudget),
      fontCache_(fontCache ? fontCache : &ownFonts_) {}

// Without a document a reference comes back as it is, so the lookups below that expect a
// dictionary or stream get null from As and treat the entry as absent.
PdfObjPtr ContentWalker::Resolve(const PdfObjPtr& obj) const { return doc_ ? doc_->Resolve(obj) : obj; }

void ContentWalker::Walk(const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
                         const FontDecoder::FontMap& fonts, const GraphicsState& start, const PdfStream* self) {
    RememberFonts(fonts);
    // A stream given with self is itself a form, so it starts at depth 1 and goes on the path,
    // where a form that draws itself again is recognised as a cycle. givenDepth_ lets the budget
    // tell the given stream from the forms below it.
    givenDepth_ = self ? 1 : 0;
    if (self) path_.push_back(self);
    WalkStream(operators, resources, fonts, start, givenDepth_);
    if (self) path_.pop_back();
}

void ContentWalker::Walk(ContentStreamReader& reader, const std::shared_ptr<PdfDict>& resources,
                         const FontDecoder::FontMap& fonts, const GraphicsState& start, const PdfStream* self) {
    RememberFonts(fonts);
    givenDepth_ = self ? 1 : 0;
    if (self) path_.push_back(self);
    // Operators are pulled one at a time, so no list of the whole stream is built here; a null
    // from the reader ends the walk.
    WalkOperators([&reader] { return reader.Next(); }, resources, fonts, start, givenDepth_);
    if (self) path_.pop_back();
}

// Has to run before the walk, so that the caller's fonts are known to the cache when Fonts asks it
// for those of a form.
void ContentWalker::RememberFonts(const FontDecoder::FontMap& fonts) {
    for (const auto& [name, font] : fonts) fontCache_->Remember(font);
}

// Results are kept by the dictionary's address, and an empty map is stored as well, so resources
// without /Font are examined once. Later changes to the dictionary are not noticed. XObject
// entries keep a pointer to the returned map, so it must stay in place when other maps are added.
const FontDecoder::FontMap& ContentWalker::Fonts(const std::shared_ptr<PdfDict>& resources) {
    if (auto it = fonts_.find(resources.get()); it != fonts_.end()) return it->second;
    FontDecoder::FontMap& fonts = fonts_[resources.get()];
    auto fontDict = resources ? As<PdfDict>(Resolve(resources->Get("Font"))) : nullptr;
    if (!fontDict) return fonts;
    // A copy of the entries: reading a font may resolve objects.
    std::vector<std::pair<std::string, PdfObjPtr>> entries;
    for (const auto& [name, value] : fontDict->Entries) entries.emplace_back(name, value);
    for (const auto& [name, value] : entries) {
        std::optional<PdfRef> ref;
        if (auto r = As<PdfRef>(value)) ref = *r;
        auto dict = As<PdfDict>(Resolve(value));
        if (!dict) continue;
        bool read = false;
        // read reports whether the cache had to read the font; a font it already had does not
        // count towards fontsRead_.
        fonts.Set(name, fontCache_->Get(doc_, name, dict, ref, &read));
        if (read) ++fontsRead_;
    }
    return fonts;
}

void ContentWalker::WalkStream(const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
                               const FontDecoder::FontMap& fonts, const GraphicsState& start, int depth,
                               const ActualTextSpan* actual) {
    auto it = operators.begin();
    const auto end = operators.end();
    WalkOperators([&]() -> const ContentOperator* { return it == end ? nullptr : (it++)->get(); }, resources, fonts,
                  start, depth, actual);
}

// Looks up one name when a BDC needs it. Null covers each way of failing alike: no resources, no
// such list, or a list without a string /ActualText.
std::shared_ptr<PdfStr> ContentWalker::NamedActualText(const std::shared_ptr<PdfDict>& resources,
                                                       const std::string& name) const {
    if (!resources) return nullptr;
    auto named = As<PdfDict>(Resolve(resources->Get("Properties")));
    auto properties = named ? As<PdfDict>(Resolve(named->Get(name))) : nullptr;
    return properties ? As<PdfStr>(Resolve(properties->Get("ActualText"))) : nullptr;
}

// Collects all the texts at once, for a ContentState that resolves named properties itself through
// UseNamedActualTexts. The result has to outlive that state.
NamedActualTexts ReadNamedActualTexts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources) {
    NamedActualTexts texts;
    if (!resources) return texts;
    auto resolve = [doc](const PdfObjPtr& obj) { return doc ? doc->Resolve(obj) : obj; };
    auto named = As<PdfDict>(resolve(resources->Get("Properties")));
    if (!named) return texts;
    for (const auto& [name, value] : named->Entries) {
        auto properties = As<PdfDict>(resolve(value));
        auto text = properties ? As<PdfStr>(resolve(properties->Get("ActualText"))) : nullptr;
        if (text) texts.emplace(name, std::move(text));
    }
    return texts;
}

// Finds the Do operators inside an ActualText sequence without drawing anything. The names are not
// looked up, so a result may name an image as well as a form.
std::vector<DrawInActualText> FormsInActualText(const ContentOperatorList& operators,
                                                const NamedActualTexts* named, const ActualTextSpan* open) {
    std::vector<DrawInActualText> draws;
    ContentState state;
    state.UseNamedActualTexts(named);
    if (open) state.ContinueActualText(*open);
    const FontDecoder::FontMap none;
    // The sequence text was last shown in (0: none).
    int64_t shownIn = 0;
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        const Keyword keyword = KeywordOf(*op);
        // Marked-content operators alone decide which sequence is open, so the others need not be
        // applied and the fonts can stay empty.
        if (keyword == Keyword::BMC || keyword == Keyword::BDC || keyword == Keyword::EMC) {
            state.Apply(*op, none, keyword);
            continue;
        }
        const ActualTextSpan* span = state.ActualText();
        if (!span) continue;
        // For a sequence with Id 1 holding Tj and then Do, shownIn becomes 1 and the draw is
        // marked as following text. With Do first it is still 0 and the mark is false. A next
        // sequence has another Id, so the old value does not match it.
        if (keyword == Keyword::Tj || keyword == Keyword::TJ || keyword == Keyword::Quote ||
            keyword == Keyword::DoubleQuote)
            shownIn = span->Id;
        if (keyword != Keyword::Do || op->Operands.empty()) continue;
        if (auto name = As<PdfName>(op->Operands[0]))
            draws.push_back({i, name->Value, *span, shownIn == span->Id});
    }
    return draws;
}

template <class NextOperator>
void ContentWalker::WalkOperators(NextOperator next, const std::shared_ptr<PdfDict>& resources,
                                  const FontDecoder::FontMap& fonts, const GraphicsState& start, int depth,
                                  const ActualTextSpan* actual) {
    ContentState state(options_.Rules, start);
    // One counter serves the given streams and the forms they draw, so a visitor can compare Ids
    // across them without two sequences sharing a number.
    state.NumberSpansWith(&actualTextIds_);
    if (actual) state.ContinueActualText(*actual);
    while (const ContentOperator* opPtr = next()) {
        // The budget is charged before the operator is applied: with a budget of 3, three
        // operators are handled and the fourth brings it to -1 and ends this stream. When given
        // streams are not budgeted, the outer stream carries on after a form was cut short.
        if (budget_ && (depth > givenDepth_ || options_.BudgetGivenStreams) && --*budget_ < 0) return;
        const ContentOperator& op = *opPtr;
        const Keyword keyword = KeywordOf(op);
        // Marked content naming its properties: they are the resources'.
        const PdfName* named = keyword == Keyword::BDC && op.Operands.size() >= 2
                                   ? As<PdfName>(op.Operands[1].get())
                                   : nullptr;
        // This replaces Apply for the operator; doing both would open two sequences for one EMC. A
        // null text still opens one, which keeps the EMCs paired. The string is held by a
        // temporary, so the pointer is good for this call alone.
        if (named)
            state.BeginMarkedContent(NamedActualText(resources, named->Value).get());
        else
            state.Apply(op, fonts, keyword);
        const auto& operands = op.Operands;
        switch (keyword) {
            case Keyword::Tj:
            case Keyword::Quote:
            case Keyword::DoubleQuote:
                // The string is the last operand, also for the double quote operator, whose two
                // spacing numbers come before it. If it is missing or of another type, the
                // operator is reported through OnOperator instead.
                if (auto str = operands.empty() ? nullptr : As<PdfStr>(operands.back())) {
                    ShownText shown(op, operands.back(), str.get(), nullptr, state, depth);
                    // The advance is applied after the visitor returns, so during the call the
                    // text matrix still stands at the start of the text.
                    if (std::optional<double> advance = visitor_.OnShowText(shown)) state.Advance(*advance);
                    continue;
                }
                break;
            case Keyword::TJ:
                if (auto array = operands.empty() ? nullptr : As<PdfArray>(operands.back())) {
                    ShownText shown(op, operands.back(), nullptr, array.get(), state, depth);
                    if (std::optional<double> advance = visitor_.OnShowText(shown)) state.Advance(*advance);
                    continue;
                }
                break;
            case Keyword::BI:
                visitor_.OnImage(ImageDraw{op, std::string(), nullptr, std::nullopt, state, depth});
                continue;
            case Keyword::Do:
                // LookUp dereferences the resources, so a Do without any is passed on as an
                // ordinary operator.
                if (operands.empty() || !resources) break;
                if (auto xobjectName = As<PdfName>(operands[0])) {
                    Draw(op, xobjectName->Value, resources, fonts, state, depth);
                    continue;
                }
                break;
            default:
                break;
        }
        visitor_.OnOperator(op, state, depth);
    }
}

void ContentWalker::Draw(const ContentOperator& op, const std::string& name, const std::shared_ptr<PdfDict>& resources,
                         const FontDecoder::FontMap& fonts, const ContentState& state, int depth) {
    // A text advance left to be measured is taken now: the form's text may
    // arm the visitor's deferred advance anew.
    (void)state.TextMatrix();
    // The entry's resources and fonts are passed down by reference while nested draws add entries
    // of their own, so the caches must not move their elements as they grow.
    const XObjectEntry& entry = LookUp(resources, name);
    if (entry.Type == XObjectEntry::Kind::Image) {
        visitor_.OnImage(ImageDraw{op, name, entry.ImageDict, entry.ImageRef, state, depth});
        return;
    }
    if (entry.Type != XObjectEntry::Kind::Form) {
        visitor_.OnOperator(op, state, depth);
        return;
    }
    const bool cycle = options_.RefuseFormCycles &&
                       std::find(path_.begin(), path_.end(), entry.Stream.get()) != path_.end();
    // With MaxFormDepth 1, a form drawn at depth 0 can be entered and one drawn inside it, at
    // depth 1, cannot. The visitor is told of the form in either case.
    const bool enterable = depth < options_.MaxFormDepth && !cycle && !Stopped();
    FormDraw draw{op, name, entry.Stream, entry.FormMatrix, entry.Resources, state, depth, enterable};
    if (!visitor_.OnForm(draw) || !enterable) return;
    // Decoding waits until the visitor has agreed, so a refused form costs no parsing. The shared
    // pointer keeps the list alive during the nested walk.
    std::shared_ptr<const ContentOperatorList> operators = FormOperators(entry.Stream);
    if (!operators) return;

    GraphicsState start;
    // The CTM in force at the Do carries over whichever start is chosen; the option decides about
    // the rest of the graphics state. The nested walk works on a copy, so nothing the form sets
    // reaches the stream that draws it.
    if (options_.FormStartState == WalkOptions::FormStart::Inherited) start = state.Graphics();
    start.Ctm = entry.FormMatrix ? Matrix::Multiply(*entry.FormMatrix, state.Graphics().Ctm) : state.Graphics().Ctm;
    path_.push_back(entry.Stream.get());
    // A form whose resources give no fonts uses those of the drawing stream. An open ActualText
    // goes along, so the form's glyphs count as part of that sequence.
    WalkStream(*operators, entry.Resources, entry.Fonts->empty() ? fonts : *entry.Fonts, start, depth + 1,
               state.ActualText());
    path_.pop_back();
}

// A form that fails to decode or parse is stored as null, so drawing it again skips it without
// another attempt.
std::shared_ptr<const ContentOperatorList> ContentWalker::FormOperators(const std::shared_ptr<PdfStream>& form) {
    if (auto it = forms_.find(form.get()); it != forms_.end()) return it->second;
    std::shared_ptr<const ContentOperatorList> operators;
    try {
        Bytes data = form->GetDecodedData();
        operators = std::make_shared<const ContentOperatorList>(ContentStreamParser::Parse(data));
    } catch (const std::exception&) {
        operators = nullptr;
    }
    forms_.emplace(form.get(), operators);
    return operators;
}

// stream stays null when an image is answered from its stored dictionary, which avoids resolving
// the whole object. An object already in the cache is used first, and one that is not a stream
// yields null.
std::shared_ptr<PdfDict> ContentWalker::XObjectDictionary(const PdfObjPtr& value, std::shared_ptr<PdfStream>& stream) {
    auto ref = doc_ ? As<PdfRef>(value) : nullptr;
    if (ref) {
        if (const PdfObjPtr* cached = doc_->ObjectCache().Find(ref->ObjectNumber)) {
            stream = As<PdfStream>(*cached);
            return stream ? stream->Dict : nullptr;
        }
        // Only an image is taken from its dictionary as stored; a stream's
        // dictionary holds /Length, so one without it is resolved to tell a
        // stream from a bare dictionary.
        auto dict = doc_->PeekDictionary(*ref);
        if (dict && dict->GetName("Subtype") == std::optional<std::string>("Image") && dict->ContainsKey("Length"))
            return dict;
    }
    stream = As<PdfStream>(Resolve(value));
    return stream ? stream->Dict : nullptr;
}

// Names that lead nowhere are stored too, so a repeated Do does not search again. The key is the
// resources dictionary together with the name, since the same name can mean different objects in
// different resources.
const ContentWalker::XObjectEntry& ContentWalker::LookUp(const std::shared_ptr<PdfDict>& resources,
                                                         const std::string& name) {
    auto& names = xobjects_[resources.get()];
    if (auto it = names.find(name); it != names.end()) return it->second;
    XObjectEntry entry;
    auto xobjects = As<PdfDict>(Resolve(resources->Get("XObject")));
    const PdfObjPtr value = xobjects ? xobjects->Get(name) : nullptr;
    std::shared_ptr<PdfStream> stream;
    std::shared_ptr<PdfDict> dict = value ? XObjectDictionary(value, stream) : nullptr;
    if (dict) {
        std::optional<std::string> subtype = dict->GetName("Subtype");
        if (subtype == "Image") {
            entry.Type = XObjectEntry::Kind::Image;
            entry.ImageDict = dict;
            if (auto ref = As<PdfRef>(value)) entry.ImageRef = *ref;
        } else if (subtype == "Form" && stream) {
            entry.Type = XObjectEntry::Kind::Form;
            entry.Stream = stream;
            if (auto matrix = As<PdfArray>(Resolve(dict->Get("Matrix"))); matrix && matrix->Count() == 6) {
                entry.FormMatrix = ContentState::MatrixFromOperands(matrix->Items);
            }
            entry.Resources = As<PdfDict>(Resolve(dict->Get("Resources")));
            // The fallback is the same dictionary this entry is filed under, so the stored entry
            // stays right for each later draw from it.
            if (!entry.Resources) entry.Resources = resources;
            entry.Fonts = &Fonts(entry.Resources);
        }
    }
    return names.emplace(name, std::move(entry)).first->second;
}

}  // namespace Vorn::Pagewright::Engine
