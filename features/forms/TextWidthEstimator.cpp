/*
 * Estimates how wide a text runs in the font that a default appearance string names, and holds the
 * parsers this string needs. Font name and size come from the string, and the name is looked up in
 * the given font resources. A font of a standard family is measured with a shared width table
 * built on first use; another font is decoded and measured with the document's own widths. An
 * unknown width comes back as -1, which callers must keep apart from the 0 of an empty text.
 */
#include "features/forms/TextWidthEstimator.h"

#include <cmath>
#include <exception>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::TextWidthEstimator {

namespace {

// The widths of a standard font's WinAnsi codes 32..126 as the font layer
// reads them for a non-embedded font.
WidthTable StandardTable(const char* baseFont) {
    // The dictionary has neither /Widths nor a font file, so the numbers can only come from the
    // font layer itself. "F" is a throwaway name, used again for the lookup below.
    auto font = MakeObj<PdfDict>();
    font->Set("Type", MakeObj<PdfName>("Font"));
    font->Set("Subtype", MakeObj<PdfName>("Type1"));
    font->Set("BaseFont", MakeObj<PdfName>(baseFont));
    font->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
    auto fonts = MakeObj<PdfDict>();
    fonts->Set("F", font);
    auto resources = MakeObj<PdfDict>();
    resources->Set("Font", fonts);
    WidthTable table{};
    FontDecoder::FontMap map = FontDecoder::GetFonts(nullptr, resources);
    const FontInfoPtr* info = map.Find("F");
    for (int32_t code = 32; code <= 126; ++code) {
        // A font or code that is not found leaves a width of 0, which narrows later estimates
        // instead of raising.
        const int32_t* width = info && *info ? (*info)->Widths.Find(code) : nullptr;
        table[static_cast<size_t>(code - 32)] = width ? *width : 0;
    }
    return table;
}

bool IsNumberWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

}  // namespace

const WidthTable& HelveticaWidths() {
    // The language runs this initialiser once, even when first calls overlap; if it throws, the
    // next call tries again.
    static const WidthTable table = StandardTable("Helvetica");
    return table;
}

const WidthTable& TimesWidths() {
    static const WidthTable table = StandardTable("Times-Roman");
    return table;
}

const WidthTable& CourierWidths() {
    static const WidthTable table = [] {
        WidthTable t{};
        // Courier is monospaced at 600 thousandths, so no font has to be decoded.
        t.fill(600);
        return t;
    }();
    return table;
}

// The views point into the caller's string, which must outlive them. TextAppearance.cpp relies on
// this to find a token's offset in the string. An empty string gives one empty token.
std::vector<std::string_view> SplitTokens(std::string_view da) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (true) {
        const size_t space = da.find(' ', start);
        if (space == std::string_view::npos) {
            tokens.push_back(da.substr(start));
            return tokens;
        }
        tokens.push_back(da.substr(start, space - start));
        start = space + 1;
    }
}

// Peels signs, parentheses and currency signs off both ends, then copies the rest into a plain
// form for ParseDouble. With anyStyle, "(1,234.5)" becomes "-1234.5". The output is written only
// on success, so a default set by the caller survives a failed read.
bool TryReadNumber(std::string_view token, bool anyStyle, double& value) {
    size_t b = 0, e = token.size();
    while (b < e && IsNumberWhite(token[b])) ++b;
    while (e > b && IsNumberWhite(token[e - 1])) --e;
    std::string_view t = token.substr(b, e - b);
    bool negative = false;
    bool signed_ = false;
    // Takes at most one currency sign per call. It is called before and after the sign is read, so
    // the currency sign may stand on either side of it.
    const auto takeCurrency = [&](bool front) {
        if (!anyStyle || t.empty()) return;
        const char c = front ? t.front() : t.back();
        if (c != '\xA4') return;
        t = front ? t.substr(1) : t.substr(0, t.size() - 1);
    };
    if (anyStyle && t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        t = t.substr(1, t.size() - 2);
        negative = signed_ = true;
    }
    takeCurrency(true);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        // Parentheses already count as the sign, so "(-5)" does not read.
        if (signed_) return false;
        negative = t.front() == '-';
        signed_ = true;
        t = t.substr(1);
    }
    takeCurrency(true);
    takeCurrency(false);
    // Only a number without a sign so far may take a trailing one: "5-" reads as -5, while "-5-"
    // keeps its last character and fails the check for leftovers.
    if (anyStyle && !signed_ && !t.empty() && (t.back() == '+' || t.back() == '-')) {
        negative = t.back() == '-';
        t = t.substr(0, t.size() - 1);
    }
    takeCurrency(false);
    // Integer digits (group commas after the first digit), fraction, exponent.
    std::string clean = negative ? "-" : "";
    size_t i = 0;
    bool digits = false;
    for (; i < t.size(); ++i) {
        if (IsDigit(t[i])) {
            clean.push_back(t[i]);
            digits = true;
        } else if (t[i] == ',' && digits) {
            // The spacing of group commas is not checked: "1,2,3" reads as 123.
            continue;
        } else {
            break;
        }
    }
    if (i < t.size() && t[i] == '.') {
        clean.push_back('.');
        for (++i; i < t.size() && IsDigit(t[i]); ++i) {
            clean.push_back(t[i]);
            digits = true;
        }
    }
    // "5." and ".5" pass here, a lone "." does not.
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        clean.push_back('E');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) clean.push_back(t[i++]);
        bool expDigits = false;
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            clean.push_back(t[i]);
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    // Leftover characters refuse the whole token, so "12pt" is not taken for 12.
    if (i != t.size()) return false;
    if (clean.back() == '.') clean.pop_back();
    try {
        const double v = Numbers::ParseDouble(clean);
        if (!std::isfinite(v)) return false;
        value = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

DefaultAppearance ParseDefaultAppearance(const std::optional<std::string>& da) {
    DefaultAppearance result;
    if (!da || da->empty()) return result;
    const std::vector<std::string_view> tokens = SplitTokens(*da);
    // Starts at 2 because name and size stand before the operator: in "/Helv 10 Tf 0 g" they are
    // tokens 0 and 1. The first "Tf" reached ends the search, even when no name stands before it
    // and Found stays false.
    for (size_t i = 2; i < tokens.size(); ++i) {
        if (tokens[i] != "Tf") continue;
        const std::string_view name = tokens[i - 2];
        if (!name.empty() && name.front() == '/') {
            result.Found = true;
            result.FontName = std::string(name.substr(1));
        }
        double size = 0;
        result.FontSize = TryReadNumber(tokens[i - 1], false, size) ? size : 0;
        return result;
    }
    return result;
}

StandardWidths SelectStandardWidths(std::string_view baseFont, std::string_view resourceName) {
    std::string base = AsciiUpper(baseFont);
    // "ABCDEF+Arial-BoldMT" is cut to "ARIAL-BOLDMT", which selects the Helvetica table with Bold
    // set.
    if (const size_t plus = base.find('+'); plus != std::string::npos) base = base.substr(plus + 1);
    const std::string res = AsciiUpper(resourceName);
    const auto has = [&](const char* part) { return base.find(part) != std::string::npos; };
    StandardWidths result;
    result.Bold = has("BOLD") || OneOf(res, {"HEBO", "HEBI", "TIBO", "TIBI", "COBO", "COBI"});
    if (has("HELVETICA") || has("ARIAL") || OneOf(res, {"HELV", "HEBO", "HEIT", "HEBI"})) {
        result.Table = &HelveticaWidths();
    } else if (has("TIMES") || has("ROMAN") || OneOf(res, {"TIRO", "TIBO", "TIIT", "TIBI"})) {
        result.Table = &TimesWidths();
    } else if (has("COURIER") || OneOf(res, {"COUR", "COBO", "COIT", "COBI"})) {
        result.Table = &CourierWidths();
    }
    // Table stays null for an unrecognised family, which tells the caller to measure with the
    // document's font.
    return result;
}

// Two Courier characters at size 10 give 1200 * 10 / 1000 = 12 points, or 12.6 in bold. The count
// is per UTF-16 unit, so a surrogate pair adds two spaces.
double SumStandardWidths(std::u16string_view text, const WidthTable& table, bool bold, double fontSize) {
    double total = 0;
    for (char16_t c : text) total += (c >= 32 && c <= 126) ? table[c - 32] : table[0];
    if (bold) total *= kBoldFactor;
    return total * fontSize / 1000;
}

double EstimateTextWidth(std::u16string_view text, const std::optional<std::string>& da,
                         const std::shared_ptr<PdfDict>& fontResources, PdfDocument* document, double fontSize) {
    if (text.empty()) return 0;
    const DefaultAppearance parsed = ParseDefaultAppearance(da);
    if (!parsed.Found) return -1;
    const double size = fontSize > 0 ? fontSize : parsed.FontSize;
    // Written as a negation so that a NaN size is refused too.
    if (!(size > 0)) return -1;
    if (!fontResources) return -1;
    PdfObjPtr entry = fontResources->Get(parsed.FontName);
    if (document) {
        entry = document->Resolve(entry);
    } else if (Is<PdfRef>(entry)) {
        // Without a document a reference cannot be followed, so the font counts as missing.
        entry = nullptr;
    }
    auto font = As<PdfDict>(entry);
    if (!font) return -1;
    const std::string baseFont = font->GetName("BaseFont").value_or("");
    const StandardWidths standard = SelectStandardWidths(baseFont, parsed.FontName);
    if (standard.Table) return SumStandardWidths(text, *standard.Table, standard.Bold, size);
    try {
        auto resources = MakeObj<PdfDict>();
        resources->Set("Font", fontResources);
        FontDecoder::FontMap fonts = FontDecoder::GetFonts(document, resources);
        const FontInfoPtr* info = fonts.Find(parsed.FontName);
        if (!info || !*info || !(*info)->HasWidths) return -1;
        // Widths are stored by character code, so the text is first put into codes: through the
        // font's ToUnicode data when it has any, else as WinAnsi.
        const std::shared_ptr<PdfStr> encoded = (*info)->HasToUnicode
                                                    ? FontDecoder::EncodeWithCodeMap(**info, text, true)
                                                    : WinAnsiCodec::ToPdfStr(text, true);
        const int32_t width = FontDecoder::GetStringWidth(info->get(), *encoded);
        // A width of 1500 at size 12 gives 18 points; a negative one falls through to -1.
        if (width >= 0) return width * size / 1000;
    } catch (const std::exception&) {
        // A font that cannot be decoded or measured: unknown width.
    }
    return -1;
}

}  // namespace Vorn::Pagewright::Engine::TextWidthEstimator
