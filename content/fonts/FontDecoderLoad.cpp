// Font dictionaries of a resources dictionary read into FontInfo records:
// encoding and /Differences, ToUnicode, widths, style flags and the embedded
// TrueType program of composite fonts.

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/cjk/CidToUnicode.h"
#include "content/cjk/PredefinedCMap.h"
#include "content/fonts/CodeSpace.h"
#include "content/fonts/CffFontProgram.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphNames.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Numbers.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

PdfObjPtr Resolve(PdfDocument* doc, const PdfObjPtr& obj) {
    if (auto ref = As<PdfRef>(obj)) return doc ? doc->ResolveObject(*ref) : nullptr;
    return obj;
}

std::shared_ptr<PdfDict> ResolveDict(PdfDocument* doc, const PdfObjPtr& obj) {
    return As<PdfDict>(Resolve(doc, obj));
}

// A width item: an integer (low 32 bits), a real truncated toward zero, or 0.
int32_t WidthValue(const PdfObjPtr& obj) {
    if (auto i = As<PdfInt>(obj)) return Wrap::Low32(i->Value);
    if (auto r = As<PdfReal>(obj)) return Numbers::SaturateToInt32(std::trunc(r->Value));
    return 0;
}

void ReadSimpleWidths(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    auto widths = As<PdfArray>(Resolve(doc, fontDict.Get("Widths")));
    if (!widths || widths->Items.empty()) return;
    int64_t first = 0;
    if (!fontDict.TryGetInt("FirstChar", first)) first = 0;
    std::shared_ptr<std::array<double, 256>> exact;
    for (size_t i = 0; i < widths->Items.size(); ++i) {
        const int32_t code = Wrap::Low32(Wrap::Add64(first, static_cast<int64_t>(i)));
        font.Widths.Set(code, WidthValue(widths->Items[i]));
        auto real = As<PdfReal>(widths->Items[i]);
        if (code < 0 || code > 255 || !real || !std::isfinite(real->Value)) continue;
        if (!exact && real->Value != std::trunc(real->Value)) exact = std::make_shared<std::array<double, 256>>();
        if (exact) (*exact)[static_cast<size_t>(code)] = real->Value;
    }
    if (exact) {
        // Codes before the first fraction, and integers after it.
        for (size_t i = 0; i < widths->Items.size(); ++i) {
            const int64_t code = Wrap::Add64(first, static_cast<int64_t>(i));
            if (code < 0 || code > 255 || Is<PdfReal>(widths->Items[i])) continue;
            (*exact)[static_cast<size_t>(code)] = WidthValue(widths->Items[i]);
        }
        font.ExactWidths = std::move(exact);
    }
    font.HasWidths = true;
    // A code the array leaves out is as wide as the descriptor's
    // /MissingWidth (0 without one).
    if (auto descriptor = ResolveDict(doc, fontDict.Get("FontDescriptor"))) {
        const PdfObjPtr missing = Resolve(doc, descriptor->Get("MissingWidth"));
        if (Is<PdfInt>(missing) || Is<PdfReal>(missing)) font.DefaultWidth = WidthValue(missing);
    }
}

// A CIDFont /W array: c [w1 w2 ...] and c_first c_last w entries, stopping
// quietly at the first element that does not fit. Ranges are clipped and the
// entries bounded (hostile arrays).
void ReadWArray(const PdfArray& w, FontInfo& font) {
    const auto& items = w.Items;
    int64_t stored = 0;
    size_t j = 0;
    std::shared_ptr<std::unordered_map<int32_t, double>> exact;
    struct Keep {
        FontInfo& font;
        std::shared_ptr<std::unordered_map<int32_t, double>>& exact;
        ~Keep() {
            if (exact) font.ExactCodeWidths = std::move(exact);
        }
    } keep{font, exact};
    auto fraction = [&](int32_t code, const PdfObjPtr& value) {
        auto real = As<PdfReal>(value);
        if (!real || !std::isfinite(real->Value) || real->Value == std::trunc(real->Value)) return;
        if (!exact) exact = std::make_shared<std::unordered_map<int32_t, double>>();
        (*exact)[code] = real->Value;
    };
    while (j < items.size()) {
        auto first = As<PdfInt>(items[j]);
        if (!first || j + 1 >= items.size()) return;
        const int64_t c = first->Value;
        if (auto list = As<PdfArray>(items[j + 1])) {
            for (size_t k = 0; k < list->Items.size(); ++k) {
                if (stored++ >= FontDecoder::kMaxEntries) return;
                const int32_t code = Wrap::Low32(Wrap::Add64(c, static_cast<int64_t>(k)));
                font.Widths.Set(code, WidthValue(list->Items[k]));
                fraction(code, list->Items[k]);
            }
            j += 2;
        } else if (auto lastObj = As<PdfInt>(items[j + 1])) {
            if (j + 2 >= items.size()) return;
            const int32_t width = WidthValue(items[j + 2]);
            const int64_t last = lastObj->Value;
            // c + kMaxRangeCodes cannot overflow for c below 2^62; beyond, one code.
            const int64_t end = c < (int64_t(1) << 62) ? std::min(last, c + FontDecoder::kMaxRangeCodes - 1) : c;
            for (int64_t code = c; code <= end; ++code) {
                if (stored++ >= FontDecoder::kMaxEntries) return;
                font.Widths.Set(Wrap::Low32(code), width);
                fraction(Wrap::Low32(code), items[j + 2]);
            }
            j += 3;
        } else {
            return;
        }
    }
}

void ReadCompositeWidths(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    auto descendants = As<PdfArray>(Resolve(doc, fontDict.Get("DescendantFonts")));
    if (!descendants || descendants->Items.empty()) return;
    auto descendant = ResolveDict(doc, descendants->Items[0]);
    if (!descendant) return;
    int64_t dw = 0;
    const bool hasDw = descendant->TryGetInt("DW", dw);
    font.DefaultWidth = hasDw ? Wrap::Low32(dw) : 1000;
    PdfObjPtr wObj = Resolve(doc, descendant->Get("W"));
    auto w = As<PdfArray>(wObj);
    if (w && !w->Items.empty()) {
        ReadWArray(*w, font);
        font.HasWidths = true;
    } else if (!wObj || w) {
        // Missing or empty /W: widths only through /DW.
        if (hasDw) font.HasWidths = true;
    }
}

// A Type 3 font's glyph names: the keys of its /CharProcs.
void ReadCharProcNames(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    auto procs = ResolveDict(doc, fontDict.Get("CharProcs"));
    if (!procs) return;
    font.GlyphNameSet.emplace();
    for (const auto& [name, value] : procs->Entries) font.GlyphNameSet->insert(name);
    font.HasCharProcs = true;
}

// A symbolic TrueType font without /Encoding shows what its program's
// (3,0) or (1,0) subtable gives each code: the glyph's post name, else the
// character the program's Unicode subtable maps to the glyph.
void ReadSymbolicEncoding(PdfDocument* doc, FontInfo& font) {
    if (!FontDecoder::LoadEmbeddedProgram(doc, font) || font.CodeGlyphNames.size() != 256) return;
    const TrueTypeFontProgram& program = *font.EmbeddedProgram;
    if (program.SymbolCodes.empty() && program.MacCodes.empty()) return;
    InsertionOrderedMap<int32_t, char16_t> charOfGlyph;
    for (const auto& [c, glyph] : program.CharToGlyph)
        if (c < 0xF000 || c > 0xF0FF) charOfGlyph.TryAdd(glyph, c);
    for (int32_t code = 0; code < 256; ++code) {
        const size_t at = static_cast<size_t>(code);
        uint16_t glyph = at < program.SymbolCodes.size() ? program.SymbolCodes[at] : 0;
        if (glyph == 0 && at < program.MacCodes.size()) glyph = program.MacCodes[at];
        if (glyph == 0) continue;
        std::optional<std::u16string> text;
        std::string name;
        if (glyph < program.GlyphNames.size()) {
            name = program.GlyphNames[glyph];
            text = GlyphNames::GetUnicode(name);
        }
        if ((!text || text->empty()) && charOfGlyph.Find(glyph)) text = std::u16string(1, *charOfGlyph.Find(glyph));
        if (!text || text->empty()) continue;
        if (!name.empty()) font.CodeGlyphNames[at] = name;
        font.EncodingMap.Set(code, *text);
        if (text->size() == 1) font.ReverseEncodingMap.TryAdd((*text)[0], code);
    }
    font.InvalidateTables();
}

// The font's codes reach CIDs through the CMap: /W gives widths by CID, so
// every code of a CID gets its width.
void UseCodeCids(FontInfo& font, const std::shared_ptr<const PredefinedCMap>& cmap) {
    font.CodeCids = cmap;
    FontInfo::WidthMap byCode;
    for (const auto& [cid, code] : cmap->CodesByCid)
        if (const int32_t* width = font.Widths.Find(cid)) byCode.Set(static_cast<int32_t>(code), *width);
    font.Widths = std::move(byCode);
    font.ExactCodeWidths.reset();
    font.InvalidateTables();
}

// The collection whose Unicode map a ToUnicode CMap uses
// ("/Adobe-Japan1-UCS2 usecmap", or its UTF-16 and UTF-32 forms).
std::optional<std::string> UsedCollectionUnicodeMap(std::string_view text) {
    const size_t use = text.find("usecmap");
    if (use == std::string_view::npos) return std::nullopt;
    const size_t slash = text.rfind('/', use);
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(slash + 1, use - slash - 1);
    while (!name.empty() && (name.back() == ' ' || (name.back() >= '\t' && name.back() <= '\r'))) name.remove_suffix(1);
    for (const char* ordering : {"Japan1", "GB1", "CNS1", "Korea1"})
        for (const char* form : {"UCS2", "UTF16", "UTF32"})
            if (name == std::string("Adobe-") + ordering + "-" + form) return std::string(ordering);
    return std::nullopt;
}

// How a collection's table serves a composite font: as its text, or only
// for the codes its code map (a ToUnicode CMap, its program's cmap) lacks.
enum class CollectionUse { Text, Fallback };

// A composite font of an Adobe collection read through the collection's
// table; without the table its text cannot be read. With `used`, the
// collection a ToUnicode CMap builds on, which must be the font's own.
void ReadCollection(PdfDocument* doc, FontInfo& font, const std::string& used = {},
                    CollectionUse use = CollectionUse::Text) {
    auto descendant = font.DescendantFontRef && doc ? As<PdfDict>(doc->ResolveObject(*font.DescendantFontRef))
                                                    : nullptr;
    auto info = descendant ? ResolveDict(doc, descendant->Get("CIDSystemInfo")) : nullptr;
    if (!info) return;
    auto text = [&](const char* key) {
        auto s = As<PdfStr>(Resolve(doc, info->Get(key)));
        return s ? s->Value : std::string();
    };
    std::string registry = text("Registry"), ordering = text("Ordering");
    // A ToUnicode CMap built on a collection's Unicode map reads the codes
    // as that collection's CIDs, whatever registry the font names (a
    // producer's own: "Unidocs").
    if (!used.empty()) {
        if (ordering != used) return;
        registry = "Adobe";
    }
    if (registry != "Adobe" || (ordering != "Japan1" && ordering != "GB1" && ordering != "CNS1" && ordering != "Korea1"))
        return;
    const bool identity = font.Encoding == "Identity-H" || font.Encoding == "Identity-V";
    // A predefined CMap of the collection gives each code its CID; one that
    // is not installed or not read (one-byte codes) leaves the font as it was.
    std::shared_ptr<const PredefinedCMap> cmap;
    if (!identity) {
        cmap = PredefinedCMap::Find(ordering, font.Encoding);
        if (!cmap) return;
    }
    font.CollectionText = CidToUnicode::Find(registry, ordering);
    if (!used.empty() || use == CollectionUse::Fallback) {
        // The map's own codes keep their text; the collection serves the
        // rest, where a code is its CID (Identity).
        if (!identity) font.CollectionText = nullptr;
        return;
    }
    font.TextUnreadable = font.CollectionText == nullptr;
    if (!cmap || !font.CollectionText) return;
    UseCodeCids(font, cmap);
}

// A composite font's code lengths where its CMap's codes are not all two
// bytes: a predefined CMap's codespace, or an embedded CMap stream's (its
// own ranges, else those of the CMap it uses). An embedded CMap of its own
// codespace of several lengths also gives its codes' CIDs (returned; none
// otherwise).
std::shared_ptr<const PredefinedCMap> ReadCodeLengths(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    std::shared_ptr<const CodeSpace> space;
    std::shared_ptr<const PredefinedCMap> cids;
    if (auto name = fontDict.GetName("Encoding")) {
        if (*name != "Identity-H" && *name != "Identity-V") space = PredefinedCMap::CodeSpaceOf(*name);
    } else if (auto stream = As<PdfStream>(Resolve(doc, fontDict.Get("Encoding")))) {
        const Bytes data = stream->GetDecodedData();
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        CodeSpace own = CodeSpace::Read(text);
        if (!own.Empty()) {
            font.EncodingCodeSpaceRead = true;
            if (!own.AllTwoByte()) space = std::make_shared<const CodeSpace>(std::move(own));
            if (space && text.find("usecmap") == std::string_view::npos)
                cids = PredefinedCMap::Parse(text, "", nullptr);
        } else if (auto used = stream->Dict ? stream->Dict->GetName("UseCMap") : std::nullopt) {
            space = PredefinedCMap::CodeSpaceOf(*used);
        } else if (const size_t use = text.find("usecmap"); use != std::string_view::npos) {
            const size_t slash = text.rfind('/', use);
            if (slash != std::string_view::npos) {
                std::string_view name = text.substr(slash + 1, use - slash - 1);
                while (!name.empty() && (name.back() == ' ' || (name.back() >= '\t' && name.back() <= '\r')))
                    name.remove_suffix(1);
                space = PredefinedCMap::CodeSpaceOf(name);
            }
        }
    }
    font.CodeLengths = space;
    return cids;
}

}  // namespace

FontDecoder::FontMap FontDecoder::GetPageFonts(PdfDocument& doc, const PdfPage& page) {
    if (!page.Dict) return {};
    auto resources = doc.PageResources(page);
    if (!resources) return {};
    return GetFonts(&doc, resources);
}

FontDecoder::FontMap FontDecoder::GetFonts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources) {
    FontMap fonts;
    if (!resources) return fonts;
    auto fontDict = ResolveDict(doc, resources->Get("Font"));
    if (!fontDict) return fonts;
    std::vector<std::pair<std::string, PdfObjPtr>> entries;
    for (const auto& [name, value] : fontDict->Entries) entries.emplace_back(name, value);
    for (const auto& [name, value] : entries) {
        std::optional<PdfRef> ref;
        if (auto r = As<PdfRef>(value)) ref = *r;
        auto dict = ResolveDict(doc, value);
        if (!dict) continue;
        fonts.Set(name, ReadFont(doc, name, dict, ref));
    }
    return fonts;
}

FontInfoPtr FontDecoder::ReadFont(PdfDocument* doc, const std::string& name, const std::shared_ptr<PdfDict>& dict,
                                  const std::optional<PdfRef>& ref) {
    auto font = std::make_shared<FontInfo>();
    std::shared_ptr<const PredefinedCMap> embeddedCids;
    font->Name = name;
    font->FontRef = ref;
    font->Subtype = dict->GetName("Subtype").value_or("");

    // Encoding.
    if (font->Subtype == "Type0") {
        font->IsType0 = true;
        if (auto encoding = dict->GetName("Encoding")) font->Encoding = *encoding;
        try {
            embeddedCids = ReadCodeLengths(doc, *dict, *font);
        } catch (const std::exception&) {
            // An unreadable CMap stream: codes stay two bytes.
        }
        auto descendants = As<PdfArray>(Resolve(doc, dict->Get("DescendantFonts")));
        if (descendants && !descendants->Items.empty())
            if (auto first = As<PdfRef>(descendants->Items[0])) font->DescendantFontRef = *first;
        try {
            ReadCidToGidMap(doc, *font);
        } catch (const std::exception&) {
            // An unreadable map: codes are read as glyph ids.
        }
    } else {
        try {
            ReadSimpleEncoding(doc, *dict, *font);
        } catch (const std::exception&) {
            // An unreadable encoding or program: what was read stays.
        }
    }

    // ToUnicode.
    if (auto toUnicode = dict->GetRef("ToUnicode")) {
        font->ToUnicodeRef = *toUnicode;
        try {
            if (auto stream = As<PdfStream>(doc ? doc->ResolveObject(*toUnicode) : nullptr)) {
                const Bytes data = stream->GetDecodedData();
                ParseToUnicode(data, *font);
                // A map that maps no code says nothing: the font reads as
                // one without it.
                font->HasToUnicode = !font->ToUnicodeMap.empty() || !font->IsType0;
                if (font->IsType0) {
                    // A map built on a collection's own Unicode map
                    // ("/Adobe-Korea1-UCS2 usecmap") gives a code it does
                    // not map itself the collection's text of its CID.
                    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
                    if (const std::optional<std::string> ordering = UsedCollectionUnicodeMap(text))
                        font->ToUnicodeUsesCollection = *ordering;
                    if (!font->ToUnicodeUsesCollection.empty()) font->HasToUnicode = true;
                }
            }
        } catch (const std::exception&) {
            // An unreadable CMap: the entries stored so far stay, without HasToUnicode.
        }
    }

    // Widths.
    try {
        if (font->Subtype == "Type0")
            ReadCompositeWidths(doc, *dict, *font);
        else
            ReadSimpleWidths(doc, *dict, *font);
        ReadStandardWidths(*dict, *font);
        FillStandardWidthGaps(doc, *dict, *font);
    } catch (const std::exception&) {
        // Unreadable widths: the entries stored so far stay.
    }
    if (embeddedCids) UseCodeCids(*font, embeddedCids);

    if (font->Subtype == "Type3") {
        auto matrix = As<PdfArray>(Resolve(doc, dict->Get("FontMatrix")));
        if (matrix && matrix->Items.size() == 6) {
            std::array<double, 6> m{};
            bool numbers = true;
            for (size_t i = 0; i < 6; ++i) {
                const auto v = NumberValue(matrix->Items[i]);
                numbers = numbers && v && std::isfinite(*v);
                m[i] = v.value_or(0);
            }
            if (numbers && m[0] != 0) font->FontMatrix = m;
        }
    }

    ReadStyle(doc, *dict, *font);
    try {
        if (font->Subtype == "Type3") ReadCharProcNames(doc, *dict, *font);
        if (font->Subtype == "TrueType" && !dict->Get("Encoding") && (font->DescriptorFlags & 4))
            ReadSymbolicEncoding(doc, *font);
    } catch (const std::exception&) {
        // Unreadable glyph procedures or program: the encoding read so far stays.
    }

    if (font->IsType0 && !font->ToUnicodeUsesCollection.empty()) {
        try {
            ReadCollection(doc, *font, font->ToUnicodeUsesCollection);
        } catch (const std::exception&) {
            // An unreadable CIDSystemInfo: codes the map lacks stay unread.
        }
    } else if (font->IsType0 && !font->HasToUnicode &&
               (font->Encoding == "Identity-H" || font->Encoding == "Identity-V")) {
        LoadEmbeddedProgram(doc, *font);
        FillCodeMapFromProgram(*font);
        try {
            // Codes the program's cmap does not reach read as the collection
            // gives their CIDs (the space of a Japan1 font, CID 1).
            ReadCollection(doc, *font, {}, font->HasToUnicode ? CollectionUse::Fallback : CollectionUse::Text);
        } catch (const std::exception&) {
            // An unreadable CIDSystemInfo: the codes stay unread.
        }
    } else if (font->IsType0 && !font->HasToUnicode && dict->GetName("Encoding")) {
        try {
            ReadCollection(doc, *font);
        } catch (const std::exception&) {
            // An unreadable CIDSystemInfo: the codes stay unread.
        }
    }
    return font;
}

namespace {

// A composite font's descendant CIDFont dictionary: through its reference,
// else the font dictionary's first /DescendantFonts element written in place.
std::shared_ptr<PdfDict> DescendantOf(PdfDocument* doc, const FontInfo& font) {
    if (!doc) return nullptr;
    if (font.DescendantFontRef) return As<PdfDict>(doc->ResolveObject(*font.DescendantFontRef));
    if (!font.FontRef) return nullptr;
    auto fontDict = As<PdfDict>(doc->ResolveObject(*font.FontRef));
    auto descendants = fontDict ? As<PdfArray>(Resolve(doc, fontDict->Get("DescendantFonts"))) : nullptr;
    if (!descendants || descendants->Items.empty()) return nullptr;
    return As<PdfDict>(Resolve(doc, descendants->Items[0]));
}

}  // namespace

namespace {

// The descriptor's /Ascent, where it is a finite number.
void ReadDescriptorHeights(PdfDocument* doc, const PdfDict& descriptor, FontInfo& font) {
    const auto v = NumberValue(Resolve(doc, descriptor.Get("Ascent")));
    if (v && std::isfinite(*v) && std::abs(*v) < 30000) font.DescriptorAscent = *v;
}

}  // namespace

bool FontDecoder::LoadEmbeddedProgram(PdfDocument* doc, FontInfo& font) {
    if (font.ProgramLoadTried || !doc) return font.EmbeddedProgram != nullptr;
    font.ProgramLoadTried = true;
    try {
        PdfObjPtr descriptorObj;
        if (font.Subtype == "Type0") {
            auto descendant = DescendantOf(doc, font);
            if (descendant) descriptorObj = Resolve(doc, descendant->Get("FontDescriptor"));
        } else if (font.FontRef) {
            auto fontDict = As<PdfDict>(doc->ResolveObject(*font.FontRef));
            if (fontDict) descriptorObj = Resolve(doc, fontDict->Get("FontDescriptor"));
        }
        auto descriptor = As<PdfDict>(descriptorObj);
        if (!descriptor) return false;
        ReadDescriptorHeights(doc, *descriptor, font);
        auto program = As<PdfStream>(Resolve(doc, descriptor->Get("FontFile2")));
        if (!program) return false;
        font.EmbeddedProgram = TrueTypeFontProgram::Parse(program->GetDecodedData(), 0, !font.IsType0);
    } catch (const std::exception&) {
        // An undecodable program stream: no program.
    }
    return font.EmbeddedProgram != nullptr;
}

const std::vector<bool>* FontDecoder::ProgramCids(PdfDocument* doc, FontInfo& font) {
    if (font.CffCidsTried || !doc || !font.IsType0) return font.CffCids ? &*font.CffCids : nullptr;
    font.CffCidsTried = true;
    try {
        auto descendant = DescendantOf(doc, font);
        auto descriptor = descendant ? ResolveDict(doc, descendant->Get("FontDescriptor")) : nullptr;
        if (descriptor) ReadDescriptorHeights(doc, *descriptor, font);
        auto program = descriptor ? As<PdfStream>(Resolve(doc, descriptor->Get("FontFile3"))) : nullptr;
        // Bare CFF data only (an OpenType wrapper is not read).
        if (!program || program->Dict->GetName("Subtype").value_or("") == "OpenType") return nullptr;
        const Bytes data = program->GetDecodedData();
        std::vector<bool> blank;
        if (auto cids = CffFontProgram::ReadCids(std::span<const uint8_t>(data.data(), data.size()), &blank)) {
            font.CffCids.emplace(65536, false);
            font.CffBlankCids.assign(65536, false);
            for (size_t gid = 1; gid < cids->size(); ++gid) {
                (*font.CffCids)[(*cids)[gid]] = true;
                if (gid < blank.size() && blank[gid]) font.CffBlankCids[(*cids)[gid]] = true;
            }
            if (auto bounds = CffFontProgram::ReadBounds(std::span<const uint8_t>(data.data(), data.size()))) {
                font.CffGlyphTops.assign(65536, FontInfo::kUnknownGlyphTop);
                for (size_t gid = 1; gid < cids->size() && gid < bounds->size(); ++gid) {
                    const CffFontProgram::GlyphBounds& b = (*bounds)[gid];
                    if (b.Known && b.Drawn && std::abs(b.YMax) < 30000)
                        font.CffGlyphTops[(*cids)[gid]] = static_cast<int16_t>(std::lround(b.YMax));
                }
            }
        }
    } catch (const std::exception&) {
        // An undecodable program: its CIDs are not known.
    }
    return font.CffCids ? &*font.CffCids : nullptr;
}

const std::vector<int16_t>* FontDecoder::SimpleCffTops(PdfDocument* doc, FontInfo& font) {
    if (font.CffCodeTopsTried || !doc || font.IsType0 || font.CodeGlyphNames.size() != 256)
        return font.CffCodeTops.empty() ? nullptr : &font.CffCodeTops;
    font.CffCodeTopsTried = true;
    try {
        auto fontDict = font.FontRef ? As<PdfDict>(doc->ResolveObject(*font.FontRef)) : nullptr;
        auto descriptor = fontDict ? ResolveDict(doc, fontDict->Get("FontDescriptor")) : nullptr;
        if (descriptor) ReadDescriptorHeights(doc, *descriptor, font);
        auto program = descriptor ? As<PdfStream>(Resolve(doc, descriptor->Get("FontFile3"))) : nullptr;
        if (!program || program->Dict->GetName("Subtype").value_or("") == "OpenType") return nullptr;
        const Bytes data = program->GetDecodedData();
        const std::span<const uint8_t> bytes(data.data(), data.size());
        const std::optional<CffFontProgram> names = CffFontProgram::Read(bytes);
        const auto bounds = names ? CffFontProgram::ReadBounds(bytes) : std::nullopt;
        if (!bounds) return nullptr;
        std::unordered_map<std::string_view, size_t> gidOf;
        for (size_t gid = 1; gid < names->GlyphNames.size() && gid < bounds->size(); ++gid)
            gidOf.emplace(names->GlyphNames[gid], gid);
        font.CffCodeTops.assign(256, FontInfo::kUnknownGlyphTop);
        for (size_t code = 0; code < 256; ++code) {
            const auto at = gidOf.find(font.CodeGlyphNames[code]);
            if (at == gidOf.end()) continue;
            const CffFontProgram::GlyphBounds& b = (*bounds)[at->second];
            if (b.Known && b.Drawn && std::abs(b.YMax) < 30000)
                font.CffCodeTops[code] = static_cast<int16_t>(std::lround(b.YMax));
        }
    } catch (const std::exception&) {
        // An undecodable program: its glyphs are not measured.
        font.CffCodeTops.clear();
    }
    return font.CffCodeTops.empty() ? nullptr : &font.CffCodeTops;
}

void FontDecoder::ReadCidToGidMap(PdfDocument* doc, FontInfo& font) {
    auto descendant = DescendantOf(doc, font);
    if (!descendant) return;
    auto map = As<PdfStream>(Resolve(doc, descendant->Get("CIDToGIDMap")));
    if (!map) return;
    const Bytes data = map->GetDecodedData();
    // Two bytes per CID, CIDs 0..65535.
    const size_t cids = std::min<size_t>(data.size() / 2, 65536);
    std::vector<uint16_t> cidToGid(cids);
    for (size_t cid = 0; cid < cids; ++cid) {
        cidToGid[cid] = static_cast<uint16_t>(data[2 * cid] << 8 | data[2 * cid + 1]);
        if (cidToGid[cid] != 0) font.GlyphToCid.TryAdd(cidToGid[cid], static_cast<int32_t>(cid));
    }
    font.CidToGid = std::move(cidToGid);
}

std::optional<int32_t> FontDecoder::CodeOfGlyph(const FontInfo& font, int32_t glyph) {
    int32_t cid = glyph;
    if (font.CidToGid) {
        const int32_t* mapped = font.GlyphToCid.Find(glyph);
        if (!mapped) return std::nullopt;
        cid = *mapped;
    }
    if (!font.CodeCids) return cid;
    const int32_t code = font.CodeCids->CodeOf(cid);
    if (code < 0) return std::nullopt;
    return code;
}

int32_t FontDecoder::GlyphOfCode(const FontInfo& font, int32_t code) {
    if (font.CodeCids) code = font.CodeCids->CidOf(code);
    if (!font.CidToGid) return code;
    return code >= 0 && static_cast<size_t>(code) < font.CidToGid->size() ? (*font.CidToGid)[code] : 0;
}

void FontDecoder::FillCodeMapFromProgram(FontInfo& font) {
    if (!font.EmbeddedProgram) return;
    for (const auto& [c, glyph] : font.EmbeddedProgram->CharToGlyph) {
        if (glyph == 0) continue;
        const std::optional<int32_t> code = CodeOfGlyph(font, glyph);
        if (!code) continue;
        if (!font.ToUnicodeMap.Contains(*code)) font.ToUnicodeMap.Set(*code, std::u16string(1, c));
        font.ReverseToUnicodeMap.TryAdd(c, *code);
    }
    font.HasToUnicode = !font.ToUnicodeMap.empty();
}

}  // namespace Vorn::Pagewright::Engine
