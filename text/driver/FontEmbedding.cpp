/*
 * Builds the PDF objects behind the fonts that replacement text uses and hooks them into the pages
 * and forms that draw with them. EmbedFallbackFonts drives the main path: it takes object numbers
 * from the document, appends the font objects of each used fallback font to `objects`, then enters
 * the resource names in the /Resources of the modified pages and forms. A font becomes a two-byte
 * Type0 font, a one-byte TrueType font or a bare standard font, depending on its reserved name and
 * on what can be loaded. UpdateGlyphAddedFonts is a separate entry point that refreshes the
 * ToUnicode map and widths of fonts the document already has. Results are handed back through
 * `objects` and the stream modifications in the result; no file is written here.
 */
#include "text/driver/FontEmbedding.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "content/cjk/CjkFontLocator.h"
#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/subset/TrueTypeSubsetBuilder.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"

namespace Vorn::Pagewright::Engine::FontEmbedding {

namespace {

// Shared start of both ToUnicode builders. It leaves two dictionaries open, CIDInit and the
// 12-entry one, which the two closing `end` lines of kCMapTrailer pop, so header and trailer must
// change together.
constexpr const char* kCMapHeader =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n";
constexpr const char* kCMapTrailer =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\nend\n";
// The CMap format allows at most 100 entries in one beginbfchar block, so longer lists are split.
constexpr size_t kBfCharBlock = 100;

Bytes AsciiBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

PdfObjPtr Name(const std::string& value) { return MakeObj<PdfName>(value); }
PdfObjPtr Int(int64_t value) { return MakeObj<PdfInt>(value); }
PdfObjPtr Ref(int32_t number) { return MakeObj<PdfRef>(number, 0); }

// Generation 0 fits because the numbers passed here come fresh from NewObjectNumber. A change to
// an object the file already has must keep its own generation, so those modifications are built by
// hand further down.
void Add(std::vector<ObjectModification>& objects, int32_t number, PdfObjPtr object) {
    ObjectModification mod;
    mod.ObjectNumber = number;
    mod.Generation = 0;
    mod.Object = std::move(object);
    objects.push_back(std::move(mod));
}

// The data stays uncompressed: there is no /Filter, and /Length is the plain byte count.
std::shared_ptr<PdfStream> PlainStream(Bytes data) {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Length", Int(static_cast<int64_t>(data.size())));
    return std::make_shared<PdfStream>(dict, std::move(data));
}

// A font program stream: Flate-compressed, with its uncompressed length.
std::shared_ptr<PdfStream> FontFileStream(const Bytes& program) {
    Bytes packed = FlateCodec::Deflate(std::span<const uint8_t>(program.data(), program.size()));
    auto dict = MakeObj<PdfDict>();
    dict->Set("Filter", Name("FlateDecode"));
    dict->Set("Length1", Int(static_cast<int64_t>(program.size())));
    dict->Set("Length", Int(static_cast<int64_t>(packed.size())));
    return std::make_shared<PdfStream>(dict, std::move(packed));
}

std::shared_ptr<PdfArray> IntArray(const int32_t* values, size_t count) {
    auto array = MakeObj<PdfArray>();
    for (size_t i = 0; i < count; ++i) array->Add(Int(values[i]));
    return array;
}

// `fontFile` is the object number of the program stream, not its data. It is referenced as
// /FontFile2, the key for TrueType programs, so the caller must add that stream under the same
// number.
std::shared_ptr<PdfDict> Descriptor(const std::string& fontName, int32_t flags, const std::array<int32_t, 4>& bbox,
                                    double italicAngle, int32_t ascent, int32_t descent, int32_t capHeight,
                                    int32_t stemV, int32_t fontFile) {
    auto d = MakeObj<PdfDict>();
    d->Set("Type", Name("FontDescriptor"));
    d->Set("FontName", Name(fontName));
    d->Set("Flags", Int(flags));
    d->Set("FontBBox", IntArray(bbox.data(), bbox.size()));
    d->Set("ItalicAngle", MakeObj<PdfReal>(italicAngle));
    d->Set("Ascent", Int(ascent));
    d->Set("Descent", Int(descent));
    d->Set("CapHeight", Int(capHeight));
    d->Set("StemV", Int(stemV));
    d->Set("FontFile2", Ref(fontFile));
    return d;
}

// Adobe-Identity ties the CIDs to no character collection. They are plain numbers, which matches
// the Identity-H encoding in AddType0Pair.
std::shared_ptr<PdfDict> CidSystemInfo() {
    auto info = MakeObj<PdfDict>();
    info->Set("Registry", MakeObj<PdfStr>("Adobe"));
    info->Set("Ordering", MakeObj<PdfStr>("Identity"));
    info->Set("Supplement", Int(0));
    return info;
}

// Objects first (Type0) and first + 1 (CIDFontType2); the descriptor is
// first + 2, the program first + 3, the ToUnicode first + 4.
void AddType0Pair(std::vector<ObjectModification>& objects, NumberBlock& numbers, const std::string& baseFont,
                  int32_t defaultWidth, std::shared_ptr<PdfArray> widths, PdfObjPtr cidToGid) {
    // With Identity-H each two-byte code is itself the CID, so the widths, the glyph map and the
    // ToUnicode entries are all keyed by the number in the page content. Objects 0 and 1 of the
    // block are added here; 2 and 4 are merely referenced, and the caller has to add them.
    auto type0 = MakeObj<PdfDict>();
    type0->Set("Type", Name("Font"));
    type0->Set("Subtype", Name("Type0"));
    type0->Set("BaseFont", Name(baseFont));
    type0->Set("Encoding", Name("Identity-H"));
    auto descendants = MakeObj<PdfArray>();
    descendants->Add(Ref(numbers.At(1)));
    type0->Set("DescendantFonts", descendants);
    type0->Set("ToUnicode", Ref(numbers.At(4)));
    Add(objects, numbers.At(0), type0);

    auto cid = MakeObj<PdfDict>();
    cid->Set("Type", Name("Font"));
    cid->Set("Subtype", Name("CIDFontType2"));
    cid->Set("BaseFont", Name(baseFont));
    cid->Set("CIDSystemInfo", CidSystemInfo());
    cid->Set("FontDescriptor", Ref(numbers.At(2)));
    // Either the name Identity, where the CID equals the glyph number, or a reference to a stream
    // holding an explicit table.
    cid->Set("CIDToGIDMap", std::move(cidToGid));
    cid->Set("DW", Int(defaultWidth));
    cid->Set("W", std::move(widths));
    Add(objects, numbers.At(1), cid);
}

// Scales a glyph's advance to the thousandths of an em that PDF widths use: 1229 units in a
// 2048-unit em give 600.1, rounded to 600. A glyph outside the advance table returns `fallback`
// unscaled, so that value must already be in thousandths. A unit size below 1 counts as 1000,
// which also avoids dividing by zero.
int32_t AdvanceWidth(const TrueTypeFontProgram& program, int32_t glyph, int32_t fallback) {
    if (glyph < 0 || static_cast<size_t>(glyph) >= program.GlyphAdvances.size()) return fallback;
    const int32_t upm = program.UnitsPerEm < 1 ? 1000 : program.UnitsPerEm;
    return Numbers::SaturateToInt32(
        Numbers::RoundHalfEven(static_cast<double>(program.GlyphAdvances[static_cast<size_t>(glyph)]) * 1000.0 / upm, 0));
}

// Takes three numbers of the block: font, descriptor, program. Codes 32 to 255 are 224 codes, so
// face.Widths has to hold 224 entries in code order, starting with the space.
void AddSimpleTrueType(std::vector<ObjectModification>& objects, NumberBlock& numbers, const FallbackFontData& face,
                       int32_t cmap) {
    auto font = MakeObj<PdfDict>();
    font->Set("Type", Name("Font"));
    font->Set("Subtype", Name("TrueType"));
    font->Set("BaseFont", Name(face.BaseFont));
    font->Set("Encoding", Name("WinAnsiEncoding"));
    font->Set("FirstChar", Int(32));
    font->Set("LastChar", Int(255));
    font->Set("Widths", IntArray(face.Widths.data(), face.Widths.size()));
    font->Set("FontDescriptor", Ref(numbers.At(1)));
    // Zero means that no shared ToUnicode map was created, and the entry is left out.
    if (cmap > 0) font->Set("ToUnicode", Ref(cmap));
    Add(objects, numbers.At(0), font);
    Add(objects, numbers.At(1),
        Descriptor(face.BaseFont, face.Flags, face.BBox, face.ItalicAngle, face.Ascent, face.Descent, face.CapHeight,
                   face.StemV, numbers.At(2)));
    Add(objects, numbers.At(2), FontFileStream(face.FontBytes));
}

// Writes no widths, descriptor or program: a viewer supplies these itself for the standard 14
// fonts, going by /BaseFont. One object number is therefore enough.
void AddStandard14(std::vector<ObjectModification>& objects, int32_t number, const std::string& name, int32_t cmap) {
    auto font = MakeObj<PdfDict>();
    font->Set("Type", Name("Font"));
    font->Set("Subtype", Name("Type1"));
    font->Set("BaseFont", Name(FallbackFontNames::GetStandardBaseFont(name)));
    font->Set("Encoding", Name("WinAnsiEncoding"));
    if (cmap > 0) font->Set("ToUnicode", Ref(cmap));
    Add(objects, number, font);
}

// A shallow copy: setting a key on it leaves the source alone, but the values are shared objects.
// A nested dictionary has to be copied too before it is changed, as AddFontResources does with
// /Font.
std::shared_ptr<PdfDict> CopyDict(const PdfDict& source) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : source.Entries) copy->Set(key, value);
    return copy;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Bytes BuildToUnicodeCMapIdentity(const InsertionOrderedMap<int32_t, char16_t>& codeToChar) {
    std::vector<std::pair<int32_t, char16_t>> entries;
    for (const auto& [code, c] : codeToChar) entries.emplace_back(code, c);
    // The map iterates in insertion order; sorting puts the entries in code order. Codes are map
    // keys, so no two are equal.
    std::sort(entries.begin(), entries.end());
    std::string out = kCMapHeader;
    out += "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // 250 entries give blocks of 100, 100 and 50, each headed by its own count. An empty map
    // writes no block at all, leaving just the code space range.
    for (size_t start = 0; start < entries.size(); start += kBfCharBlock) {
        const size_t end = std::min(entries.size(), start + kBfCharBlock);
        out += Numbers::FormatInt(static_cast<int64_t>(end - start));
        out += " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            // Four hex digits match the two-byte code space above: code 3 showing "A" becomes
            // <0003> <0041>.
            out.append("<").append(Numbers::FormatHex32(entries[i].first, 4)).append("> <");
            out.append(Numbers::FormatHex32(entries[i].second, 4)).append(">\n");
        }
        out += "endbfchar\n";
    }
    out += kCMapTrailer;
    return AsciiBytes(out);
}

// The map for one-byte WinAnsi fonts. Codes 20 to 7E and A0 to FF equal their Unicode values and
// need two ranges; 80 to 9F differ, such as 80 for U+20AC, and are listed one by one.
Bytes BuildToUnicodeCMapSimple() {
    std::string out = kCMapHeader;
    out += "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    out += "2 beginbfrange\n<20> <7E> <0020>\n<A0> <FF> <00A0>\nendbfrange\n";
    // The lines are gathered first because the block header must state their count. At most 32
    // codes are visited, so a single block stays under the limit of 100.
    std::string lines;
    int count = 0;
    for (int code = 0x80; code <= 0x9F; ++code) {
        const char16_t c = WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code));
        // The five codes Windows-1252 leaves undefined decode to themselves.
        if (c == 0 || c == static_cast<char16_t>(code)) continue;
        lines.append("<").append(Numbers::FormatHex(static_cast<uint32_t>(code), 2)).append("> <");
        lines.append(Numbers::FormatHex(static_cast<uint32_t>(c), 4)).append(">\n");
        ++count;
    }
    out += Numbers::FormatInt(count) + " beginbfchar\n" + lines + "endbfchar\n";
    out += kCMapTrailer;
    return AsciiBytes(out);
}

// Keeps ASCII letters and digits, so the result needs no escaping as a PDF name: "My Song-1"
// becomes "MySong1". A name with none of these, for instance one wholly in Chinese characters,
// becomes "CJKFont".
std::string SanitizeFontName(std::string_view name) {
    std::string out;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    return out.empty() ? "CJKFont" : out;
}

// The first number is taken at once, so a font's reference can be handed out before its objects
// are built. Later numbers are taken on demand by At.
NumberBlock::NumberBlock(PdfDocument& document)
    : document_(document), first_(document.NewObjectNumber()), last_(first_) {}

// Reserves numbers up to `offset` and returns first_ + offset. With first_ at 50, At(4) reserves
// through 54, and a later At(2) returns 52 without reserving more. The arithmetic relies on the
// document handing out consecutive numbers, so nothing else may request a number while a block is
// still growing.
int32_t NumberBlock::At(int32_t offset) {
    while (last_ - first_ < offset) last_ = document_.NewObjectNumber();
    return first_ + offset;
}

// Embeds a face as a Type0 font whose codes are the face's own glyph numbers, using five numbers
// of the block. `name` is the reserved name, the key of FallbackGlyphUsage. With no recorded usage
// the width array is empty and the whole program is embedded.
void EmbedFallbackFont(std::vector<ObjectModification>& objects, NumberBlock& numbers, const FallbackFontData& face,
                          const TextReplacerResult& result, const std::string& name) {
    const std::string baseFont = "VORNFB+" + face.BaseFont;
    InsertionOrderedMap<int32_t, char16_t> usage;
    if (const auto* used = result.FallbackGlyphUsage.Find(name)) usage = *used;
    std::vector<int32_t> glyphs;
    for (const auto& [glyph, c] : usage) glyphs.push_back(glyph);
    std::sort(glyphs.begin(), glyphs.end());

    auto widths = MakeObj<PdfArray>();
    for (int32_t glyph : glyphs) {
        int32_t width = 500;
        if (face.Program) {
            // A present glyph's own advance, zero for marks; otherwise what
            // the character map reports.
            int32_t mapped = 0;
            int32_t measured = 0;
            // The lookup cannot come back empty, since `glyphs` was filled from the keys of
            // `usage`.
            const char16_t c = *usage.Find(glyph);
            const bool maps = face.Program->TryGetGlyph(c, mapped, measured) && mapped == glyph;
            width = AdvanceWidth(*face.Program, glyph, maps ? measured : 500);
        }
        // A /W entry has the form "first [widths]"; with one glyph per group, glyph 36 of width
        // 600 is written as 36 [600].
        widths->Add(Int(glyph));
        auto one = MakeObj<PdfArray>();
        one->Add(Int(width));
        widths->Add(one);
    }
    AddType0Pair(objects, numbers, baseFont, 500, widths, Name("Identity"));

    Bytes program = face.FontBytes;
    if (!glyphs.empty()) {
        // The content already holds the original glyph numbers and /CIDToGIDMap is Identity, so
        // the subset must not renumber glyphs. If subsetting fails or saves nothing, the full
        // program is used.
        auto subset = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(
            std::span<const uint8_t>(face.FontBytes.data(), face.FontBytes.size()), glyphs, 0);
        if (subset && subset->size() < face.FontBytes.size()) program = std::move(*subset);
    }
    Add(objects, numbers.At(2),
        Descriptor(baseFont, face.Flags, face.BBox, face.ItalicAngle, face.Ascent, face.Descent, face.CapHeight,
                   face.StemV, numbers.At(3)));
    Add(objects, numbers.At(3), FontFileStream(program));
    Add(objects, numbers.At(4), PlainStream(BuildToUnicodeCMapIdentity(usage)));
}

// Embeds a CJK subset whose codes are CIDs counted from 1 by position in GlyphIds, unlike
// EmbedFallbackFont, where the code is the glyph number. Every false return comes before anything
// is added or reserved here, so the caller can go on to another font with the same block.
bool EmbedCjkFont(std::vector<ObjectModification>& objects, NumberBlock& numbers, const CjkVariantUsage& usage) {
    if (usage.GlyphIds.empty() || !usage.Font || !usage.Font->Program) return false;
    const CjkFont& font = *usage.Font;
    auto subset = TrueTypeSubsetBuilder::Subset(std::span<const uint8_t>(font.FontBytes.data(), font.FontBytes.size()),
                                                usage.GlyphIds, font.FaceIndex);
    if (!subset) return false;

    // CID n shows GlyphIds[n - 1]; the subset numbers each glyph once, so a
    // glyph two characters share moves later CIDs off the identity.
    std::vector<int32_t> cidToGid(usage.GlyphIds.size() + 1, 0);
    bool identity = true;
    for (size_t n = 1; n <= usage.GlyphIds.size(); ++n) {
        const int32_t* mapped = subset->GlyphMap.Find(usage.GlyphIds[n - 1]);
        // A glyph absent from the subset's map shows glyph 0. As n starts at 1, this also forces
        // the explicit table.
        cidToGid[n] = mapped ? *mapped : 0;
        if (cidToGid[n] != static_cast<int32_t>(n)) identity = false;
    }

    std::string fileName = font.Path;
    // Reduces the path to its bare file name, accepting both kinds of slash: "/fonts/My Song.ttc"
    // ends up as "MySong".
    const size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string::npos) fileName = fileName.substr(slash + 1);
    const size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos) fileName = fileName.substr(0, dot);
    const std::string baseFont = "VORNCJ+" + SanitizeFontName(fileName);

    auto widths = MakeObj<PdfArray>();
    for (size_t n = 1; n <= usage.GlyphIds.size(); ++n) {
        // Measured in the full font with the original glyph number, then stored under the CID.
        // Here a zero advance also becomes 1000, a full em, whereas EmbedFallbackFont keeps zero
        // for marks.
        int32_t width = AdvanceWidth(*font.Program, usage.GlyphIds[n - 1], 1000);
        if (width <= 0) width = 1000;
        widths->Add(Int(static_cast<int64_t>(n)));
        auto one = MakeObj<PdfArray>();
        one->Add(Int(width));
        widths->Add(one);
    }
    // Reserves the five numbers used in either case; the sixth is taken only when an explicit
    // glyph table has to be written.
    int32_t last = numbers.At(4);
    PdfObjPtr map = Name("Identity");
    if (!identity) {
        last = numbers.At(5);
        map = Ref(last);
    }
    AddType0Pair(objects, numbers, baseFont, 1000, widths, map);
    // These metrics are fixed values, not read from the font. Flag 4 is the Symbolic bit.
    Add(objects, numbers.At(2), Descriptor(baseFont, 4, {-200, -250, 1100, 1000}, 0.0, 880, -120, 880, 80, numbers.At(3)));
    Add(objects, numbers.At(3), FontFileStream(subset->FontBytes));
    Add(objects, numbers.At(4), PlainStream(BuildToUnicodeCMapIdentity(usage.CidToChar)));
    if (!identity) {
        // A /CIDToGIDMap stream holds two bytes per CID, high byte first, so CID n sits at offset
        // 2n and entry 0 must be present. Glyph 300 is written as 01 2C.
        Bytes table;
        for (int32_t gid : cidToGid) {
            table.push_back(static_cast<uint8_t>((gid >> 8) & 0xFF));
            table.push_back(static_cast<uint8_t>(gid & 0xFF));
        }
        Add(objects, last, FontFileStream(table));
    }
    return true;
}

// Adds the fonts to the /Resources of `page`, which may also be a form's dictionary. It changes
// `page` in place, so callers pass a copy or a dictionary that is already part of a modification.
// A null dictionary is ignored.
void AddFontResources(PdfDocument& document, const std::shared_ptr<PdfDict>& page, const FontNameMap& names) {
    if (!page) return;
    std::shared_ptr<PdfDict> resources = As<PdfDict>(document.Resolve(page->Get("Resources")));
    // Once the page has its own /Resources it no longer inherits any, so the new dictionary must
    // start from everything inherited or the page would lose its other resources.
    if (!resources) resources = As<PdfDict>(document.GetInheritedAttribute(page, "Resources"));
    auto newResources = resources ? CopyDict(*resources) : MakeObj<PdfDict>();
    std::shared_ptr<PdfDict> fonts;
    // /Resources and /Font may be shared with other pages, so both are copied before the new names
    // go in. An existing font of the same name is replaced in the copy.
    if (resources)
        if (auto existing = As<PdfDict>(document.Resolve(resources->Get("Font")))) fonts = CopyDict(*existing);
    if (!fonts) fonts = MakeObj<PdfDict>();
    for (const auto& [name, number] : names) fonts->Set(name, Ref(number));
    newResources->Set("Font", fonts);
    page->Set("Resources", newResources);
}

// Rewrites the ToUnicode map and the /W array of fonts that gained glyphs. Both keep their object
// number and generation, so references already in the file reach the new versions. The maps are
// appended to StreamModifications, which leaves the indexes held by FallbackFontForms valid.
void UpdateGlyphAddedFonts(PdfDocument& document, TextReplacerResult& result,
                           std::vector<ObjectModification>& objects) {
    for (const FontInfoPtr& font : result.GlyphAddedFonts) {
        if (!font) continue;
        if (font->ToUnicodeRef) {
            ReplacedStream stream;
            stream.Modification.StreamRef = MakeObj<PdfRef>(font->ToUnicodeRef->ObjectNumber,
                                                            font->ToUnicodeRef->Generation);
            stream.Modification.Data = FontDecoder::BuildToUnicodeCMap(*font);
            result.StreamModifications.push_back(std::move(stream));
        }
        if (font->Subtype == "Type0" && font->DescendantFontRef) {
            auto descendant = As<PdfDict>(document.ResolveObject(*font->DescendantFontRef));
            if (!descendant) continue;
            // Just /W is replaced in the copy; the other entries of the descendant font carry
            // over.
            auto copy = CopyDict(*descendant);
            copy->Set("W", FontDecoder::BuildWidthArray(*font));
            ObjectModification mod;
            mod.ObjectNumber = font->DescendantFontRef->ObjectNumber;
            mod.Generation = font->DescendantFontRef->Generation;
            mod.Object = copy;
            objects.push_back(std::move(mod));
        }
    }
}

// Creates the fonts first and only then updates pages and forms, because `names` must be complete
// by that point. Nothing is done when no fallback font was used, or when neither a page nor a form
// was modified.
void EmbedFallbackFonts(PdfDocument& document, TextReplacerResult& result, bool embedTrueType,
                        std::vector<ObjectModification>& objects) {
    if ((result.ModifiedPageObjects.empty() && result.FallbackFontForms.empty()) || result.UsedFallbackFonts.empty())
        return;
    int32_t cmap = 0;
    // Content refers to a font by its resource name, which can be an alias; the reserved name
    // behind it selects the kind of font and is the key for usage and face lookups. Without an
    // alias the two are the same.
    auto reservedOf = [&result](const std::string& name) {
        const std::string* reserved = result.FallbackNameAliases.Find(name);
        return reserved ? *reserved : name;
    };
    // One map serves all the one-byte fonts, so it is created at the first of them and the loop
    // ends. Names starting with __FBU are passed over because their text uses two-byte codes; if
    // there are no others, cmap stays 0.
    for (const auto& [name, unused] : result.UsedFallbackFonts) {
        if (StartsWith(reservedOf(name), "__FBU")) continue;
        cmap = document.NewObjectNumber();
        Add(objects, cmap, PlainStream(BuildToUnicodeCMapSimple()));
        break;
    }

    FontNameMap names;
    for (const auto& [resourceName, unused] : result.UsedFallbackFonts) {
        NumberBlock numbers(document);
        // The reference is recorded before the object exists. Whichever branch below is taken must
        // add an object under this number; AddStandard14 does so when the others do not apply.
        names.Set(resourceName, numbers.At(0));
        const std::string name = reservedOf(resourceName);
        // Tested before the plain __FBU check, which these names would match as well. If the CJK
        // subset cannot be built, control falls through to the provider lookup below.
        if (StartsWith(name, "__FBUZ")) {
            const CjkVariantUsage* usage = result.CjkUsages.Find(name);
            if (usage && !usage->GlyphIds.empty()) {
                if (EmbedCjkFont(objects, numbers, *usage)) continue;
            }
        }
        std::shared_ptr<const FallbackFontData> face;
        const bool found = FallbackFontProvider::TryGet(name, face) && face;
        if (StartsWith(name, "__FBU")) {
            if (found && face->Program) {
                EmbedFallbackFont(objects, numbers, *face, result, name);
                continue;
            }
            // Two-byte glyph codes in a one-byte standard font.
            for (const auto& [pageNumber, page] : result.ModifiedPageObjects)
                WarningList::Add(result.Warnings, u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) +
                                                      u": no font could be embedded for the replacement text in /" +
                                                      Text::Latin1ToU16(resourceName) +
                                                      u", so it will not display correctly.");
        } else if (embedTrueType && found) {
            AddSimpleTrueType(objects, numbers, *face, cmap);
            continue;
        }
        AddStandard14(objects, numbers.At(0), name, cmap);
    }

    for (auto& [pageNumber, page] : result.ModifiedPageObjects) {
        ReplacedStream* carrier = nullptr;
        // A page whose content is being rewritten already has a modification that can carry its
        // dictionary. The fonts go in there, as a separate object modification would write the
        // same page object a second time.
        for (ReplacedStream& stream : result.StreamModifications) {
            const auto& ref = stream.Modification.PageRef;
            if (ref && ref->ObjectNumber == page.PageRef.ObjectNumber) {
                carrier = &stream;
                break;
            }
        }
        if (carrier) {
            std::shared_ptr<PdfDict> dict = carrier->Modification.PageDict;
            // A dictionary already on the carrier is extended, keeping changes made to it earlier;
            // otherwise a copy of the page's own is used.
            if (!dict) dict = page.PageDict ? CopyDict(*page.PageDict) : MakeObj<PdfDict>();
            AddFontResources(document, dict, names);
            carrier->Modification.PageDict = dict;
            continue;
        }
        // With no rewritten content stream to carry it, the page dictionary is written as an
        // object of its own, under its existing number and generation.
        if (!page.PageDict) continue;
        auto copy = CopyDict(*page.PageDict);
        AddFontResources(document, copy, names);
        ObjectModification mod;
        mod.ObjectNumber = page.PageRef.ObjectNumber;
        mod.Generation = page.PageRef.Generation;
        mod.Object = copy;
        objects.push_back(std::move(mod));
    }

    // Forms name the fonts in their own resources, written with the form's
    // new content.
    for (const auto& [objectNumber, index] : result.FallbackFontForms) {
        // The index points into StreamModifications; one out of range, or a form without a
        // previous dictionary, is skipped.
        if (index >= result.StreamModifications.size()) continue;
        StreamModification& mod = result.StreamModifications[index].Modification;
        if (!mod.PreviousDict) continue;
        // The form's dictionary is copied first, so the one it came from is not altered by the
        // added fonts.
        auto dict = CopyDict(*mod.PreviousDict);
        AddFontResources(document, dict, names);
        mod.PreviousDict = dict;
    }
}

}  // namespace Vorn::Pagewright::Engine::FontEmbedding
