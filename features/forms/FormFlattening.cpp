// Form flattening: each widget's normal appearance drawn into its page as a
// form XObject, the widgets taken off the pages, the form removed from the
// catalog; one incremental update.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/forms/FormDocument.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/FormFillRules.h"
#include "features/forms/FormObjects.h"
#include "features/forms/MissingAppearances.h"
#include "features/forms/PdfFormFiller.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// Annotation flags that keep a widget from being shown.
constexpr int64_t kHiddenFlag = 2;
// Both bits are tested together in DrawWidget: /F 4 still draws, while /F 6 (4 + 2) and /F 36 (4 +
// 32) do not.
constexpr int64_t kNoViewFlag = 32;

// An entry holding an explicit null counts as absent, as PDF defines it. References are not
// followed here.
bool IsPresent(const PdfObjPtr& obj) { return obj && !Is<PdfNull>(obj); }

// Gathers the changes in streamMods_ and objectMods_ and applies them only in Output.
// CompleteAppearances has to run before the first FlattenPage, because it fills generated_, which
// ChosenAppearance consults ahead of a widget's own /AP.
class Flattening {
public:
    explicit Flattening(PdfDocument& doc) : doc_(doc) {}

    // Splits the annotations into widgets and the rest, turns the widgets into drawing operators
    // appended to the page content, and queues an edited copy of the page. Each early return comes
    // before anything is queued for the page.
    void FlattenPage(const PdfPage& page) {
        // A page object listed twice in the page tree is flattened once.
        if (page.Ref.ObjectNumber >= 1 && writtenPages_.contains(page.Ref.ObjectNumber)) return;
        auto annots = As<PdfArray>(doc_.Resolve(page.Dict->Get("Annots")));
        if (!annots || annots->Items.empty()) return;
        std::vector<std::pair<int32_t, std::shared_ptr<PdfDict>>> widgets;
        std::vector<PdfObjPtr> kept;
        for (const auto& item : annots->Items) {
            auto dict = As<PdfDict>(doc_.Resolve(item));
            if (dict && dict->GetName("Subtype") == std::optional<std::string>("Widget")) {
                auto ref = As<PdfRef>(item);
                // Number 0 marks a widget stored directly in the array; ChosenAppearance then
                // skips the lookup in generated_, which is keyed by object number.
                widgets.emplace_back(ref ? ref->ObjectNumber : 0, dict);
            } else {
                // The item is kept as stored, so a reference stays a reference, and an entry that
                // resolves to no dictionary is carried over too.
                kept.push_back(item);
            }
        }
        if (widgets.empty()) return;

        // /Resources can be inherited from a parent node of the page tree; the page's own entry
        // wins when there is one.
        PdfObjPtr ownResources = page.Dict->Get("Resources");
        auto resources = As<PdfDict>(ownResources ? doc_.Resolve(ownResources)
                                                  : doc_.GetInheritedAttribute(page.Dict, "Resources"));
        auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;

        Bytes content;
        try {
            // The content is read before any widget is drawn, because DrawWidget can queue
            // repaired streams that an abandoned page would leave behind.
            content = doc_.GetPageContent(page);
        } catch (const NotSupportedException&) {
            // A filter that cannot be decoded: the page stays as it is.
            return;
        }

        // Maps each new resource name to the appearance it draws. DrawWidget fills it, and the
        // entries go into the page's /XObject dictionary below.
        InsertionOrderedMap<std::string, PdfRef> names;
        std::string drawing;
        int64_t counter = 0;
        for (const auto& [number, widget] : widgets)
            DrawWidget(number, *widget, xobjects.get(), counter, names, drawing);

        // Without a line break, content ending in "Q" and a drawing starting with "q" would join
        // into the single unknown operator "Qq".
        if (!drawing.empty() && !content.empty() && content.back() != '\n' && content.back() != '\r')
            content.push_back('\n');
        content.insert(content.end(), drawing.begin(), drawing.end());

        auto pageCopy = FormObjects::CopyDict(*page.Dict);
        // Resources and XObject dictionaries can be shared between pages, so the names are added
        // to copies that this page then holds directly. When no widget was drawn, the page keeps
        // its own or inherited resources as they are.
        if (!names.empty()) {
            auto resourcesCopy = resources ? FormObjects::CopyDict(*resources) : MakeObj<PdfDict>();
            auto xobjectsCopy = xobjects ? FormObjects::CopyDict(*xobjects) : MakeObj<PdfDict>();
            for (const auto& [name, ref] : names) xobjectsCopy->Set(name, MakeObj<PdfRef>(ref));
            resourcesCopy->Set("XObject", xobjectsCopy);
            pageCopy->Set("Resources", resourcesCopy);
        }
        if (kept.empty()) {
            pageCopy->Remove("Annots");
        } else {
            pageCopy->Set("Annots", MakeObj<PdfArray>(std::move(kept)));
        }
        Write(page, pageCopy, std::move(content));
    }

    // Queues a catalog without the form and the document-level entries tied to it. The parsed
    // catalog itself is not altered, and without a catalog nothing is queued.
    void RemoveForm() {
        auto root = doc_.Trailer() ? doc_.Trailer()->GetRef("Root") : nullptr;
        auto catalog = root ? As<PdfDict>(doc_.ResolveObject(*root)) : nullptr;
        if (!catalog) return;
        auto copy = FormObjects::CopyDict(*catalog);
        copy->Remove("AcroForm");
        copy->Remove("Perms");
        copy->Remove("AA");
        auto names = As<PdfDict>(doc_.Resolve(copy->Get("Names")));
        // Only the JavaScript name tree goes; other trees under /Names, such as /Dests, are
        // carried over in the copy.
        if (names && IsPresent(names->Get("JavaScript"))) {
            auto namesCopy = FormObjects::CopyDict(*names);
            namesCopy->Remove("JavaScript");
            copy->Set("Names", namesCopy);
        }
        ObjectModification mod;
        mod.ObjectNumber = root->ObjectNumber;
        mod.Generation = root->Generation;
        mod.Object = copy;
        objectMods_.push_back(std::move(mod));
    }

    // Values whose widgets show nothing get an appearance first, so that
    // the flattened page shows every value the form held.
    void CompleteAppearances() {
        const MissingAppearances::Outcome outcome = MissingAppearances::Complete(
            doc_, FormFieldReader::GetFields(doc_), [this](const PdfObjPtr& v) { return doc_.Resolve(v); });
        for (const MissingAppearances::Written& written : outcome.Appearances) {
            // The built streams come without an object number. They get one here because a page
            // can only name an XObject through an indirect reference.
            const int32_t n = doc_.NewObjectNumber();
            ObjectModification mod;
            mod.ObjectNumber = n;
            mod.Object = written.Stream;
            objectMods_.push_back(std::move(mod));
            // Keyed by the widget's number, not the stream's: ChosenAppearance looks it up with
            // the number FlattenPage took from /Annots. The widget's dictionary is not changed.
            generated_[written.Widget.ObjectNumber] = Appearance{written.Stream, PdfRef(n, 0)};
        }
    }

    // True as soon as anything is queued, so removing the form alone counts even if no page was
    // touched.
    bool Changed() const { return !streamMods_.empty() || !objectMods_.empty(); }

    // With nothing queued the document's bytes are returned as they are; otherwise both lists go
    // out together in one incremental update.
    Bytes Output() const {
        if (!Changed()) return doc_.Data;
        return PdfWriter::Write(doc_, PdfWriteOptions::Incremental(streamMods_, objectMods_));
    }

private:
    // The appearance stream a widget shows and the reference it was reached
    // by; none when the widget draws nothing.
    struct Appearance {
        std::shared_ptr<PdfStream> Stream;
        std::optional<PdfRef> Ref;
    };

    // A generated appearance comes first, then the widget's normal appearance /N, which is either
    // a stream or a dictionary of streams by state name. Anything that does not end in a stream
    // gives none.
    std::optional<Appearance> ChosenAppearance(int32_t number, const PdfDict& widget) {
        if (auto it = generated_.find(number); number > 0 && it != generated_.end()) return it->second;
        auto ap = As<PdfDict>(doc_.Resolve(widget.Get("AP")));
        if (!ap) return std::nullopt;
        PdfObjPtr chosen = ap->Get("N");
        if (auto states = As<PdfDict>(doc_.Resolve(chosen))) {
            chosen = nullptr;
            // /AS names the state shown. A check box with /AS /Off and only a /Yes entry under /N
            // therefore finds no stream and draws nothing.
            if (auto as = As<PdfName>(widget.Get("AS"))) {
                chosen = states->Get(as->Value);
            } else {
                // Without /AS the first state that is not an off name is taken: from /Off and /Yes
                // that is /Yes. If only off states exist, the first entry is used.
                for (const auto& [key, value] : states->Entries) {
                    if (!FormFillRules::IsOffName(key)) {
                        chosen = value;
                        break;
                    }
                }
                if (!chosen && !states->Entries.empty()) chosen = states->Entries.begin()->second;
            }
        }
        Appearance result;
        // The reference is noted before resolving, since the resolved stream no longer tells which
        // object it came from.
        if (auto ref = As<PdfRef>(chosen)) result.Ref = *ref;
        result.Stream = As<PdfStream>(doc_.Resolve(chosen));
        if (!result.Stream) return std::nullopt;
        return result;
    }

    // The appearance as a form XObject: a stream without /Subtype /Form
    // (or /Type /XObject, or a /BBox) is one readers may refuse to draw, so
    // it is written again with them (the box of the widget's size).
    void MakeForm(Appearance& appearance, double w, double h) {
        // Needs appearance.Ref to be set, as the repaired stream is queued under that number;
        // DrawWidget returns earlier when it is not.
        const PdfDict& dict = *appearance.Stream->Dict;
        auto bbox = As<PdfArray>(doc_.Resolve(dict.Get("BBox")));
        const bool sound = dict.GetName("Type") == std::optional<std::string>("XObject") &&
                           dict.GetName("Subtype") == std::optional<std::string>("Form") && bbox &&
                           bbox->Count() >= 4;
        if (sound) return;
        auto fixed = FormObjects::CopyDict(dict);
        fixed->Set("Type", MakeObj<PdfName>("XObject"));
        fixed->Set("Subtype", MakeObj<PdfName>("Form"));
        // A usable /BBox is kept even when the other entries are repaired. A widget 100 wide and
        // 20 high without one gets [0 0 100 20].
        if (!bbox || bbox->Count() < 4)
            fixed->Set("BBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{MakeObj<PdfReal>(0), MakeObj<PdfReal>(0),
                                                                        MakeObj<PdfReal>(w), MakeObj<PdfReal>(h)}));
        auto stream = MakeObj<PdfStream>(fixed, appearance.Stream->Data);
        stream->Resolver = appearance.Stream->Resolver;
        // Several widgets can share one appearance stream, so its object is queued only once. It
        // keeps its number and generation, which leaves references to it valid.
        if (repaired_.insert(appearance.Ref->ObjectNumber).second) {
            ObjectModification mod;
            mod.ObjectNumber = appearance.Ref->ObjectNumber;
            mod.Generation = appearance.Ref->Generation;
            mod.Object = stream;
            objectMods_.push_back(std::move(mod));
        }
        // DrawWidget reads /BBox and /Matrix from this stream next, so it has to see the repaired
        // dictionary.
        appearance.Stream = stream;
    }

    // Appends the operators that draw one widget and registers the resource name they use. A
    // widget that returns early adds neither.
    void DrawWidget(int32_t number, const PdfDict& widget, const PdfDict* xobjects, int64_t& counter,
                    InsertionOrderedMap<std::string, PdfRef>& names, std::string& drawing) {
        // Widgets the viewer would not show are not drawn either.
        if (auto flags = As<PdfInt>(doc_.Resolve(widget.Get("F"))); flags && (flags->Value & (kHiddenFlag | kNoViewFlag)))
            return;
        auto rect = As<PdfArray>(doc_.Resolve(widget.Get("Rect")));
        if (!rect || rect->Count() < 4) return;
        const double x1 = FormObjects::GetNumber(rect->Items[0]);
        const double y1 = FormObjects::GetNumber(rect->Items[1]);
        const double x2 = FormObjects::GetNumber(rect->Items[2]);
        const double y2 = FormObjects::GetNumber(rect->Items[3]);
        // The two corners of /Rect may come in any order: [110 220 10 200] gives left 10, bottom
        // 200, width 100 and height 20.
        const double left = std::min(x1, x2);
        const double bottom = std::min(y1, y2);
        const double w = std::fabs(x2 - x1);
        const double h = std::fabs(y2 - y1);
        // An empty rectangle has nothing to show, and a NaN or infinite size would end up as an
        // invalid number in the content stream.
        if (w == 0 || h == 0 || !std::isfinite(w) || !std::isfinite(h)) return;
        std::optional<Appearance> appearance = ChosenAppearance(number, widget);
        if (!appearance) return;

        std::string name;
        // Skips names the page already uses: if its resources hold FltXo0, the first widget gets
        // FltXo1. A clash would redirect the page's existing Do operators to the widget.
        do {
            name = "FltXo" + Numbers::FormatInt(counter++);
        } while ((xobjects && IsPresent(xobjects->Get(name))) || names.Contains(name));
        // A direct appearance stream has no object to name.
        if (!appearance->Ref) return;
        names.Set(name, *appearance->Ref);
        MakeForm(*appearance, w, h);

        // The form's /BBox carried through its /Matrix (which Do applies),
        // and the box this gives fitted onto the widget's rectangle.
        double bx = 0, by = 0, bw = w, bh = h;
        auto bbox = As<PdfArray>(doc_.Resolve(appearance->Stream->Dict->Get("BBox")));
        if (bbox && bbox->Count() > 3) {
            const double b0 = FormObjects::GetNumber(bbox->Items[0]);
            const double b1 = FormObjects::GetNumber(bbox->Items[1]);
            const double b2 = FormObjects::GetNumber(bbox->Items[2]);
            const double b3 = FormObjects::GetNumber(bbox->Items[3]);
            double m[6] = {1, 0, 0, 1, 0, 0};
            auto matrix = As<PdfArray>(doc_.Resolve(appearance->Stream->Dict->Get("Matrix")));
            // The matrix is taken whole or not at all: with fewer than six entries, or one that is
            // not finite, the identity stays in place.
            if (matrix && matrix->Count() >= 6) {
                double read[6];
                bool finite = true;
                for (size_t k = 0; k < 6; ++k) {
                    read[k] = FormObjects::GetNumber(doc_.Resolve(matrix->Items[k]));
                    finite = finite && std::isfinite(read[k]);
                }
                if (finite) std::copy(std::begin(read), std::end(read), std::begin(m));
            }
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            // All four corners are needed because a matrix can rotate the box. With [0 1 -1 0 0
            // 0], the box [0 0 100 20] runs from -20 to 0 in x and from 0 to 100 in y, so bw is 20
            // and bh is 100.
            for (const auto& [px, py] : {std::pair{b0, b1}, std::pair{b2, b1}, std::pair{b0, b3}, std::pair{b2, b3}}) {
                const double tx = m[0] * px + m[2] * py + m[4];
                const double ty = m[1] * px + m[3] * py + m[5];
                minX = std::min(minX, tx);
                minY = std::min(minY, ty);
                maxX = std::max(maxX, tx);
                maxY = std::max(maxY, ty);
            }
            // The differences are tested as well as the minima, since two finite but huge bounds
            // can still overflow when subtracted.
            if (std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX - minX) &&
                std::isfinite(maxY - minY)) {
                bx = minX;
                by = minY;
                bw = maxX - minX;
                bh = maxY - minY;
            } else {
                bx = by = bw = bh = 0;
            }
        }
        // A box without extent would divide by zero, so it keeps scale 1 and is only moved into
        // place.
        const double sx = bw > 0 ? w / bw : 1;
        const double sy = bh > 0 ? h / bh : 1;
        using F = PdfFormFiller;
        // Scales the box and moves its lower left corner onto the rectangle's. For the rectangle
        // [10 200 110 220] and an unrotated box [0 0 50 20], the scales are 2 and 1 and the
        // offsets 10 and 200. The q and Q pair keeps this matrix from affecting the next widget.
        drawing += "q ";
        drawing += F::FormatNumber(sx);
        drawing += " 0 0 ";
        drawing += F::FormatNumber(sy);
        drawing += ' ';
        drawing += F::FormatNumber(left - bx * sx);
        drawing += ' ';
        drawing += F::FormatNumber(bottom - by * sy);
        drawing += " cm /";
        drawing += name;
        drawing += " Do Q\n";
    }

    // Queues the new content and the page copy, either by replacing the existing content stream or
    // by giving the page a new one.
    void Write(const PdfPage& page, const std::shared_ptr<PdfDict>& pageCopy, Bytes content) {
        const std::optional<PdfRef> contentRef = doc_.GetPageContentRef(page);
        // A content stream shared with a page written before gets one change:
        // this page takes a new stream of its own.
        if (contentRef && writtenStreams_.insert(contentRef->ObjectNumber).second) {
            StreamModification mod;
            mod.StreamRef = MakeObj<PdfRef>(*contentRef);
            mod.Data = std::move(content);
            if (auto stream = As<PdfStream>(doc_.ResolveObject(*contentRef))) mod.PreviousDict = stream->Dict;
            streamMods_.push_back(std::move(mod));
            // The change above names only the content stream, so the page dictionary with its new
            // /Annots and /Resources has to be queued as an object of its own.
            if (page.Ref.ObjectNumber >= 1 && writtenPages_.insert(page.Ref.ObjectNumber).second) {
                ObjectModification pageMod;
                pageMod.ObjectNumber = page.Ref.ObjectNumber;
                pageMod.Generation = page.Ref.Generation;
                pageMod.Object = pageCopy;
                objectMods_.push_back(std::move(pageMod));
            }
            return;
        }
        // Also the path for a page without a single content reference. The page copy travels
        // inside this change, so no separate page object is queued.
        StreamModification mod;
        mod.PageRef = MakeObj<PdfRef>(page.Ref);
        mod.PageDict = pageCopy;
        mod.Data = std::move(content);
        streamMods_.push_back(std::move(mod));
        writtenPages_.insert(page.Ref.ObjectNumber);
    }

    // Held by reference, so the document must outlive this object.
    PdfDocument& doc_;
    std::vector<StreamModification> streamMods_;
    std::vector<ObjectModification> objectMods_;
    // Object numbers of pages already queued; FlattenPage checks them so a repeated page is not
    // drawn on twice.
    std::unordered_set<int32_t> writtenPages_;
    // Object numbers of content streams already replaced; Write uses them to choose between its
    // two paths.
    std::unordered_set<int32_t> writtenStreams_;
    // Appearances built for widgets that showed nothing, by widget number.
    std::unordered_map<int32_t, Appearance> generated_;
    // Appearance streams written again as form XObjects.
    std::unordered_set<int32_t> repaired_;
};

}  // namespace

Bytes PdfFormFiller::FlattenForm(const Bytes* inputData) { return FlattenForm(inputData, nullptr); }

// A null input throws, while null warnings just means that none are collected.
Bytes PdfFormFiller::FlattenForm(const Bytes* inputData, std::vector<std::u16string>* warnings) {
    if (!inputData) throw ArgumentNullException("inputData");
    return FlattenCore(*inputData, warnings);
}

// Takes the bytes by value so that they can be moved into the document.
Bytes PdfFormFiller::FlattenCore(Bytes data, std::vector<std::u16string>* warnings) {
    auto doc = FormDocument::Open(std::move(data));
    // Widgets of a document without a form are left alone.
    if (!FormFieldReader::GetAcroForm(*doc)) return doc->Data;
    Flattening flattening(*doc);
    // Has to precede the page loop, which picks up the appearances it builds.
    flattening.CompleteAppearances();
    for (const PdfPage& page : doc->Pages) flattening.FlattenPage(page);
    flattening.RemoveForm();
    Bytes output = flattening.Output();
    if (warnings && flattening.Changed()) AddLeftOutWarning(*doc, *warnings);
    return output;
}

}  // namespace Vorn::Pagewright
