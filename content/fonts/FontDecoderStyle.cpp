// The style a font shows (serif, sans serif or monospaced; bold; italic),
// each from the most trusted source that says it: the font's name (TeX's,
// URW's and the common style words), then its font descriptor (/FontWeight,
// /ItalicAngle, /Flags), then the names and style its embedded Type1 or CFF
// program gives itself. Fallback runs take their face from it.

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "content/fonts/CffFontProgram.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontStyleNames.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr int64_t kFixedPitchFlag = 1;
constexpr int64_t kSerifFlag = 2;
constexpr int64_t kItalicFlag = 64;
constexpr int64_t kForceBoldFlag = 262144;
// An /ItalicAngle this far from upright (degrees) slants the face.
constexpr double kSlantedAngle = 1.0;

using Kind = NameStyle::Family;

// What one source says; unsaid members stay open for the next.
struct StyleSaid {
    Kind kind = Kind::Unknown;
    std::optional<bool> bold, italic;
    // Descriptor flags, which say the family of a font whose name does not.
    bool serifFlag = false, fixedFlag = false;

    bool FamilyUnsaid() const { return kind == Kind::Unknown && !serifFlag && !fixedFlag; }
    void Take(const NameStyle& s) {
        if (FamilyUnsaid()) kind = s.Kind;
        if (!bold) bold = s.Bold;
        if (!italic) italic = s.Italic;
    }
};

PdfObjPtr ResolveStyleObj(PdfDocument* doc, const PdfObjPtr& obj) {
    if (auto ref = As<PdfRef>(obj)) return doc ? doc->ResolveObject(*ref) : nullptr;
    return obj;
}

std::optional<double> NumberOf(const PdfObjPtr& obj) {
    if (auto i = As<PdfInt>(obj)) return static_cast<double>(i->Value);
    if (auto r = As<PdfReal>(obj)) return r->Value;
    return std::nullopt;
}

bool HasWord(std::string_view s, std::string_view word) {
    for (size_t at = 0; at + word.size() <= s.size(); ++at) {
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) {
            char c = s[at + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = c == word[k];
        }
        if (same) return true;
    }
    return false;
}

// A program's /Weight or Weight string: bold for the heavy weights, not
// for the book ones, unsaid otherwise.
std::optional<bool> WeightIsBold(std::string_view weight) {
    if (weight.empty()) return std::nullopt;
    for (const char* heavy : {"BOLD", "BLACK", "HEAVY", "EXTRABOLD", "ULTRA"})
        if (HasWord(weight, heavy) && !HasWord(weight, "SEMI") && !HasWord(weight, "DEMI")) return true;
    return false;
}

// The value of a "/Key (text)" or "/Key value" entry of a Type1 program's
// cleartext part.
std::string_view CleartextEntry(std::string_view text, std::string_view key) {
    size_t at = text.find(key);
    while (at != std::string_view::npos) {
        const size_t end = at + key.size();
        if (end < text.size() && (text[end] == ' ' || text[end] == '(' || text[end] == '\t')) {
            size_t i = end;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i < text.size() && text[i] == '(') {
                const size_t close = text.find(')', i + 1);
                return close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
            }
            size_t stop = i;
            while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n' && text[stop] != '\r' &&
                   text[stop] != '/')
                ++stop;
            return text.substr(i, stop - i);
        }
        at = text.find(key, end);
    }
    return {};
}

void TakeProgramNames(std::string_view fullName, std::string_view familyName, std::string_view fontName,
                      std::string_view weight, bool fixed, bool slanted, StyleSaid& said) {
    for (std::string_view name : {fullName, fontName, familyName})
        if (!name.empty()) said.Take(FontStyleNames::Read(name));
    if (!said.bold) said.bold = WeightIsBold(weight);
    if (!said.italic && slanted) said.italic = true;
    if (said.FamilyUnsaid() && fixed) said.kind = Kind::Mono;
}

// The names and style an embedded Type1 (/FontFile) or CFF (/FontFile3)
// program gives itself.
void ReadProgramStyle(PdfDocument* doc, const PdfDict& descriptor, StyleSaid& said) {
    if (auto type1 = As<PdfStream>(ResolveStyleObj(doc, descriptor.Get("FontFile")))) {
        const Bytes data = type1->GetDecodedData();
        int64_t length1 = 0;
        if (auto l1 = As<PdfInt>(ResolveStyleObj(doc, type1->Dict->Get("Length1")))) length1 = l1->Value;
        std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (length1 > 0 && static_cast<uint64_t>(length1) < text.size()) text = text.substr(0, static_cast<size_t>(length1));
        if (size_t eexec = text.find("eexec"); eexec != std::string_view::npos) text = text.substr(0, eexec);
        double angle = 0;
        const bool slanted = Numbers::TryParseDouble(CleartextEntry(text, "/ItalicAngle"), angle) &&
                             std::isfinite(angle) && std::fabs(angle) >= kSlantedAngle;
        TakeProgramNames(CleartextEntry(text, "/FullName"), CleartextEntry(text, "/FamilyName"),
                         CleartextEntry(text, "/FontName"), CleartextEntry(text, "/Weight"),
                         CleartextEntry(text, "/isFixedPitch") == "true", slanted, said);
        return;
    }
    if (auto cff = As<PdfStream>(ResolveStyleObj(doc, descriptor.Get("FontFile3")))) {
        const Bytes data = cff->GetDecodedData();
        if (auto names = CffFontProgram::ReadNames(std::span<const uint8_t>(data.data(), data.size())))
            TakeProgramNames(names->FullName, names->FamilyName, names->FontName, names->Weight, names->FixedPitch,
                             names->Slanted, said);
    }
}

}  // namespace

void FontDecoder::ReadStyle(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    StyleSaid said;
    said.Take(FontStyleNames::Read(fontDict.GetName("BaseFont").value_or("")));
    try {
        std::shared_ptr<PdfDict> descriptor;
        if (font.Subtype == "Type0" && font.DescendantFontRef) {
            if (auto descendant = As<PdfDict>(doc ? doc->ResolveObject(*font.DescendantFontRef) : nullptr))
                descriptor = As<PdfDict>(ResolveStyleObj(doc, descendant->Get("FontDescriptor")));
        } else {
            descriptor = As<PdfDict>(ResolveStyleObj(doc, fontDict.Get("FontDescriptor")));
        }
        if (descriptor) {
            int64_t flags = 0;
            const bool hasFlags = descriptor->TryGetInt("Flags", flags);
            if (hasFlags) font.DescriptorFlags = flags;
            int64_t weight = 0;
            if (!said.bold && descriptor->TryGetInt("FontWeight", weight)) said.bold = weight >= 700;
            if (!said.bold && (flags & kForceBoldFlag)) said.bold = true;
            if (!said.italic) {
                // An /ItalicAngle says upright or slanted; the italic flag
                // only ever says italic.
                const std::optional<double> angle = NumberOf(descriptor->Get("ItalicAngle"));
                const bool slanted = angle && std::isfinite(*angle) && std::fabs(*angle) >= kSlantedAngle;
                if (slanted || (flags & kItalicFlag)) said.italic = true;
                else if (angle) said.italic = false;
            }
            if (said.kind == Kind::Unknown) {
                said.serifFlag = (flags & kSerifFlag) != 0;
                said.fixedFlag = (flags & kFixedPitchFlag) != 0;
            }
            // The program is asked only what the name and the descriptor
            // leave unsaid, and only of simple fonts (a composite font's
            // program may be large, and its name says its style).
            if (font.Subtype != "Type0" && (said.FamilyUnsaid() || !said.bold || !said.italic))
                ReadProgramStyle(doc, *descriptor, said);
        }
    } catch (const std::exception&) {
        // An unreadable descriptor or program: what was said so far stays.
    }
    font.IsBold = said.bold.value_or(false);
    font.IsItalic = said.italic.value_or(false);
    if (said.kind != Kind::Unknown) {
        font.IsSerif = said.kind == Kind::Serif;
        font.IsMonospace = said.kind == Kind::Mono;
    } else {
        font.IsSerif = said.serifFlag;
        font.IsMonospace = said.fixedFlag;
    }
}

}  // namespace Vorn::Pagewright::Engine
