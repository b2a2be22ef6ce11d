// Subsets of the built-in faces and of a collection's faces, checked by
// independent tools: fontTools re-reads each one with checksum checking and
// compares every kept glyph (outline, components, metrics) with the source;
// a page drawn with subsets renders in pdftoppm and mutool without errors.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fallback/FallbackFontProvider.h"
#include "content/subset/TrueTypeSubsetBuilder.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "core/objects/PdfObjects.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfDocumentWriter.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "support/FontTools.h"
#include "support/ObjectBuilders.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::HaveFontTools;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;
using Vorn::Pagewright::Testing::Objects::Ref;

// Each line of the jobs file: mode (renumber | keep), source font, face,
// subset file, map file ("old new" lines for renumber, kept ids for keep).
const char* kOracle = R"(
import sys
from fontTools.ttLib import TTFont

def same_glyph(a, b, remap):
    if a.numberOfContours != b.numberOfContours:
        return 'contours %d != %d' % (a.numberOfContours, b.numberOfContours)
    if a.numberOfContours > 0:
        if list(a.coordinates) != list(b.coordinates) or list(a.flags) != list(b.flags):
            return 'outline differs'
        if a.endPtsOfContours != b.endPtsOfContours:
            return 'contour ends differ'
        pa = a.program.getBytecode() if hasattr(a, 'program') else b''
        pb = b.program.getBytecode() if hasattr(b, 'program') else b''
        if pa != pb:
            return 'instructions differ'
    elif a.numberOfContours < 0:
        if len(a.components) != len(b.components):
            return 'component count differs'
        for ca, cb in zip(a.components, b.components):
            if remap(ca.glyphName) != cb.glyphName:
                return 'component %s -> %s' % (ca.glyphName, cb.glyphName)
            if (ca.x, ca.y, ca.flags) != (cb.x, cb.y, cb.flags):
                return 'component placement differs'
            if getattr(ca, 'transform', None) != getattr(cb, 'transform', None):
                return 'component transform differs'
    return None

def check(mode, src_path, face, sub_path, map_path):
    src = TTFont(src_path, fontNumber=face)
    sub = TTFont(sub_path, checkChecksums=2)
    tags = sorted(t for t in sub.keys() if t != 'GlyphOrder')
    for t in tags:
        sub[t]
    if not set(['glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'post']).issubset(tags):
        return 'tables ' + ' '.join(tags)
    if sub['post'].formatType != 3.0:
        return 'post format %s' % sub['post'].formatType
    if sub['head'].indexToLocFormat != 1:
        return 'short loca'
    so, no = src.getGlyphOrder(), sub.getGlyphOrder()
    if len(no) != sub['maxp'].numGlyphs or sub['hhea'].numberOfHMetrics != len(no):
        return 'glyph count'
    sg, ng = src['glyf'], sub['glyf']
    rows = [l.split() for l in open(map_path) if l.strip()]
    if mode == 'renumber':
        mapping = {int(r[0]): int(r[1]) for r in rows}
        if sorted(mapping.values()) != list(range(len(no))):
            return 'new ids are not dense'
    else:
        # The requested ids and, walked transitively, their components.
        kept, walk = {0}, [int(r[0]) for r in rows]
        while walk:
            g = walk.pop()
            if g in kept or g <= 0 or g >= len(so):
                continue
            kept.add(g)
            if sg[so[g]].isComposite():
                walk.extend(so.index(c.glyphName) for c in sg[so[g]].components)
        if len(no) != max(kept) + 1:
            return 'keep-ids glyph count %d' % len(no)
        mapping = {g: g for g in kept}
    back = {new: old for old, new in mapping.items()}
    remap = lambda name: no[mapping.get(so.index(name), 0)]
    for old, new in mapping.items():
        a, b = sg[so[old]], ng[no[new]]
        why = same_glyph(a, b, remap)
        if why:
            return 'glyph %d: %s' % (old, why)
        if src['hmtx'][so[old]] != sub['hmtx'][no[new]]:
            return 'metrics of glyph %d: %s != %s' % (old, src['hmtx'][so[old]], sub['hmtx'][no[new]])
        if old != 0 and a.isComposite():
            for c in a.components:
                if so.index(c.glyphName) not in mapping:
                    return 'component %s of glyph %d not kept' % (c.glyphName, old)
    if mode == 'keep':
        for g in range(len(no)):
            if g not in mapping:
                if ng[no[g]].numberOfContours != 0:
                    return 'glyph %d not emptied' % g
                if src['hmtx'][so[g]] != sub['hmtx'][no[g]]:
                    return 'metrics of unkept glyph %d' % g
    return None

for line in open(sys.argv[1]):
    job = line.split('\t')
    if len(job) < 5:
        continue
    try:
        why = check(job[0], job[1], int(job[2]), job[3], job[4].strip())
    except Exception as e:
        why = 'exception %r' % e
    print(('OK ' if why is None else 'FAIL ') + job[3] + ('' if why is None else ': ' + why))
)";

// Looks up one UTF-16 unit at a time, so the text has to stay within the Basic Multilingual Plane.
// Characters the face lacks are dropped without notice, while order and repeats are kept: the two
// l's of "Hello" give the same id twice. The page fonts rely on that order to show the text.
std::vector<int32_t> GlyphsOf(const TrueTypeFontProgram& program, std::u16string_view text) {
    std::vector<int32_t> ids;
    for (char16_t c : text) {
        int32_t glyph = 0, width = 0;
        if (program.TryGetGlyph(c, glyph, width)) ids.push_back(glyph);
    }
    return ids;
}

// One face under test, held twice: the oracle script opens the file at path, while the subsetter
// reads bytes, so both must have the same content. The label becomes part of the output file names
// and must differ between sources, or one subset would overwrite another.
struct SourceFace {
    std::string label;
    std::string path;
    int32_t face;
    Bytes bytes;
};

// Writes each built-in face that can be obtained into dir, so the script has a source file to
// open, then adds both faces of the fixture collection. A variant that cannot be obtained is
// skipped here and shows up later as a wrong job count.
std::vector<SourceFace> Sources(const std::string& dir) {
    std::vector<SourceFace> sources;
    for (const auto& [name, def] : FallbackFontProvider::Variants()) {
        std::shared_ptr<const FallbackFontData> data;
        if (!FallbackFontProvider::TryGet(name, data)) continue;
        const std::string path = dir + "/" + def.FileName;
        WriteFile(path, data->FontBytes);
        sources.push_back({name, path, 0, data->FontBytes});
    }
    const std::string ttc = SourcePath("tests/fixtures/fonts/two-faces.ttc");
    for (int32_t face : {0, 1}) sources.push_back({"ttc" + std::to_string(face), ttc, face, ReadFile(ttc)});
    return sources;
}

// Mixes plain, accented, Greek and Cyrillic letters with symbols. Accented letters are commonly
// stored as composite glyphs, which gives the component checks of the script something to compare.
// The repeated letters and spaces also put duplicate ids into the request.
const std::u16string kText = u"Hello, W\u00F6rld! \u00C1\u00C5\u00C7 \u00E9\u00F1\u00FC 0123 AB Cab "
                             u"\u0141\u017B\u011E \u03A9\u03C0 \u0416\u0436 \u20AC\u2122 \u01FA";

}  // namespace

// Makes two subsets of each source, one renumbered and one keeping the glyph ids, and writes each
// with a map file and a line in the jobs file. The script runs once, after the loop, over all jobs
// and prints one verdict per job, which the end of the test counts.
TEST(SubsetOracle, FontToolsRereadsSubsetsAndFindsTheGlyphs) {
    if (!HaveFontTools()) GTEST_SKIP() << "fontTools not available";
    const std::string dir = TempDir();
    WriteFile(dir + "/oracle.py", std::string(kOracle));
    std::string jobs;
    size_t count = 0;
    for (const SourceFace& src : Sources(dir)) {
        SCOPED_TRACE(src.label);
        auto program = TrueTypeFontProgram::Parse(src.bytes, src.face);
        ASSERT_NE(program, nullptr);
        std::vector<int32_t> ids = GlyphsOf(*program, kText);
        // Missing characters are dropped silently, so this minimum makes sure that enough glyphs
        // are left to test.
        ASSERT_GE(ids.size(), 20u);

        auto renumbered = TrueTypeSubsetBuilder::Subset(src.bytes, ids, src.face);
        ASSERT_TRUE(renumbered.has_value());
        EXPECT_EQ(renumbered->UnitsPerEm, program->UnitsPerEm);
        std::string map;
        // The whole glyph map is written, not just the requested ids. The script requires the new
        // ids to run from 0 without gaps, and it looks up the components of composites in this
        // map, so glyphs added by the subsetter must be listed too.
        for (const auto& [oldId, newId] : renumbered->GlyphMap)
            map += Numbers::FormatInt(oldId) + " " + Numbers::FormatInt(newId) + "\n";
        const std::string base = dir + "/" + src.label;
        WriteFile(base + "-renumber.ttf", renumbered->FontBytes);
        WriteFile(base + "-renumber.map", map);
        jobs += "renumber\t" + src.path + "\t" + Numbers::FormatInt(src.face) + "\t" + base + "-renumber.ttf\t" +
                base + "-renumber.map\n";

        auto kept = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(src.bytes, ids, src.face);
        ASSERT_TRUE(kept.has_value());
        std::string keptIds;
        // Here the file holds just the requested ids. The script adds glyph 0 and walks the
        // components itself, which makes its expected set independent of the subsetter. Duplicate
        // lines do no harm, since it collects them in a set.
        for (int32_t id : ids) keptIds += Numbers::FormatInt(id) + "\n";
        WriteFile(base + "-keep.ttf", *kept);
        WriteFile(base + "-keep.map", keptIds);
        jobs += "keep\t" + src.path + "\t" + Numbers::FormatInt(src.face) + "\t" + base + "-keep.ttf\t" + base +
                "-keep.map\n";
        count += 2;
    }
    // Two jobs for each of 26 sources: 24 built-in faces and the 2 faces of the collection. Update
    // this number when the set of faces changes; a face that could not be obtained makes it fail
    // as well.
    EXPECT_EQ(count, 52u);
    WriteFile(dir + "/jobs.txt", jobs);
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/oracle.py") + " " +
                                 ShellQuote(dir + "/jobs.txt"));
    // The script catches exceptions per job and prints them as FAIL lines, so a non-zero exit code
    // means that it could not run at all or broke outside a job.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    size_t ok = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("OK ", 0) == 0) ++ok;
        else ADD_FAILURE() << line;
    }
    // A job line with too few fields is passed over by the script without output. Comparing with
    // the number of jobs written catches such a missing verdict.
    EXPECT_EQ(ok, count) << r.out << r.err;
}

namespace {

// One Type0 font over a subset: its content codes are CIDs = glyph ids of
// the embedded program (CIDToGIDMap /Identity).
struct PageFont {
    // Serves as the key in the page's font dictionary and as the operand of Tf, so it must be
    // unique on the page.
    std::string resource;
    std::string baseFont;
    Bytes program;
    std::vector<int32_t> cids;               // the codes shown, in order
    std::vector<std::pair<int32_t, int32_t>> widths;  // cid -> width
};

// Writes the four objects of one font and returns the number of the top one, which the page refers
// to. All numbers are reserved first because the objects refer to each other by number: the
// descriptor needs the font file, the descendant needs the descriptor, and the Type0 font needs
// the descendant.
int32_t WriteFont(PdfDocumentWriter& w, const PageFont& font) {
    const int32_t type0 = w.NextObjectNumber++, cid = w.NextObjectNumber++, desc = w.NextObjectNumber++,
                  file = w.NextObjectNumber++;
    auto fileDict = MakeObj<PdfDict>();
    fileDict->Set("Length1", Int(static_cast<int64_t>(font.program.size())));
    w.WriteFlateStream(file, fileDict, font.program, true);

    auto descriptor = MakeObj<PdfDict>();
    descriptor->Set("Type", Name("FontDescriptor"));
    descriptor->Set("FontName", Name(font.baseFont));
    descriptor->Set("Flags", Int(32));
    // The descriptor metrics are the same fixed values for every font on the page; just the name,
    // the program and the widths come from the font passed in.
    descriptor->Set("FontBBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Int(-600), Int(-400), Int(2800), Int(1100)}));
    descriptor->Set("ItalicAngle", Int(0));
    descriptor->Set("Ascent", Int(905));
    descriptor->Set("Descent", Int(-212));
    descriptor->Set("CapHeight", Int(688));
    descriptor->Set("StemV", Int(80));
    descriptor->Set("FontFile2", Ref(file));
    w.WriteObject(desc, descriptor);

    auto info = MakeObj<PdfDict>();
    info->Set("Registry", MakeObj<PdfStr>("Adobe"));
    info->Set("Ordering", MakeObj<PdfStr>("Identity"));
    info->Set("Supplement", Int(0));
    auto widths = MakeObj<PdfArray>();
    // Uses the "c [w]" form of the W array with one entry per CID, so {5, 278} becomes 5 [278].
    // CIDs without an entry fall back to the DW of 1000.
    for (const auto& [c, width] : font.widths) {
        widths->Add(Int(c));
        widths->Add(MakeObj<PdfArray>(std::vector<PdfObjPtr>{Int(width)}));
    }
    auto descendant = MakeObj<PdfDict>();
    descendant->Set("Type", Name("Font"));
    descendant->Set("Subtype", Name("CIDFontType2"));
    descendant->Set("BaseFont", Name(font.baseFont));
    descendant->Set("CIDSystemInfo", info);
    descendant->Set("FontDescriptor", Ref(desc));
    // Together with Identity-H below, this makes a two-byte code in the content equal to the glyph
    // index in the embedded program. Codes written with the source ids of a renumbered font would
    // pick wrong glyphs.
    descendant->Set("CIDToGIDMap", Name("Identity"));
    descendant->Set("DW", Int(1000));
    descendant->Set("W", widths);
    w.WriteObject(cid, descendant);

    auto top = MakeObj<PdfDict>();
    top->Set("Type", Name("Font"));
    top->Set("Subtype", Name("Type0"));
    top->Set("BaseFont", Name(font.baseFont));
    top->Set("Encoding", Name("Identity-H"));
    top->Set("DescendantFonts", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Ref(cid)}));
    w.WriteObject(type0, top);
    return type0;
}

// A 300 x 60 * n page, one line per font at 60-point steps from the top.
Bytes OnePage(const std::vector<PageFont>& fonts) {
    PdfDocumentWriter w("1.7");
    // These four numbers are taken before the fonts take theirs. The page can therefore name its
    // parent and its content, and the tree can be written from the leaves up to the catalog.
    const int32_t catalog = w.NextObjectNumber++, pages = w.NextObjectNumber++, page = w.NextObjectNumber++,
                  content = w.NextObjectNumber++;
    auto fontDict = MakeObj<PdfDict>();
    std::string ops;
    const int64_t height = 60 * static_cast<int64_t>(fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        fontDict->Set(fonts[i].resource, Ref(WriteFont(w, fonts[i])));
        // Each line gets a band 60 points high, with the baseline 20 points above the bottom of
        // the band. Four fonts give a height of 240 and baselines at 200, 140, 80 and 20, so
        // 24-point text stays clear of the neighbouring bands that are measured later.
        ops += "BT /" + fonts[i].resource + " 24 Tf 10 " + Numbers::FormatInt(height - 60 * (int64_t(i) + 1) + 20) +
               " Td <";
        // Exactly four hex digits per code, as Identity-H reads two bytes at a time: glyph 36 is
        // written as 0024.
        for (int32_t c : fonts[i].cids) ops += Numbers::FormatHex(static_cast<uint32_t>(c), 4);
        ops += "> Tj ET\n";
    }
    w.WriteFlateStream(content, MakeObj<PdfDict>(), Text::StringToBytes(ops), false);

    auto resources = MakeObj<PdfDict>();
    resources->Set("Font", fontDict);
    auto pageDict = MakeObj<PdfDict>();
    pageDict->Set("Type", Name("Page"));
    pageDict->Set("Parent", Ref(pages));
    pageDict->Set("MediaBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Int(0), Int(0), Int(300), Int(height)}));
    pageDict->Set("Resources", resources);
    pageDict->Set("Contents", Ref(content));
    w.WriteObject(page, pageDict);
    auto pagesDict = MakeObj<PdfDict>();
    pagesDict->Set("Type", Name("Pages"));
    pagesDict->Set("Kids", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Ref(page)}));
    pagesDict->Set("Count", Int(1));
    w.WriteObject(pages, pagesDict);
    auto catalogDict = MakeObj<PdfDict>();
    catalogDict->Set("Type", Name("Catalog"));
    catalogDict->Set("Pages", Ref(pages));
    w.WriteObject(catalog, catalogDict);
    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", Ref(catalog));
    return w.Finish(trailer);
}

// Converts the advance from font units to the thousandths of an em that PDF widths use. An advance
// of 1139 at 2048 units per em gives 556.15, rounded to 556. An id outside the advance table gets
// width 0.
int32_t Width(const TrueTypeFontProgram& program, int32_t glyph) {
    const int32_t advance = glyph >= 0 && static_cast<size_t>(glyph) < program.GlyphAdvances.size()
                                ? program.GlyphAdvances[static_cast<size_t>(glyph)]
                                : 0;
    return Numbers::SaturateToInt32(Numbers::RoundHalfEven(advance * 1000.0 / program.UnitsPerEm, 0));
}

// Renumbered subset of the face for the text: CIDs are the new ids.
PageFont Renumbered(const std::string& resource, const Bytes& bytes, int32_t face, std::u16string_view text) {
    auto program = TrueTypeFontProgram::Parse(bytes, face);
    std::vector<int32_t> ids = GlyphsOf(*program, text);
    auto subset = TrueTypeSubsetBuilder::Subset(bytes, ids, face);
    PageFont font{resource, "AAAAAA+" + resource, subset->FontBytes, {}, {}};
    // The map is looked up for each id of the text, so repeated letters and their order survive
    // the renumbering.
    for (int32_t id : ids) font.cids.push_back(*subset->GlyphMap.Find(id));
    // The width is filed under the new id but measured with the old one, because program is the
    // source face. The loop covers the whole map, including glyphs that the text does not show
    // directly.
    for (const auto& [oldId, newId] : subset->GlyphMap) font.widths.emplace_back(newId, Width(*program, oldId));
    return font;
}

// Glyph-id-preserving subset: CIDs are the face's own glyph ids.
PageFont KeepingIds(const std::string& resource, const Bytes& bytes, std::u16string_view text) {
    auto program = TrueTypeFontProgram::Parse(bytes, 0);
    std::vector<int32_t> ids = GlyphsOf(*program, text);
    PageFont font{resource, "BBBBBB+" + resource, *TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(bytes, ids, 0), ids,
                  {}};
    // Old and new ids are the same here, so one id serves for both code and measurement. A
    // repeated letter repeats its entry with an equal width.
    for (int32_t id : ids) font.widths.emplace_back(id, Width(*program, id));
    return font;
}

// Dark pixels per horizontal band of a binary PGM (P5, 8-bit).
std::vector<size_t> DarkPixelsPerBand(const Bytes& pgm, size_t bands) {
    // Every early return hands back zero counts, so an unreadable or truncated image fails the ink
    // check of the caller instead of passing.
    std::vector<size_t> dark(bands, 0);
    if (pgm.size() < 2 || pgm[0] != 'P' || pgm[1] != '5') return dark;
    size_t pos = 2;
    auto number = [&] {
        while (pos < pgm.size() && (pgm[pos] == ' ' || pgm[pos] == '\n' || pgm[pos] == '\r' || pgm[pos] == '\t'))
            ++pos;
        size_t v = 0;
        while (pos < pgm.size() && pgm[pos] >= '0' && pgm[pos] <= '9') v = v * 10 + (pgm[pos++] - '0');
        return v;
    };
    const size_t width = number(), height = number();
    // Reads past the maximum sample value without using it, which leaves pos on the single
    // white-space byte that ends the header.
    number();
    ++pos;  // the one white-space byte before the samples
    if (width == 0 || height == 0 || pgm.size() < pos + width * height) return dark;
    // Rows are spread evenly over the bands from the top. With 240 rows and 4 bands, row 59 falls
    // in band 0, row 60 in band 1 and row 239 in band 3. A sample below 128 counts as dark.
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            if (pgm[pos + y * width + x] < 128) ++dark[std::min(bands - 1, y * bands / height)];
    return dark;
}

// A line of a renderer's diagnostics about fonts or errors (mutool's note
// that it was built without colour management is not one).
bool MentionsTrouble(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        std::string lower;
        for (char c : line) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        // This exemption has to come before the search below, since the note may itself be worded
        // as a warning. The search is broad: any other line that contains "font" counts as
        // trouble, whatever it says.
        if (lower.find("icc support is not available") != std::string::npos) continue;
        if (lower.find("error") != std::string::npos || lower.find("font") != std::string::npos ||
            lower.find("warning") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// Puts both kinds of subset on one page and lets two independent renderers draw it. Passing needs
// clean exit codes, no suspicious diagnostics and ink on each line. Ink alone does not prove that
// the right shapes appear; the outlines are compared by the fontTools test above.
TEST(SubsetOracle, PageDrawnWithSubsetsRendersWithoutFontErrors) {
    if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not available";
    std::shared_ptr<const FallbackFontData> arimo, tinosExt, cousineExt;
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FB", arimo));
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBUT", tinosExt));
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBUC", cousineExt));
    const Bytes ttc = ReadFile(SourcePath("tests/fixtures/fonts/two-faces.ttc"));

    std::vector<PageFont> fonts = {
        Renumbered("F1", arimo->FontBytes, 0, u"Hello \u00C1\u00C5\u00C7"),
        KeepingIds("F2", tinosExt->FontBytes, u"\u0416\u03A9 \u00E9\u0141"),
        KeepingIds("F3", cousineExt->FontBytes, u"W\u00FC\u01FA"),  // trimmed hmtx, composites
        Renumbered("F4", ttc, 1, u"Cab \u00F1\u00C5"),
    };
    const std::string droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    // This system font is optional. Without it the page is one line shorter, and the page height
    // and the number of bands follow from fonts.size().
    if (FileIO::FileExists(droid))
        fonts.push_back(Renumbered("F5", ReadFile(droid), 0, u"\u4E2D\u6587\u65E5\u672C\u3042"));

    const std::string dir = TempDir();
    const std::string pdf = dir + "/page.pdf";
    WriteFile(pdf, OnePage(fonts));
    if (HaveTool("qpdf")) {
        CommandResult check = QpdfCheck(pdf);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    // At 72 dpi one pixel equals one point, so the bands in the image match the 60-point lines of
    // the page. pdftoppm appends the page number to the given prefix, hence the p-1.pgm read
    // below.
    CommandResult poppler = RunCommand("pdftoppm -r 72 -gray " + ShellQuote(pdf) + " " + ShellQuote(dir + "/p"));
    EXPECT_EQ(poppler.exitCode, 0) << poppler.err;
    EXPECT_FALSE(MentionsTrouble(poppler.err)) << poppler.err;
    CommandResult mupdf = RunCommand("mutool draw -r 72 -c gray -o " + ShellQuote(dir + "/m.pgm") + " " +
                                     ShellQuote(pdf));
    EXPECT_EQ(mupdf.exitCode, 0) << mupdf.err;
    EXPECT_FALSE(MentionsTrouble(mupdf.err)) << mupdf.err;

    // Every line shows ink in both renderings.
    for (const std::string& image : {dir + "/p-1.pgm", dir + "/m.pgm"}) {
        SCOPED_TRACE(image);
        ASSERT_TRUE(FileIO::FileExists(image));
        std::vector<size_t> dark = DarkPixelsPerBand(ReadFile(image), fonts.size());
        // Band i belongs to font i because both the image rows and the text lines run from the top
        // down. More than 30 dark pixels are needed, so a few stray ones do not pass for text.
        for (size_t i = 0; i < fonts.size(); ++i) EXPECT_GT(dark[i], 30u) << "line " << i << " " << fonts[i].resource;
    }
}
