/*
 * Appends a line of text to the content of each selected page and records the page's new content
 * and dictionary. Apply makes one font and one graphics state for the marked pages to share, then
 * decides for a page whether its content must be enclosed in q ... Q or whether undoing its
 * leftover matrix is enough. BuildPageContent writes the operators from that matrix, the media box
 * corner and the rotation; BuildPageDictionary supplies the resources they name. Those two must
 * agree on /_WmF and /_WmGS.
 */
#include "features/marking/WatermarkEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <string>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/marking/MarkSupport.h"

namespace Vorn::Pagewright::Engine {

using namespace Numbers;
using namespace MarkSupport;
using namespace Text;

namespace {

// Keeps the CTM in force after each operator of the stream itself.
class ResidualCtmVisitor : public ContentVisitor {
public:
    std::optional<double> OnShowText(const ShownText& text) override {
        Keep(text.State, text.Depth);
        return std::nullopt;
    }
    void OnImage(const ImageDraw& image) override { Keep(image.State, image.Depth); }
    bool OnForm(const FormDraw& form) override {
        Keep(form.State, form.Depth);
        return false;
    }
    void OnOperator(const ContentOperator&, const ContentState& state, int depth) override { Keep(state, depth); }

    Matrix Ctm;

private:
    // Depth 0 is the page's own stream. A matrix set inside a form ends with that form, so keeping
    // one from deeper down would make the mark undo a matrix no longer in force.
    void Keep(const ContentState& state, int depth) {
        if (depth == 0) Ctm = state.Graphics().Ctm;
    }
};

// The entries stand in the order cm and Tm take their operands, with no trailing space, so callers
// append the operator themselves. A translation by 10 and 20.5 gives "1 0 0 1 10 20.5".
std::string MatrixText(const Matrix& m) {
    using WatermarkEngine::FormatNumber;
    std::string out = FormatNumber(m.A);
    for (double v : {m.B, m.C, m.D, m.E, m.F}) {
        out += ' ';
        out += FormatNumber(v);
    }
    return out;
}

// Whether a graphics-state dictionary the page's content leaves in force
// changes how the mark is drawn beyond what the mark sets again itself (its
// own opacity, colour and text state): a soft mask, a blend mode, alpha
// read as shape, a transfer function. A name the resources do not hold
// sets nothing.
bool StatesReachMark(PdfDocument& document, const PdfPage& page, const InsertionOrderedSet<std::string>& names) {
    if (names.empty()) return false;
    const auto resources = document.PageResources(page);
    const auto states = resources ? ResolvedDict(document, resources->Get("ExtGState")) : nullptr;
    if (!states) return false;
    // False for a value that is not a name, so a soft mask given as a dictionary counts as
    // reaching the mark.
    auto nameIs = [](const PdfObjPtr& value, std::initializer_list<const char*> harmless) {
        const auto name = As<PdfName>(value);
        return name && std::any_of(harmless.begin(), harmless.end(), [&](const char* h) { return name->Value == h; });
    };
    // One such entry in one state is enough, even if a later state resets it: with /A setting a
    // soft mask and /B setting /None the answer is still true. Enclosing the content is correct in
    // both cases, so the order need not be tracked.
    for (const auto& [name, unused] : names) {
        const auto state = ResolvedDict(document, states->Get(name));
        if (!state) continue;
        for (const auto& [key, entry] : state->Entries) {
            const PdfObjPtr value = document.Resolve(entry);
            if (key == "SMask" && !nameIs(value, {"None"})) return true;
            // A blend mode may also be an array of names, judged here by its first: [/Normal
            // /Multiply] passes, while [/Multiply /Normal] and an empty array return true.
            if (key == "BM" && !nameIs(value, {"Normal", "Compatible"})) {
                const auto list = As<PdfArray>(value);
                if (!list || list->Items.empty() || !nameIs(document.Resolve(list->Items[0]), {"Normal", "Compatible"}))
                    return true;
            }
            if (key == "AIS" && !(Is<PdfBool>(value) && !As<PdfBool>(value)->Value)) return true;
            if ((key == "TR" || key == "TR2") && !nameIs(value, {"Identity", "Default"})) return true;
        }
    }
    return false;
}

}  // namespace

namespace WatermarkEngine {

WatermarkEngineResult Apply(PdfDocument& document, const std::u16string& text, const PdfWatermarkOptions& options,
                            PdfUpdateWriter* writer) {
    WatermarkEngineResult result;
    const double opacity = std::clamp(options.Opacity, 0.0, 1.0);

    auto font = MakeObj<PdfDict>();
    font->Set("Type", MakeObj<PdfName>("Font"));
    font->Set("Subtype", MakeObj<PdfName>("Type1"));
    font->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
    font->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
    auto state = MakeObj<PdfDict>();
    state->Set("Type", MakeObj<PdfName>("ExtGState"));
    state->Set("ca", MakeObj<PdfReal>(opacity));
    state->Set("CA", MakeObj<PdfReal>(opacity));
    // Both numbers are taken once, before the pages, so the marked pages refer to the same two
    // objects. They are in the result even when no page gets marked.
    const int32_t fontNumber = document.NewObjectNumber();
    const int32_t stateNumber = document.NewObjectNumber();
    result.ObjectModifications.push_back(ObjectUpdate(fontNumber, 0, font));
    result.ObjectModifications.push_back(ObjectUpdate(stateNumber, 0, state));
    if (writer) {
        writer->Cover(fontNumber);
        writer->Cover(stateNumber);
    }
    const auto fontRef = MakeObj<PdfRef>(fontNumber, 0);
    const auto stateRef = MakeObj<PdfRef>(stateNumber, 0);

    // Each page's new content is deflated while the next pages are marked,
    // and its decoded streams leave the cache; with a writer the page's
    // record is written once deflated, and the page leaves the cache too.
    PageUpdates updates(result.StreamModifications, writer);
    // TotalPages is raised before the tests, so skipped pages count there; PagesWatermarked is
    // raised only once the page's update has been handed over.
    auto mark = [&](const PdfPage& page) {
        ++result.TotalPages;
        // A page number listed twice still marks its page once, and a number the document does not
        // have matches nothing.
        if (options.PageRange &&
            std::find(options.PageRange->begin(), options.PageRange->end(), page.PageNumber) ==
                options.PageRange->end()) {
            return;
        }
        Bytes content;
        try {
            content = document.GetPageContent(page);
        } catch (const NotSupportedException&) {
            return;
        }
        // Content that leaves a clip, a q or an open object behind, holds a
        // Q without its q, or leaves a graphics state that reaches the
        // mark, is enclosed in q ... Q (what it left open ended first, a q
        // before each stray Q), and the mark starts from the page's own
        // state. Otherwise only a matrix it leaves is undone,
        // and the content stays as it was; a matrix without an inverse is
        // enclosed as well.
        const OpenStates open = CountOpenStates(content);
        const bool enclose = open.LeaveStateInForce() || StatesReachMark(document, page, open.States);
        Matrix residual = Matrix::Identity();
        Matrix inverse;
        // Measured only when the content is not enclosed, because the closing Q would restore the
        // starting matrix anyway.
        if (!enclose) residual = GetResidualMatrix(content);
        // TryInvert serves here as a test; BuildPageContent works out the inverse again from the
        // residual it is given. After enclosing, that residual must be the identity, or the mark
        // would undo a matrix that Q has already removed.
        if (enclose || !TryInvert(residual, inverse)) {
            content = IsolateContent(content, open);
            residual = Matrix::Identity();
        }
        const std::string mark = BuildPageContent(text, options, page, residual, GetRotation(document, page),
                                                  GetMediaBoxOrigin(document, page));
        content.insert(content.end(), mark.begin(), mark.end());

        StreamModification mod;
        mod.PageRef = MakeObj<PdfRef>(page.Ref);
        mod.PageDict = BuildPageDictionary(document, page, fontRef, stateRef);
        updates.Add(std::move(mod), std::move(content));
        ++result.PagesWatermarked;
        document.ReleasePageContent(page);
    };
    if (writer)
        document.VisitPages(mark);
    else
        for (const PdfPage& page : document.Pages) mark(page);
    // Content of the last pages may still be being deflated; the result is complete only after
    // this call.
    updates.Finish();
    return result;
}

Matrix GetResidualMatrix(const Bytes& content) {
    try {
        // Walked as it streams: the visitor keeps only the last matrix.
        ContentStreamReader reader(content);
        WalkOptions walk;
        // A form's matrix cannot outlast its Do, so forms need not be entered. There is no
        // operator budget because stopping early would give the matrix from the middle of the page
        // instead of the one at its end.
        walk.MaxFormDepth = 0;
        walk.OperatorBudget = std::nullopt;
        ResidualCtmVisitor visitor;
        ContentWalker walker(nullptr, visitor, walk);
        walker.Walk(reader, nullptr, {});
        return visitor.Ctm;
    } catch (const std::exception&) {
        // A matrix kept before the failure is dropped, since it need not be the one in force at
        // the end.
        return Matrix::Identity();
    }
}

bool TryInvert(const Matrix& m, Matrix& inverse) {
    const double det = m.Determinant();
    // Scaling by 1e-7 both ways gives a determinant of 1e-14 and counts as having no inverse;
    // Apply then encloses the content instead.
    if (std::fabs(det) < 1e-12) {
        inverse = Matrix::Identity();
        return false;
    }
    // For 2 0 0 2 10 20 the determinant is 4 and the inverse is 0.5 0 0 0.5 -5 -10, which takes
    // the point (10, 20) back to (0, 0).
    inverse = Matrix{m.D / det,
                     -m.B / det,
                     -m.C / det,
                     m.A / det,
                     (m.C * m.F - m.D * m.E) / det,
                     (m.B * m.E - m.A * m.F) / det};
    return true;
}

bool IsIdentity(const Matrix& m) {
    constexpr double eps = 1e-9;
    return std::fabs(m.A - 1) <= eps && std::fabs(m.B) <= eps && std::fabs(m.C) <= eps &&
           std::fabs(m.D - 1) <= eps && std::fabs(m.E) <= eps && std::fabs(m.F) <= eps;
}

int32_t GetRotation(PdfDocument& document, const PdfPage& page) {
    const PdfObjPtr value = document.GetInheritedAttribute(page.Dict, "Rotate");
    int32_t r = 0;
    if (auto i = As<PdfInt>(value)) {
        // An integer keeps its low 32 bits, whereas a real is cut to its whole part and saturated.
        r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i->Value)));
    } else if (auto d = As<PdfReal>(value)) {
        r = SaturateToInt32(std::trunc(d->Value));
    }
    // Adding 360 before the second remainder brings negative angles into 0..359: -90 becomes 270,
    // and 450 becomes 90. An angle such as 45 passes this step and is turned into 0 by the next.
    r = ((r % 360) + 360) % 360;
    return r % 90 == 0 ? r : 0;
}

Matrix GetMediaBoxOrigin(PdfDocument& document, const PdfPage& page) {
    auto box = As<PdfArray>(document.GetInheritedAttribute(page.Dict, "MediaBox"));
    if (!box || box->Count() < 4) return Matrix::Identity();
    return Matrix::Translation(PdfDocument::GetNumber(document.Resolve(box->Get(0))),
                               PdfDocument::GetNumber(document.Resolve(box->Get(1))));
}

std::string BuildPageContent(const std::u16string& text, const PdfWatermarkOptions& options, const PdfPage& page,
                             const Matrix& residual, int32_t rotation, const Matrix& origin) {
    const double s = options.FontSize;
    const PdfColor color = options.TextColor.value_or(PdfColor(0.75, 0.75, 0.75));
    // Width and height as the reader sees them: a 612 x 792 page turned by 90 is laid out as 792 x
    // 612.
    const bool swapped = rotation == 90 || rotation == 270;
    const double w = swapped ? page.Height : page.Width;
    const double h = swapped ? page.Width : page.Height;
    // Measured on the text before escaping, because the added backslashes are not drawn.
    const double tw = TextWidth(MarkFont(), text, s);

    // The leading line feed keeps the q from joining the page's last token: content ending in Q
    // would otherwise run on as "Qq".
    std::string out = "\nq\n";
    Matrix inverse;
    // Each cm applies ahead of those already in force, so the matrix written last acts first on
    // the text: rotation, then origin, then the inverse that cancels the residual. Changing the
    // order of these steps would misplace the mark.
    if (TryInvert(residual, inverse) && !IsIdentity(residual)) out += MatrixText(inverse) + " cm\n";
    if (origin.E != 0 || origin.F != 0) out += MatrixText(origin) + " cm\n";
    // Takes displayed coordinates to unrotated ones. With width 612, the displayed corner (0, 0)
    // lands on (612, 0), the lower right corner, which a quarter turn clockwise brings to the
    // lower left.
    if (rotation == 90) {
        out += "0 1 -1 0 " + FormatNumber(page.Width) + " 0 cm\n";
    } else if (rotation == 180) {
        out += "-1 0 0 -1 " + FormatNumber(page.Width) + " " + FormatNumber(page.Height) + " cm\n";
    } else if (rotation == 270) {
        out += "0 -1 1 0 0 " + FormatNumber(page.Height) + " cm\n";
    }
    out += "/_WmGS gs\n";
    out += FormatNumber(color.R()) + " " + FormatNumber(color.G()) + " " + FormatNumber(color.B()) + " rg\n";
    out += "BT\n";
    // The page's content may end with any text state left set (a huge
    // horizontal scale, invisible rendering, spacing or a rise): the mark
    // sets every parameter a single Tj uses.
    out += "0 Tc 0 Tw 100 Tz 0 Ts 0 Tr\n";
    out += "/_WmF " + FormatNumber(s) + " Tf\n";
    out += BuildTextMatrix(options.Position, w, h, s, tw) + " Tm\n";
    // Escaping must come before the parentheses are put round the text, or the string's own
    // delimiters would be escaped too.
    out += "(" + U16ToIso88591(EscapeText(text)) + ") Tj\n";
    out += "ET\nQ\n";
    return out;
}

std::string BuildTextMatrix(WatermarkPosition position, double width, double height, double fontSize,
                            double textWidth) {
    // Negative when the text is wider than the page; it then runs over both edges by the same
    // amount.
    const double x = (width - textWidth) / 2;
    switch (position) {
        // The matrix places the baseline, not the top of the letters: at height 792 and size 48 it
        // lies at 724. The bottom position adds 0.3 of the size to leave room for descenders,
        // giving 34.4.
        case WatermarkPosition::Top: return MatrixText(Matrix::Translation(x, height - fontSize - 20));
        case WatermarkPosition::Bottom: return MatrixText(Matrix::Translation(x, 0.3 * fontSize + 20));
        case WatermarkPosition::Center: return MatrixText(Matrix::Translation(x, height / 2));
        default: break;
    }
    // Across runs along the diagonal from lower left to upper right, with the middle of the
    // baseline on the page's centre. For a 300 x 400 page and a text width of 200, cos is 0.6 and
    // sin 0.8, so the text starts at (90, 120).
    const double angle = std::atan2(height, width);
    const double cos = std::cos(angle);
    const double sin = std::sin(angle);
    const double half = textWidth / 2;
    return MatrixText(Matrix{cos, sin, -sin, cos, width / 2 - half * cos, height / 2 - half * sin});
}

std::u16string EscapeText(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Balanced parentheses are escaped as well, so the string's end never depends on counting
        // them.
        if (c == u'(' || c == u')' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

std::string FormatNumber(double value) {
    // Below 1e15 the conversion to a 64-bit integer is exact. It also turns negative zero into
    // plain 0.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return FormatInt(static_cast<int64_t>(value));
    }
    return Numbers::FormatMaxDecimals(value, 4);
}

// Builds new dictionaries because resources may be inherited and shared: adding the names to the
// originals would change unmarked pages too. /Contents is left out since the page gets new
// content.
std::shared_ptr<PdfDict> BuildPageDictionary(PdfDocument& document, const PdfPage& page,
                                             const std::shared_ptr<PdfRef>& fontRef,
                                             const std::shared_ptr<PdfRef>& stateRef) {
    auto dict = MakeObj<PdfDict>();
    if (page.Dict) {
        for (const auto& [key, value] : page.Dict->Entries) {
            if (key != "Resources" && key != "Contents") dict->Set(key, value);
        }
    }
    auto resources = MakeObj<PdfDict>();
    auto inherited = document.PageResources(page);
    std::shared_ptr<PdfDict> fonts;
    std::shared_ptr<PdfDict> states;
    if (inherited) {
        for (const auto& [key, value] : inherited->Entries) {
            // These two categories are merged separately below, so that the page's own fonts and
            // states remain beside the added ones.
            if (key != "Font" && key != "ExtGState") resources->Set(key, value);
        }
        fonts = ResolvedDict(document, inherited->Get("Font"));
        states = ResolvedDict(document, inherited->Get("ExtGState"));
    }
    auto newFonts = MakeObj<PdfDict>();
    if (fonts) newFonts->Entries = fonts->Entries;
    newFonts->Set("_WmF", fontRef);
    auto newStates = MakeObj<PdfDict>();
    if (states) newStates->Entries = states->Entries;
    newStates->Set("_WmGS", stateRef);
    resources->Set("Font", newFonts);
    resources->Set("ExtGState", newStates);
    dict->Set("Resources", resources);
    return dict;
}

}  // namespace WatermarkEngine

}  // namespace Vorn::Pagewright::Engine
