#include "features/redaction/GlyphRuns.h"

#include <algorithm>
#include <cmath>

#include "content/fonts/FontDecoder.h"

namespace Vorn::Pagewright::Engine::GlyphRuns {

namespace {

int32_t CodeAt(const Bytes& bytes, size_t i, bool twoByte) {
    if (twoByte && i + 1 < bytes.size()) return bytes[i] << 8 | bytes[i + 1];
    return bytes[i];
}

int32_t WidthOf(const FontInfo* font, int32_t code) {
    if (!font || !font->HasWidths) return -1;
    const int32_t* w = font->Widths.Find(code);
    return w ? *w : font->DefaultWidth;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::optional<std::vector<CodeSpan>> BuildCodeMap(const FontInfo* font, const Bytes& bytes,
                                                  std::u16string_view text) {
    std::vector<CodeSpan> spans;
    const bool twoByte = font && font->IsType0;
    const int32_t size = static_cast<int32_t>(bytes.size());
    if (twoByte) {
        if (size < 2) return std::nullopt;
        for (int32_t i = 0; i + 1 < size; i += 2) spans.push_back({i, 2, 0, 0});
        if (size % 2 == 1) spans.back().ByteLength += 1;
    } else {
        for (int32_t i = 0; i < size; ++i) spans.push_back({i, 1, 0, 0});
    }
    int32_t at = 0;
    for (CodeSpan& span : spans) {
        int32_t length = 1;
        if (font && font->HasToUnicode) {
            const int32_t code = CodeAt(bytes, static_cast<size_t>(span.ByteStart), twoByte);
            if (const std::u16string* mapped = font->ToUnicodeMap.Find(code))
                length = static_cast<int32_t>(mapped->size());
        }
        span.TextStart = at;
        span.TextLength = length;
        at += length;
    }
    if (at != static_cast<int32_t>(text.size())) return std::nullopt;
    return spans;
}

int32_t MeasureCodes(const FontInfo* font, const Bytes& bytes, int32_t start, int32_t count, int32_t step) {
    if (!font || !font->HasWidths) return -1;
    int64_t sum = 0;
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (int64_t i = start; i < int64_t(start) + count && i < size; i += step)
        sum += WidthOf(font, CodeAt(bytes, static_cast<size_t>(i), step == 2));
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

LineState LineState::From(const ContentState& state) {
    const TextState& text = state.Graphics().Text;
    LineState line;
    line.Font = text.Font.get();
    line.FontSize = text.FontSize.value_or(12);
    line.CharSpacing = text.CharSpacing;
    line.WordSpacing = text.WordSpacing;
    line.Scale = text.HorizontalScaling / 100;
    line.Rise = text.Rise;
    line.TextToUser = Matrix::Multiply(state.TextMatrix(), state.Graphics().Ctm);
    return line;
}

ShownRun Place(const LineState& line, FontInfo* font, const PdfObj& shown) {
    ShownRun run;
    if (shown.Kind() == PdfKind::Str)
        run.Elements.push_back(MakeObj<PdfStr>(static_cast<const PdfStr&>(shown)));
    else if (shown.Kind() == PdfKind::Array)
        run.Elements = static_cast<const PdfArray&>(shown).Items;
    const bool twoByte = font && font->IsType0;
    const double em = line.FontSize;
    double x = 0;
    run.Maps.resize(run.Elements.size());
    for (size_t e = 0; e < run.Elements.size(); ++e) {
        const PdfObjPtr& item = run.Elements[e];
        if (auto str = As<PdfStr>(item)) {
            const Bytes bytes = str->GetBytes();
            const std::u16string text = FontDecoder::DecodeText(font, *str);
            const int32_t textBase = static_cast<int32_t>(run.Text.size());
            run.Text += text;
            run.Maps[e] = BuildCodeMap(font, bytes, text);
            auto place = [&](const CodeSpan& span, int32_t width, bool space, int32_t chars) {
                const double glyph = width >= 0 ? width / 1000.0 * em : 0.5 * em * chars;
                double advance = glyph + line.CharSpacing;
                if (space) advance += line.WordSpacing;
                advance *= line.Scale;
                run.Slots.push_back({e, span, textBase + span.TextStart, x, advance, width});
                x += advance;
            };
            if (run.Maps[e]) {
                for (const CodeSpan& span : *run.Maps[e]) {
                    const int32_t code = CodeAt(bytes, static_cast<size_t>(span.ByteStart), twoByte);
                    place(span, WidthOf(font, code), !twoByte && code == 32, 1);
                }
            } else if (!bytes.empty() || !text.empty()) {
                const int32_t width = FontDecoder::GetStringWidth(font, *str);
                const int32_t chars = twoByte ? static_cast<int32_t>(bytes.size() / 2)
                                              : static_cast<int32_t>(bytes.size());
                place({0, static_cast<int32_t>(bytes.size()), 0, static_cast<int32_t>(text.size())}, width, false,
                      chars);
            }
        } else if (auto i = As<PdfInt>(item)) {
            x -= static_cast<double>(i->Value) / 1000 * em * line.Scale;
        } else if (auto r = As<PdfReal>(item)) {
            x -= r->Value / 1000 * em * line.Scale;
        }
    }
    run.Advance = x;
    return run;
}

PdfRect SlotBox(const LineState& line, const ShownRun& run, size_t first, size_t last) {
    const double left = run.Slots[first].X;
    const double right = run.Slots[last].X + run.Slots[last].Advance;
    const double em = std::abs(line.FontSize);
    return Transform(PdfRect{left, line.Rise - 0.2 * em, right - left, 1.2 * em}, line.TextToUser);
}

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
