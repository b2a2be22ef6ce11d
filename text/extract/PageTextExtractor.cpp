#include "text/extract/PageTextExtractor.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operand's value when it is an integer or a real.
bool TryGetNumber(const PdfObjPtr& operand, double& value) {
    if (auto i = As<PdfInt>(operand)) {
        value = static_cast<double>(i->Value);
        return true;
    }
    if (auto r = As<PdfReal>(operand)) {
        value = r->Value;
        return true;
    }
    return false;
}

void AppendLineFeed(std::u16string& buffer) {
    if (!buffer.empty() && buffer.back() != u'\n') buffer.push_back(u'\n');
}

bool IsShowOperator(const std::string& op) { return op == "Tj" || op == "'" || op == "\""; }

}  // namespace

void PageTextExtractor::ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                          std::u16string& buffer) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    FontInfo* font = nullptr;
    double tmY = kNaN;
    double tdY = kNaN;
    double prevTmY = kNaN;
    double prevTdY = kNaN;

    for (const ContentOperatorPtr& op : operators) {
        const std::string& name = op->Operator;
        const auto& operands = op->Operands;
        if (name == "Tf") {
            if (operands.empty()) continue;
            if (auto fontName = As<PdfName>(operands[0])) {
                const FontInfoPtr* entry = fonts.Find(fontName->Value);
                font = entry ? entry->get() : nullptr;
            }
            continue;
        }
        if (IsShowOperator(name) || name == "TJ") {
            if (operands.empty()) continue;
            std::u16string text;
            if (name == "TJ") {
                auto array = As<PdfArray>(operands.back());
                if (!array) continue;
                text = FontDecoder::GetTjArrayText(font, *array);
            } else {
                auto str = As<PdfStr>(operands.back());
                if (!str) continue;
                text = FontDecoder::DecodeText(font, *str);
            }
            if (text.empty()) continue;
            const bool blank = Unicode::IsBlank(text);
            if (!blank && !std::isnan(prevTmY)) {
                bool lineBreak = false;
                if (!std::isnan(tmY) && std::fabs(tmY - prevTmY) > 0.01) {
                    lineBreak = true;
                } else if (!std::isnan(tdY) && !std::isnan(prevTdY) && std::fabs(tmY - prevTmY) < 0.01 &&
                           std::fabs(tdY) > 0.5 && std::fabs(prevTdY) > 0.5 && std::fabs(tdY - prevTdY) > 1) {
                    lineBreak = true;
                }
                if (lineBreak) AppendLineFeed(buffer);
            }
            buffer += text;
            if (!blank) {
                prevTmY = tmY;
                prevTdY = tdY;
            }
            continue;
        }
        if (name == "T*") {
            AppendLineFeed(buffer);
        } else if (name == "Tm") {
            if (operands.size() >= 6) TryGetNumber(operands[5], tmY);
        } else if (name == "Td" || name == "TD") {
            if (operands.size() >= 2) TryGetNumber(operands[1], tdY);
        } else if (name == "BT") {
            tdY = kNaN;
        }
    }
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
