/*
 * Adjusts the matrices under which images are drawn on pages, so that an image of new pixel
 * dimensions keeps its scale or fits inside its old box. ScalePlacements drives the work page by
 * page: it maps resource names to object numbers, parses the content, walks it to learn which Do
 * operators draw images, and passes all of this to RewritePlacements. That finds the cm governing
 * each such Do, computes new operands and edits the parsed operators in place. The walk and the
 * rewrite must share one operator list, because drawn operators are matched by address. Changed
 * content comes back as stream modifications.
 */
#include "operations/images/ImageScaler.h"

#include <cmath>
#include <exception>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "operations/images/ImageReplacer.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Anything but a number counts as 0, so a matrix with a bad operand still yields six values.
double OperandValue(const PdfObjPtr& operand) {
    if (auto i = As<PdfInt>(operand)) return static_cast<double>(i->Value);
    if (auto r = As<PdfReal>(operand)) return r->Value;
    return 0;
}

// The Do operators of the stream itself (not of forms) that draw images.
class DrawnImages : public ContentVisitor {
public:
    void OnImage(const ImageDraw& draw) override {
        // Kept by address, so the set is valid only as long as the walked operator list lives.
        if (draw.Depth == 0 && !draw.Name.empty()) Drawn.insert(&draw.Operator);
    }
    bool OnForm(const FormDraw&) override { return false; }
    std::unordered_set<const ContentOperator*> Drawn;
};

// Operand bits of a, b, c, d, e, f.
constexpr unsigned kA = 1, kB = 2, kC = 4, kD = 8, kE = 16, kF = 32;

// The size of aspect ratio r (width / height) that fills the box along one
// side: its width when r is the wider, else its height.
struct FittedSize {
    double W = 0;
    double H = 0;
};
// In a 200 x 100 box, r = 4 exceeds 2 and gives 200 x 50, while r = 1 gives 100 x 100. The caller
// has ruled out a zero height.
FittedSize FitInto(double r, double width, double height) {
    if (r > width / height) return {width, width / r};
    return {height * r, height};
}

// New operands for one placement: the bits of the operands the mode sets
// (written anew even when their value stays), 0 when the box is left alone.
unsigned Rescale(double m[6], ImageScaleMode mode, const ImageScalingInfo& info) {
    double &a = m[0], &b = m[1], &c = m[2], &d = m[3], &e = m[4], &f = m[5];
    // A quarter turn such as 0 200 -100 0 has a and d at zero and its size in b and c, so the
    // drawn sides must be measured as vector lengths: E = 200, F = 100.
    const bool rotated = !(std::abs(b) < 0.001 && std::abs(c) < 0.001);
    const double E = std::sqrt(a * a + b * b);
    const double F = std::sqrt(c * c + d * d);
    if (mode == ImageScaleMode::KeepReplacementSize) {
        if (info.OldWidth <= 0 || info.OldHeight <= 0) return 0;
        const double sx = static_cast<double>(info.NewWidth) / info.OldWidth;
        const double sy = static_cast<double>(info.NewHeight) / info.OldHeight;
        if (rotated) {
            if (!(E > 0 && F > 0)) return 0;
            a *= sx;
            b *= sx;
            c *= sy;
            d *= sy;
            return kA | kB | kC | kD;
        }
        // An image 200 pixels wide drawn 100 units wide and replaced by one of 400 gets a = 400 *
        // (100 / 200) = 200. The sign of a survives, so mirrored images stay mirrored; e and f are
        // untouched, so the image grows from its origin corner.
        a = info.NewWidth * (a / info.OldWidth);
        d = info.NewHeight * (d / info.OldHeight);
        return kA | kD;
    }
    if (mode != ImageScaleMode::ScaleToFit) return 0;
    if (info.NewWidth <= 0 || info.NewHeight <= 0) return 0;
    const double r = static_cast<double>(info.NewWidth) / info.NewHeight;
    if (rotated) {
        if (!(E > 0 && F > 0)) return 0;
        const auto [w, h] = FitInto(r, E, F);
        // Half the slack along each side of the box. Below, the origin moves by it along the unit
        // vectors (a0, b0) / E and (c0, d0) / F, which keeps the image centred at any angle; the
        // old values are saved first because a to d are overwritten before e and f need them.
        const double dx = (E - w) / 2, dy = (F - h) / 2;
        const double a0 = a, b0 = b, c0 = c, d0 = d;
        a = a0 * w / E;
        b = b0 * w / E;
        c = c0 * h / F;
        d = d0 * h / F;
        e = e + (a0 / E) * dx + (c0 / F) * dy;
        f = f + (b0 / E) * dx + (d0 / F) * dy;
        return kA | kB | kC | kD | kE | kF;
    }
    const double W = std::abs(a), H = std::abs(d);
    if (!(W > 0 && H > 0)) return 0;
    const auto [w, h] = FitInto(r, W, H);
    const double sa = a >= 0 ? 1 : -1, sd = d >= 0 ? 1 : -1;
    // A mirrored box extends from e towards smaller values, so the shift takes the sign too: a =
    // -200, e = 300 fitted to width 100 becomes a = -100, e = 250, still centred on 200.
    a = w * sa;
    d = h * sd;
    e = (W - w) / 2 * sa + e;
    f = (H - h) / 2 * sd + f;
    return kA | kD | kE | kF;
}

}  // namespace

PdfObjPtr ImageScaler::MakeNumber(double value) {
    const double whole = std::trunc(value);
    // 50.00004 becomes the integer 50 and 12.34567 the real 12.3457. Magnitudes under 0.0001
    // become 0.
    if (std::abs(value - whole) < 0.0001) return MakeObj<PdfInt>(Numbers::SaturateToInt64(whole));
    return MakeObj<PdfReal>(Numbers::RoundHalfEven(value, 4));
}

// Scans backwards from the Do for the nearest cm in the same graphics state. Each Q met on the way
// opens a finished group, whose cm operators no longer apply and are skipped up to its q.
std::optional<size_t> ImageScaler::FindPlacementCm(const ContentOperatorList& operators, size_t doIndex) {
    int depth = 0;
    for (size_t i = doIndex; i-- > 0;) {
        const std::string& op = operators[i]->Operator;
        if (op == "Q") {
            ++depth;
        } else if (op == "q") {
            // This q opens the group holding the Do. A cm before it also governs what follows the
            // matching Q, so it is not taken.
            if (depth == 0) return std::nullopt;
            --depth;
        } else if (op == "cm" && depth == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Returns whether any cm changed. With a null `drawn`, each Do whose name leads to an entry in
// `infos` is considered.
bool ImageScaler::RewritePlacements(const ContentOperatorList& operators, const Names& names, ImageScaleMode mode,
                                    const Infos& infos, const std::unordered_set<const ContentOperator*>* drawn) {
    bool changed = false;
    // Two Do operators can share one cm; without this set, doubling the size for each would make
    // it four times as large. The first Do that rescales the cm decides.
    std::unordered_set<const ContentOperator*> rescaled;
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperator& op = *operators[i];
        if (op.Operator != "Do" || op.Operands.empty()) continue;
        if (drawn && !drawn->contains(&op)) continue;
        auto name = As<PdfName>(op.Operands.front());
        if (!name) continue;
        const int32_t* number = names.Find(name->Value);
        const ImageScalingInfo* info = number ? infos.Find(*number) : nullptr;
        if (!info) continue;
        const std::optional<size_t> at = FindPlacementCm(operators, i);
        if (!at) continue;
        ContentOperator& cm = *operators[*at];
        if (cm.Operands.size() < 6 || rescaled.contains(&cm)) continue;
        double m[6];
        for (size_t k = 0; k < 6; ++k) m[k] = OperandValue(cm.Operands[k]);
        const unsigned set = Rescale(m, mode, *info);
        if (set == 0) continue;
        for (size_t k = 0; k < 6; ++k)
            if (set & (1u << k)) cm.Operands[k] = MakeNumber(m[k]);
        cm.Modified = true;
        rescaled.insert(&cm);
        changed = true;
    }
    return changed;
}

ImageScaler::Names ImageScaler::GetXObjectNames(PdfDocument& document, const PdfPage& page) {
    Names names;
    const std::shared_ptr<PdfDict> xobjects = ImageReplacer::PageXObjects(document, page);
    if (!xobjects) return names;
    // Direct values are left out, since scaling information is looked up by object number.
    for (const auto& [name, value] : xobjects->Entries)
        if (auto ref = As<PdfRef>(value)) names.Set(name, ref->ObjectNumber);
    return names;
}

std::vector<StreamModification> ImageScaler::ScalePlacements(PdfDocument& document, ImageScaleMode mode,
                                                             const Infos& infos) {
    std::vector<StreamModification> mods;
    std::unordered_set<int32_t> rewrittenStreams;
    for (const PdfPage& page : document.Pages) {
        try {
            const Names names = GetXObjectNames(document, page);
            // Pages naming none of the replaced images are passed over before their content is
            // read and parsed.
            bool uses = false;
            for (const auto& [name, number] : names)
                if (infos.Contains(number)) uses = true;
            if (!uses) continue;
            const std::optional<PdfRef> contentRef = document.GetPageContentRef(page);
            // Pages can share a content stream, and a second modification of it would repeat the
            // first. Only streams actually changed are recorded, so another page with other
            // resources can still try an unchanged one.
            if (contentRef && rewrittenStreams.contains(contentRef->ObjectNumber)) continue;
            const Bytes content = document.GetPageContent(page);
            if (content.empty()) continue;
            const ContentOperatorList operators = ContentStreamParser::Parse(content);

            DrawnImages visitor;
            WalkOptions options;
            options.OperatorBudget = std::nullopt;
            ContentWalker walker(&document, visitor, options);
            auto resources = As<PdfDict>(document.Resolve(document.GetInheritedAttribute(page.Dict, "Resources")));
            // The walk resolves the XObjects it draws; those it resolved only
            // for this page are not kept, so no image's data is held to the end.
            std::vector<int32_t> uncached;
            // Must be collected before the walk, which fills the cache; afterwards, objects that
            // were cached already could not be told apart and would be dropped too.
            for (const auto& [name, number] : names)
                if (!document.ObjectCache().Contains(number)) uncached.push_back(number);
            walker.Walk(operators, resources, FontDecoder::FontMap{});
            for (int32_t number : uncached)
                if (const PdfObjPtr* held = document.ObjectCache().Find(number); held && Is<PdfStream>(*held))
                    document.ForgetObject(number);

            if (!RewritePlacements(operators, names, mode, infos, &visitor.Drawn)) continue;
            StreamModification mod;
            mod.Data = ContentSerializer::SerializeContent(operators, content);
            // Without a single content reference, the modification identifies the page and its
            // dictionary instead of a stream.
            if (contentRef) {
                mod.StreamRef = MakeObj<PdfRef>(contentRef->ObjectNumber, contentRef->Generation);
                rewrittenStreams.insert(contentRef->ObjectNumber);
            } else {
                mod.PageRef = MakeObj<PdfRef>(page.Ref.ObjectNumber, page.Ref.Generation);
                mod.PageDict = page.Dict;
            }
            mods.push_back(std::move(mod));
        } catch (const std::exception&) {
            // The page keeps its content.
        }
    }
    return mods;
}

}  // namespace Vorn::Pagewright::Engine
