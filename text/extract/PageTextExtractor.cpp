#include "text/extract/PageTextExtractor.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operand's value when it is an integer or a real.
bool TryGetNumber(const PdfObjPtr& operand, double& value) {
    if (!ContentState::IsNumber(operand)) return false;
    value = ContentState::ToDouble(operand);
    return true;
}

void AppendLineFeed(std::u16string& buffer) {
    if (!buffer.empty() && buffer.back() != u'\n') buffer.push_back(u'\n');
}

// Line breaks from the raw y operands of Tm and Td/TD, never from the
// matrices: see the header.
class LineBreakVisitor : public ContentVisitor {
public:
    explicit LineBreakVisitor(std::u16string& buffer) : buffer_(buffer) {}

    std::optional<double> OnShowText(const ShownText& shown) override {
        const std::u16string& text = shown.Text();
        if (text.empty()) return std::nullopt;
        const bool blank = Unicode::IsBlank(text);
        if (!blank && !std::isnan(prevTmY_)) {
            bool lineBreak = false;
            if (!std::isnan(tmY_) && std::fabs(tmY_ - prevTmY_) > 0.01) {
                lineBreak = true;
            } else if (!std::isnan(tdY_) && !std::isnan(prevTdY_) && std::fabs(tmY_ - prevTmY_) < 0.01 &&
                       std::fabs(tdY_) > 0.5 && std::fabs(prevTdY_) > 0.5 && std::fabs(tdY_ - prevTdY_) > 1) {
                lineBreak = true;
            }
            if (lineBreak) AppendLineFeed(buffer_);
        }
        buffer_ += text;
        if (!blank) {
            prevTmY_ = tmY_;
            prevTdY_ = tdY_;
        }
        return std::nullopt;
    }

    void OnOperator(const ContentOperator& op, const ContentState&, int) override {
        const std::string& name = op.Operator;
        const auto& operands = op.Operands;
        if (name == "T*") {
            AppendLineFeed(buffer_);
        } else if (name == "Tm") {
            if (operands.size() >= 6) TryGetNumber(operands[5], tmY_);
        } else if (name == "Td" || name == "TD") {
            if (operands.size() >= 2) TryGetNumber(operands[1], tdY_);
        } else if (name == "BT") {
            tdY_ = kNaN;
        }
    }

private:
    std::u16string& buffer_;
    double tmY_ = kNaN;
    double tdY_ = kNaN;
    double prevTmY_ = kNaN;
    double prevTdY_ = kNaN;
};

}  // namespace

void PageTextExtractor::ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                          std::u16string& buffer) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    LineBreakVisitor visitor(buffer);
    // One stream, no forms entered; the font is the last Tf's whatever q/Q
    // did.
    WalkOptions options;
    options.Rules.SaveTextStateWithQ = false;
    options.OperatorBudget = std::nullopt;
    ContentWalker walker(nullptr, visitor, options);
    walker.Walk(operators, nullptr, fonts);
}

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page) {
    std::u16string buffer;
    FontDecoder::FontMap pageFonts = FontDecoder::GetPageFonts(doc, page);

    Bytes content;
    try {
        content = doc.GetPageContent(page);
    } catch (const std::exception&) {
        content.clear();
    }
    if (!content.empty()) ExtractStreamText(content, pageFonts, buffer);

    // The page's resources, inherited like its fonts.
    std::shared_ptr<PdfDict> resources =
        page.Dict ? As<PdfDict>(doc.GetInheritedAttribute(page.Dict, "Resources")) : nullptr;
    auto xobjects = resources ? As<PdfDict>(doc.Resolve(resources->Get("XObject"))) : nullptr;
    if (!xobjects) return std::u16string(Unicode::Trim(buffer));

    // A stream's text depends on nothing but the stream, so a form named
    // under several keys is read once and its text repeated.
    // A form whose data cannot be decoded, or is empty, is skipped (none).
    std::unordered_map<const PdfStream*, std::optional<std::u16string>> done;
    for (const auto& [key, value] : xobjects->Entries) {
        auto form = As<PdfStream>(doc.Resolve(value));
        if (!form || form->Dict->GetName("Subtype") != std::optional<std::string>("Form")) continue;

        auto it = done.find(form.get());
        if (it == done.end()) {
            std::optional<std::u16string> text;
            Bytes data;
            try {
                data = form->GetDecodedData();
            } catch (const std::exception&) {
                data.clear();
            }
            if (!data.empty()) {
                text.emplace();
                auto formResources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
                if (formResources) {
                    ExtractStreamText(data, FontDecoder::GetFonts(&doc, formResources), *text);
                } else {
                    ExtractStreamText(data, pageFonts, *text);
                }
            }
            it = done.emplace(form.get(), std::move(text)).first;
        }
        if (!it->second) continue;
        // A decoded, non-empty form always gets its separator, even when it
        // shows nothing.
        AppendLineFeed(buffer);
        buffer += *it->second;
    }
    return std::u16string(Unicode::Trim(buffer));
}

}  // namespace Vorn::Pagewright::Engine
