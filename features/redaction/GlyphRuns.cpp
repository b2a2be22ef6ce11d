/*
 * Turns a text-showing operator into a run of per-glyph slots, each tying a position and advance
 * to the bytes and the decoded text it came from. The matrix and rectangle helpers move boxes
 * between coordinate spaces and test them for overlap, and the string helper copies out a byte
 * range such as a slot records. Nothing here keeps state between calls.
 */
#include "features/redaction/GlyphRuns.h"

#include <algorithm>
#include <cmath>

#include "content/fonts/FontDecoder.h"

namespace Vorn::Pagewright::Engine::GlyphRuns {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

LineState LineState::From(const ContentState& state) {
    const TextState& text = state.Graphics().Text;
    LineState line;
    // Borrowed pointer: the line state must not outlive the font held by the graphics state.
    line.Font = text.Font.get();
    line.FontSize = text.FontSize.value_or(12);
    line.Scale = text.HorizontalScaling / 100;
    line.Rise = text.Rise;
    line.TextToUser = Matrix::Multiply(state.TextMatrix(), state.Graphics().Ctm);
    return line;
}

ShownRun Place(const ContentOperator& op, const ContentState& state) {
    ShownRun run;
    if (op.Operands.empty()) return run;
    // The string or array comes last, since the double-quote operator puts two spacing numbers
    // before it.
    const PdfObjPtr& shown = op.Operands.back();
    if (shown->Kind() == PdfKind::Str)
        run.Elements.push_back(shown);
    else if (shown->Kind() == PdfKind::Array)
        run.Elements = static_cast<const PdfArray&>(*shown).Items;
    const TextState& text = state.Graphics().Text;
    const bool widths = text.Font && text.Font->HasWidths;
    // Without font widths, each glyph is given half an em: size 12 at 100% scaling adds 6 units.
    const double estimate = widths ? 0 : 0.5 * text.FontSize.value_or(12) * text.HorizontalScaling / 100;
    double added = 0;
    const double advance = GlyphIterator::Layout(op, state, -1, 0, [&](const Glyph& g) {
        Slot slot;
        slot.Element = g.Item < 0 ? 0 : static_cast<size_t>(g.Item);
        slot.ByteStart = g.ByteStart;
        slot.ByteLength = g.ByteLength;
        // Must be read before the glyph's text is appended below, or the slot would point past its
        // own text.
        slot.TextStart = static_cast<int32_t>(run.Text.size());
        slot.TextLength = static_cast<int32_t>(g.Text.size());
        // Shifted only by the estimates of earlier glyphs, so with 6 per glyph the third moves by
        // 12.
        slot.X = g.Pen + added;
        slot.Advance = g.Advance + estimate;
        slot.KnownWidth = widths;
        added += estimate;
        run.Text += g.Text;
        run.Slots.push_back(slot);
    });
    run.Advance = advance + added;
    return run;
}

// Returns nullopt for a singular or non-finite matrix, so callers must handle having no inverse.
// Scale 2 with E = 10 gives scale 0.5 with E = -5.
std::optional<Matrix> Invert(const Matrix& m) {
    const double det = m.Determinant();
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Matrix inv;
    inv.A = m.D / det;
    inv.B = -m.B / det;
    inv.C = -m.C / det;
    inv.D = m.A / det;
    inv.E = (m.C * m.F - m.D * m.E) / det;
    inv.F = (m.B * m.E - m.A * m.F) / det;
    return inv;
}

// Bounds all four mapped corners, because rotation or skew can make any of them the extreme.
PdfRect Transform(const PdfRect& r, const Matrix& m) {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (double x : {r.X, r.X + r.Width}) {
        for (double y : {r.Y, r.Y + r.Height}) {
            const double ux = m.A * x + m.C * y + m.E, uy = m.B * x + m.D * y + m.F;
            if (first) {
                minX = maxX = ux;
                minY = maxY = uy;
                first = false;
            } else {
                minX = std::min(minX, ux), maxX = std::max(maxX, ux);
                minY = std::min(minY, uy), maxY = std::max(maxY, uy);
            }
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Negative sizes are normalised first. Comparisons are strict, so spans 0–10 and 10–20 merely
// touch and do not intersect.
bool Intersects(const PdfRect& a, const PdfRect& b) {
    auto span = [](double origin, double size) {
        return size < 0 ? std::pair{origin + size, origin} : std::pair{origin, origin + size};
    };
    const auto [ax0, ax1] = span(a.X, a.Width);
    const auto [ay0, ay1] = span(a.Y, a.Height);
    const auto [bx0, bx1] = span(b.X, b.Width);
    const auto [by0, by1] = span(b.Y, b.Height);
    return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1;
}

std::shared_ptr<PdfStr> SliceString(const Bytes& bytes, size_t start, size_t count, bool hex) {
    std::string value;
    // Clamps to the data: start 3, count 5 on 6 bytes yields 3 bytes.
    const size_t end = std::min(bytes.size(), start + count);
    for (size_t i = start; i < end; ++i) {
        if (hex) {
            value += kHexDigits[bytes[i] >> 4];
            value += kHexDigits[bytes[i] & 15];
        } else {
            value += static_cast<char>(bytes[i]);
        }
    }
    return MakeObj<PdfStr>(std::move(value), hex);
}

}  // namespace Vorn::Pagewright::Engine::GlyphRuns
