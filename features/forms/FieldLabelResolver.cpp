#include "features/forms/FieldLabelResolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <span>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfStream.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "features/forms/FormObjects.h"

namespace Vorn::Pagewright::Engine::FieldLabelResolver {

namespace {

// Positions follow only Tf, Tm, Td/TD and BT, in the stream's own space;
// shown text does not move them. The walker enters no forms here: every
// form of the resources is read on its own in form space.
class LabelBlockVisitor : public ContentVisitor {
public:
    LabelBlockVisitor(const FontDecoder::FontMap& fonts, std::vector<TextBlockInfo>& out)
        : fonts_(fonts), out_(out) {}

    std::optional<double> OnShowText(const ShownText& shown) override {
        const auto& operands = shown.Operator.Operands;
        if (operands.empty()) return std::nullopt;
        std::u16string text;
        if (shown.Operator.Operator == "TJ") {
            auto array = As<PdfArray>(operands.back());
            if (!array) return std::nullopt;
            text = FontDecoder::GetTjArrayText(font_, *array);
        } else {
            auto str = As<PdfStr>(operands.back());
            if (!str) return std::nullopt;
            text = FontDecoder::DecodeText(font_, *str);
        }
        if (text.empty()) return std::nullopt;
        double size = std::fabs(d_) * size_;
        if (size < 0.1) size = size_;
        out_.push_back(TextBlockInfo{std::move(text), x_, y_, size});
        return std::nullopt;
    }

    bool OnForm(const FormDraw&) override { return false; }

    void OnOperator(const ContentOperator& op, const ContentState&, int) override {
        const auto& o = op.Operands;
        if (op.Operator == "Tf") {
            if (o.empty()) return;
            if (auto name = As<PdfName>(o[0])) {
                const FontInfoPtr* font = fonts_.Find(name->Value);
                font_ = font ? font->get() : nullptr;
            }
            if (o.size() >= 2 && (Is<PdfInt>(o[1]) || Is<PdfReal>(o[1]))) size_ = FormObjects::GetNumber(o[1]);
        } else if (op.Operator == "Tm") {
            if (o.size() < 6) return;
            a_ = FormObjects::GetNumber(o[0]);
            d_ = FormObjects::GetNumber(o[3]);
            x_ = FormObjects::GetNumber(o[4]);
            y_ = FormObjects::GetNumber(o[5]);
        } else if (op.Operator == "Td" || op.Operator == "TD") {
            if (o.size() < 2) return;
            x_ += FormObjects::GetNumber(o[0]) * a_;
            y_ += FormObjects::GetNumber(o[1]) * d_;
        } else if (op.Operator == "BT") {
            x_ = 0;
            y_ = 0;
            a_ = 1;
            d_ = 1;
        }
    }

private:
    const FontDecoder::FontMap& fonts_;
    std::vector<TextBlockInfo>& out_;
    FontInfo* font_ = nullptr;
    double size_ = 12;
    double x_ = 0;
    double y_ = 0;
    double a_ = 1;
    double d_ = 1;
};

bool HasLetterOrDigit(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return Unicode::IsLetterOrDigit(c); });
}

constexpr std::array<std::u16string_view, 15> kNoiseWords{
    u"form", u"line", u"page", u"date", u"year", u"note", u"type", u"print",
    u"sign", u"here", u"none", u"other", u"total", u"from", u"this"};
constexpr std::array<std::u16string_view, 15> kNoisePrefixes{
    u"cat no", u"rev ", u"nov ", u"jan ", u"feb ", u"mar ", u"apr ", u"may ",
    u"jun ", u"jul ", u"aug ", u"sep ", u"oct ", u"dec ", u"supersedes"};

}  // namespace

void ExtractTextBlocks(const Bytes& content, const FontDecoder::FontMap& fonts, std::vector<TextBlockInfo>& out) {
    ContentOperatorList operators = ContentStreamParser::Parse(std::span<const uint8_t>(content.data(), content.size()));
    LabelBlockVisitor visitor(fonts, out);
    WalkOptions options;
    options.OperatorBudget = std::nullopt;  // no forms are entered: bounded by the stream
    ContentWalker walker(nullptr, visitor, options);
    walker.Walk(operators, nullptr, fonts);
}

std::vector<TextBlockInfo> GetPageTextBlocks(PdfDocument& doc, const PdfPage& page) {
    std::vector<TextBlockInfo> blocks;
    Bytes content;
    try {
        content = doc.GetPageContent(page);
    } catch (const std::exception&) {
        return blocks;  // unreadable content gives no blocks
    }
    if (content.empty()) return blocks;
    const FontDecoder::FontMap pageFonts = FontDecoder::GetPageFonts(doc, page);
    ExtractTextBlocks(content, pageFonts, blocks);

    // A page without /Resources of its own uses its ancestors'.
    auto resources = doc.PageResources(page);
    if (!resources) return blocks;
    auto xobjects = As<PdfDict>(doc.Resolve(resources->Get("XObject")));
    if (!xobjects) return blocks;
    for (const auto& [name, entry] : xobjects->Entries) {
        auto form = As<PdfStream>(doc.Resolve(entry));
        if (!form) continue;
        auto subtype = As<PdfName>(form->Dict->Get("Subtype"));
        if (!subtype || subtype->Value != "Form") continue;
        Bytes data;
        try {
            data = form->GetDecodedData();
        } catch (const std::exception&) {
            continue;  // an undecodable form is skipped
        }
        if (data.empty()) continue;
        if (auto own = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")))) {
            ExtractTextBlocks(data, FontDecoder::GetFonts(&doc, own), blocks);
        } else {
            ExtractTextBlocks(data, pageFonts, blocks);
        }
    }
    return blocks;
}

std::vector<TextBlockInfo> MergeSamePositionRuns(const std::vector<TextBlockInfo>& blocks) {
    if (blocks.size() <= 1) return blocks;
    std::vector<TextBlockInfo> result;
    size_t i = 0;
    while (i < blocks.size()) {
        const TextBlockInfo& first = blocks[i];
        if (Unicode::Trim(first.Text).size() <= 3) {
            result.push_back(first);
            ++i;
            continue;
        }
        std::u16string text = first.Text;
        size_t j = i + 1;
        while (j < blocks.size()) {
            const TextBlockInfo& next = blocks[j];
            if (std::fabs(next.X - first.X) < 1 && std::fabs(next.Y - first.Y) < 0.5 &&
                text.size() + next.Text.size() <= 80) {
                text += next.Text;
                ++j;
            } else {
                break;
            }
        }
        if (j - i >= 2) {
            result.push_back(TextBlockInfo{std::move(text), first.X, first.Y, first.FontSize});
        } else {
            result.push_back(first);
        }
        i = j;
    }
    return result;
}

std::vector<TextBlockInfo> AddLineMergedBlocks(const std::vector<TextBlockInfo>& blocks) {
    if (blocks.size() <= 1) return blocks;
    std::vector<TextBlockInfo> result = blocks;
    std::vector<TextBlockInfo> sorted = blocks;
    std::sort(sorted.begin(), sorted.end(), [](const TextBlockInfo& a, const TextBlockInfo& b) {
        if (a.Y != b.Y) return a.Y > b.Y;
        return a.X < b.X;
    });
    size_t start = 0;
    while (start < sorted.size()) {
        size_t end = start + 1;
        while (end < sorted.size() && std::fabs(sorted[end].Y - sorted[start].Y) < 1.5) ++end;
        if (end - start >= 2) {
            const double s = sorted[start].FontSize;
            double segX = sorted[start].X;
            double segY = sorted[start].Y;
            double previousEnd = sorted[start].X;
            std::u16string segment;
            std::u16string previousKept;
            bool gap = false;
            for (size_t k = start; k < end; ++k) {
                const TextBlockInfo& b = sorted[k];
                const std::u16string_view t = Unicode::Trim(b.Text);
                if (t.empty()) {
                    gap = true;
                    continue;
                }
                if (!HasLetterOrDigit(t)) continue;
                const double distance = b.X - previousEnd;
                if (distance > 15 * s && !segment.empty()) {
                    result.push_back(TextBlockInfo{segment, segX, segY, s});
                    segment.clear();
                    segX = b.X;
                    segY = b.Y;
                }
                if (!segment.empty() && segment.back() != u' ') {
                    const bool letterSpaced = t.size() == 1 && previousKept.size() == 1 && !gap && distance < s;
                    if (!letterSpaced) segment += u' ';
                }
                segment += t;
                previousEnd = b.X + static_cast<double>(t.size()) * s * 0.45;
                previousKept = std::u16string(t);
                gap = false;
                if (segment.size() > 120) break;
            }
            if (!segment.empty()) result.push_back(TextBlockInfo{segment, segX, segY, s});
        }
        start = end;
    }
    return result;
}

std::optional<std::pair<std::u16string, double>> FindBestLabel(const std::vector<TextBlockInfo>& blocks,
                                                               double L, double B, double R, double T) {
    const double W = R - L;
    const double H = T - B;
    const double c = (B + T) / 2;
    double best = std::numeric_limits<double>::max();
    std::optional<std::u16string> bestText;
    for (const TextBlockInfo& block : blocks) {
        std::u16string t = NormalizeLabel(block.Text);
        const double n = static_cast<double>(t.size());
        if (t.size() < 4 || t.size() > 120 || IsNoiseText(t) || IsDigitsOnly(t)) continue;
        const double X = block.X;
        const double Y = block.Y;
        const double S = block.FontSize;
        double P = 0;
        if (n > 40) P += 0.3 * (n - 40);
        if (n > 60) P += 0.5 * (n - 60);
        const double E = X + n * S * 0.5;
        const double dy = std::fabs(Y - c);
        const bool level = dy < 1.5 * H + 10;
        const double h = X > R ? X - R : (E < L ? L - E : 0);
        auto offer = [&](double score) {
            if (score < best) {
                best = score;
                bestText = t;
            }
        };
        if (X >= R - 2 && level && X - R < 40) {
            offer(std::max(X - R, 0.0) + 0.5 * dy + (W > 30 ? 0.01 * W + 2 : 0) + P);
        }
        if (E <= L + 5 && X < L && level) {
            offer(std::max(L - E, 0.0) + 0.5 * dy + P);
        }
        if (Y > T - 5 && Y < T + 3 * H + 30 && h < 0.5 * W + 20) {
            offer(std::max(Y - T, 0.0) + 0.5 * h + 0.02 * std::fabs(X - L) + 3 + P);
        }
        if (H < 20 && Y >= B - 3 && Y <= T + 3 && X < L - 10) {
            const double v = Y > T ? Y - T : (Y < B ? B - Y : 0);
            offer(std::sqrt(std::max(L - E, 0.0)) + 3 * v + 5 + (n < 15 ? 0.5 * (15 - n) : 0) + P);
        }
        if (Y > B - 2 * H - 20 && Y < B + 5 && h < 0.3 * W + 10) {
            offer(std::max(B - Y, 0.0) + 0.5 * h + 0.02 * std::max(X - L, 0.0) + 15 + (n < 10 ? 8 : 0) + P);
        }
    }
    if (!bestText) return std::nullopt;
    return std::make_pair(std::move(*bestText), best);
}

void AssignUniqueLabels(const std::vector<TextBlockInfo>& blocks, const std::vector<LabelTarget>& targets) {
    struct Scored {
        FormFieldInfo* Field;
        double Score;
    };
    InsertionOrderedMap<std::u16string, std::vector<Scored>> groups;
    for (const LabelTarget& target : targets) {
        auto best = FindBestLabel(blocks, target.MinX, target.MinY, target.MaxX, target.MaxY);
        if (!best) continue;
        if (auto* group = groups.Find(best->first)) {
            group->push_back(Scored{target.Field, best->second});
        } else {
            groups.Set(best->first, std::vector<Scored>{Scored{target.Field, best->second}});
        }
    }
    for (auto& [label, group] : groups) {
        if (group.size() == 1) {
            group[0].Field->DisplayName = label;
            continue;
        }
        std::stable_sort(group.begin(), group.end(),
                         [](const Scored& a, const Scored& b) { return a.Score < b.Score; });
        for (size_t k = 0; k < group.size(); ++k) {
            group[k].Field->DisplayName = k == 0 ? label : label + u" " + Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(k + 1)));
        }
    }
}

void ResolveLabels(PdfDocument& doc, std::vector<FormFieldInfo>& fields) {
    if (fields.empty()) return;
    InsertionOrderedMap<int32_t, FormFieldInfo*> byNumber;
    for (FormFieldInfo& field : fields) {
        const int32_t number = field.Reference.ObjectNumber;
        if (number > 0 && !byNumber.Contains(number)) byNumber.Set(number, &field);
    }
    for (const PdfPage& page : doc.Pages) {
        auto annots = As<PdfArray>(doc.Resolve(page.Dict->Get("Annots")));
        if (!annots || annots->Items.empty()) continue;
        std::vector<LabelTarget> targets;
        for (const auto& item : annots->Items) {
            auto ref = As<PdfRef>(item);
            if (!ref) continue;
            FormFieldInfo* const* field = byNumber.Find(ref->ObjectNumber);
            if (!field) continue;
            auto annot = As<PdfDict>(doc.ResolveObject(*ref));
            if (!annot) continue;
            auto rect = As<PdfArray>(doc.Resolve(annot->Get("Rect")));
            if (!rect || rect->Count() < 4) continue;
            const double x1 = FormObjects::GetNumber(rect->Items[0]);
            const double y1 = FormObjects::GetNumber(rect->Items[1]);
            const double x2 = FormObjects::GetNumber(rect->Items[2]);
            const double y2 = FormObjects::GetNumber(rect->Items[3]);
            targets.push_back(LabelTarget{*field, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                          std::max(y1, y2)});
        }
        if (targets.empty()) continue;
        std::vector<TextBlockInfo> blocks = GetPageTextBlocks(doc, page);
        if (blocks.empty()) continue;
        AssignUniqueLabels(AddLineMergedBlocks(MergeSamePositionRuns(blocks)), targets);
    }
}

std::u16string NormalizeLabel(std::u16string_view text) {
    std::u16string kept;
    for (char16_t c : text) {
        if (c == u'\t') {
            kept += u' ';
        } else if (c == u' ' || Unicode::IsLetter(c) || Unicode::IsDecimalDigit(c)) {
            kept += c;
        }
    }
    std::u16string trimmed(Unicode::Trim(kept));
    std::u16string result;
    for (char16_t c : trimmed) {
        if (c == u' ' && !result.empty() && result.back() == u' ') continue;
        result += c;
    }
    return result;
}

bool IsNoiseText(std::u16string_view normalized) {
    const std::u16string lower = Unicode::ToLowerInvariant(normalized);
    const std::u16string_view l(lower);
    for (auto word : kNoiseWords) {
        if (l == word) return true;
    }
    for (auto prefix : kNoisePrefixes) {
        if (l.starts_with(prefix)) return true;
    }
    return l.find(u"keep for your records") != std::u16string_view::npos;
}

bool IsDigitsOnly(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return c == u' ' || (c >= u'0' && c <= u'9') || (c > 255 && Unicode::IsDecimalDigit(c));
    });
}

}  // namespace Vorn::Pagewright::Engine::FieldLabelResolver
