// Decoding checked against qpdf: xref streams that qpdf writes with the PNG
// predictor, PNG and TIFF predictors over random rows, and LZW streams of both
// early-change values.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FilterTestUtil.h"
#include "LzwTestEncoder.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::B;
using Testing::HaveTool;
using Testing::PseudoRandomBytes;
using Testing::RunCommand;
using Testing::ShellQuote;
using Testing::TempDir;

std::string Num(int64_t v) { return Numbers::FormatInt(v); }

// A PDF with a catalog (1), an empty page tree (2) and the given objects from
// 3 on; each object is its text and, for a stream, its data.
struct RawObject {
    std::string text;  // the dictionary for a stream, else the whole object
    Bytes data;
    // Streams can leave this out of the initialiser; a plain object has to pass false, or it would
    // be written with an empty stream behind it.
    bool isStream = true;
};

// Numbers follow position: pages becomes object 2 and objects[0] becomes object 3, so callers must
// write their references to match. Each stream's text must already hold its /Length, because
// nothing is added to it here.
Bytes BuildPdf(const std::vector<RawObject>& objects, const std::string& pages) {
    std::vector<RawObject> all;
    all.push_back({"<< /Type /Catalog /Pages 2 0 R >>", {}, false});
    all.push_back({pages, {}, false});
    all.insert(all.end(), objects.begin(), objects.end());
    Bytes out = B("%PDF-1.5\n");
    std::vector<size_t> offsets;
    for (size_t i = 0; i < all.size(); ++i) {
        // The offset is taken before the object's header is written, since a table entry has to
        // point at the first digit of its number.
        offsets.push_back(out.size());
        std::string head = Num(static_cast<int64_t>(i + 1)) + " 0 obj\n" + all[i].text;
        out.insert(out.end(), head.begin(), head.end());
        if (all[i].isStream) {
            std::string s = "\nstream\n";
            out.insert(out.end(), s.begin(), s.end());
            out.insert(out.end(), all[i].data.begin(), all[i].data.end());
            // The newline before endstream is not part of the data and is not counted in /Length.
            s = "\nendstream";
            out.insert(out.end(), s.begin(), s.end());
        }
        std::string tail = "\nendobj\n";
        out.insert(out.end(), tail.begin(), tail.end());
    }
    size_t xref = out.size();
    // The count includes the free entry 0, so 3 objects give "0 4", and /Size below uses the same
    // sum.
    std::string t = "xref\n0 " + Num(static_cast<int64_t>(all.size() + 1)) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find entries by multiplying: 10 digits, a
    // space, 5 digits, a space, the n, and a space with a newline.
    for (size_t off : offsets) t += Numbers::FormatIntPadded(static_cast<int64_t>(off), 10) + " 00000 n \n";
    t += "trailer\n<< /Size " + Num(static_cast<int64_t>(all.size() + 1)) +
         " /Root 1 0 R >>\nstartxref\n" + Num(static_cast<int64_t>(xref)) + "\n%%EOF\n";
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

Bytes Qpdf(const std::string& args) {
    auto r = RunCommand("qpdf " + args);
    // The ASSERT macros need a function returning void, so a failure is recorded here and whatever
    // output there is still goes back to the caller.
    EXPECT_EQ(r.exitCode, 0) << "qpdf " << args << ": " << r.err;
    return B(r.out);
}

// Here qpdf applies the filters itself, which gives the value our decoder is compared with.
Bytes QpdfFiltered(const std::string& path, int object) {
    return Qpdf("--show-object=" + Num(object) + " --filtered-stream-data " + ShellQuote(path));
}

// The integer after "/Key " in a dictionary's text, or -1.
int64_t IntAfter(const std::string& text, const std::string& key) {
    size_t p = text.find("/" + key + " ");
    if (p == std::string::npos) return -1;
    // Skips the slash, the key and the space: for "/Columns 5" that is 9 characters, which lands
    // on the 5.
    p += key.size() + 2;
    size_t e = p;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
    return Numbers::ParseInt64(text.substr(p, e - p));
}

std::shared_ptr<PdfStream> FlateStream(Bytes data, std::shared_ptr<PdfDict> parms) {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Filter", MakeObj<PdfName>("FlateDecode"));
    if (parms) dict->Set("DecodeParms", parms);
    return MakeObj<PdfStream>(dict, std::move(data));
}

std::shared_ptr<PdfDict> PredictorDict(int predictor, int columns, int colors, int bits) {
    auto d = MakeObj<PdfDict>();
    d->Set("Predictor", MakeObj<PdfInt>(predictor));
    d->Set("Columns", MakeObj<PdfInt>(columns));
    d->Set("Colors", MakeObj<PdfInt>(colors));
    d->Set("BitsPerComponent", MakeObj<PdfInt>(bits));
    return d;
}

TEST(FiltersOracle, XrefStreamOfQpdfDecodesLikeQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    // Enough pages that offsets need two bytes and the rows differ.
    const int pages = 40;
    std::vector<RawObject> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // Pages and contents alternate: i = 0 gives 3 and 4, and i = 39 gives 81 and 82. The page
        // must be added before its content, because BuildPdf numbers the objects by their order.
        int page = 3 + 2 * i, content = page + 1;
        kids += Num(page) + " 0 R ";
        objects.push_back({"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                               Num(content) + " 0 R >>",
                           {}, false});
        std::string text = "BT /F1 12 Tf 20 " + Num(20 + i) + " Td (page " + Num(i) + ") Tj ET";
        objects.push_back({"<< /Length " + Num(static_cast<int64_t>(text.size())) + " >>", B(text)});
    }
    std::string dir = TempDir();
    Testing::WriteFile(dir + "/in.pdf",
                       BuildPdf(objects, "<< /Type /Pages /Kids [" + kids + "] /Count " + Num(pages) + " >>"));
    // Object streams can only be indexed by a cross-reference stream, so this option makes qpdf
    // write the kind of stream under test.
    Qpdf("--object-streams=generate " + ShellQuote(dir + "/in.pdf") + " " + ShellQuote(dir + "/out.pdf"));
    Bytes file = Testing::ReadFile(dir + "/out.pdf");
    std::string text(file.begin(), file.end());

    // The object at startxref is the xref stream.
    size_t sx = text.rfind("startxref");
    ASSERT_NE(sx, std::string::npos);
    // Steps over the 9 letters of the keyword, then the line end, to reach the offset.
    size_t p = sx + 9;
    while (p < text.size() && (text[p] == '\r' || text[p] == '\n')) ++p;
    size_t e = p;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
    size_t at = static_cast<size_t>(Numbers::ParseInt64(text.substr(p, e - p)));
    ASSERT_LT(at, text.size());
    // The offset points at "N 0 obj", so the text up to the first space is the object number.
    size_t sp = text.find(' ', at);
    int object = static_cast<int>(Numbers::ParseInt64(text.substr(at, sp - at)));

    Bytes shown = Qpdf("--show-object=" + Num(object) + " " + ShellQuote(dir + "/out.pdf"));
    std::string dictText(shown.begin(), shown.end());
    ASSERT_NE(dictText.find("/Type /XRef"), std::string::npos) << dictText;
    ASSERT_NE(dictText.find("/Filter /FlateDecode"), std::string::npos) << dictText;
    int64_t predictor = IntAfter(dictText, "Predictor"), columns = IntAfter(dictText, "Columns");
    // Values from 10 up are the PNG predictors. With any other value the comparison below would
    // not exercise them, so the test stops.
    ASSERT_GE(predictor, 10) << dictText;
    ASSERT_GT(columns, 0) << dictText;

    Bytes raw = Qpdf("--show-object=" + Num(object) + " --raw-stream-data " + ShellQuote(dir + "/out.pdf"));
    Bytes filtered = QpdfFiltered(dir + "/out.pdf", object);
    // Guards against a match between two empty or nearly empty results.
    ASSERT_GT(filtered.size(), static_cast<size_t>(pages));

    // Columns and predictor are copied from qpdf's own dictionary; colors and bits are left to the
    // decoder's defaults.
    auto parms = MakeObj<PdfDict>();
    parms->Set("Columns", MakeObj<PdfInt>(columns));
    parms->Set("Predictor", MakeObj<PdfInt>(predictor));
    EXPECT_TRUE(FlateStream(raw, parms)->GetDecodedData() == filtered);
}

// Random rows with random filter types (PNG) or random samples (TIFF),
// decoded by qpdf and by the chain.
TEST(FiltersOracle, PredictorsDecodeLikeQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    struct Variant {
        const char* label;
        int predictor, columns, colors, bits;
    };
    // The widths include rows that do not fill their last byte and samples of less than a byte,
    // where it matters how row length and sample distance are rounded.
    const Variant variants[] = {
        {"PNG gray 8-bit", 15, 9, 1, 8},     {"PNG RGB 8-bit", 15, 5, 3, 8},
        {"PNG CMYK 8-bit", 12, 3, 4, 8},     {"PNG gray 16-bit", 12, 3, 1, 16},
        {"PNG RGB 16-bit", 10, 2, 3, 16},    {"PNG 1-bit", 12, 20, 1, 1},
        {"PNG RGB 2-bit", 12, 7, 3, 2},      {"PNG 2-bit", 11, 13, 1, 2},
        {"PNG gray+alpha 4-bit", 12, 5, 2, 4}, {"PNG RGBA 16-bit", 13, 3, 4, 16},
        {"TIFF gray 8-bit", 2, 7, 1, 8},     {"TIFF RGB 8-bit", 2, 6, 3, 8},
    };
    std::vector<RawObject> objects;
    std::vector<Bytes> encoded;
    uint32_t seed = 11;
    for (const auto& v : variants) {
        // Rounded up to whole bytes: 20 columns of 1 bit give 27 / 8 = 3, and 7 columns of 3
        // colors at 2 bits give 49 / 8 = 6.
        const int rowLength = (v.columns * v.colors * v.bits + 7) / 8;
        const int rows = 12;
        Bytes data;
        for (int r = 0; r < rows; ++r) {
            // The extra byte is for the PNG row type, and the seed moves on so that rows differ.
            Bytes row = PseudoRandomBytes(static_cast<size_t>(rowLength) + 1, seed++);
            if (v.predictor >= 10)
                row[0] = static_cast<uint8_t>(row[0] % 5);
            else
                row.erase(row.begin());
            data.insert(data.end(), row.begin(), row.end());
        }
        Bytes z = FlateCodec::Deflate(data);
        encoded.push_back(z);
        objects.push_back({"<< /Filter /FlateDecode /DecodeParms << /Predictor " + Num(v.predictor) +
                               " /Columns " + Num(v.columns) + " /Colors " + Num(v.colors) +
                               " /BitsPerComponent " + Num(v.bits) + " >> /Length " +
                               Num(static_cast<int64_t>(z.size())) + " >>",
                           z});
    }
    std::string path = TempDir() + "/p.pdf";
    Testing::WriteFile(path, BuildPdf(objects, "<< /Type /Pages /Kids [] /Count 0 >>"));
    for (size_t i = 0; i < std::size(variants); ++i) {
        const auto& v = variants[i];
        // Objects 1 and 2 are the catalog and the page tree, so variant i is object i + 3. No page
        // refers to these streams; qpdf fetches them by number.
        Bytes expected = QpdfFiltered(path, static_cast<int>(i) + 3);
        Bytes got = FlateStream(encoded[i], PredictorDict(v.predictor, v.columns, v.colors, v.bits))
                        ->GetDecodedData();
        EXPECT_EQ(Testing::SpacedHex(got), Testing::SpacedHex(expected)) << "case " << i << ": " << v.label;
    }
}

// The test encoder's streams are valid LZW for qpdf at both early-change
// values, across every width change, and decode to the same bytes here.
TEST(FiltersOracle, LzwDecodesLikeQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    Bytes text;
    uint32_t x = 99;
    for (int i = 0; i < 30000; ++i) {
        // Unsigned arithmetic wraps, so the letters are the same on every platform. Thousands of
        // nearly random letters repeat little and need more codes than a 4096-entry table holds.
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<uint8_t>('a' + (x >> 16) % 26));
    }
    struct Variant {
        const char* label;
        int earlyChange;
        int clearEvery;
    };
    // Both early-change values run with both settings of clearEvery, so the width changes are met
    // with a full table and again after earlier clears.
    const Variant variants[] = {
        {"early change 1, full table", 1, 4096},
        {"early change 0, full table", 0, 4096},
        {"early change 1, clear codes", 1, 2500},
        {"early change 0, clear codes", 0, 2500},
    };
    std::vector<RawObject> objects;
    std::vector<Bytes> encoded;
    for (const auto& v : variants) {
        Bytes lzw = Testing::LzwEncode(text, v.earlyChange, v.clearEvery);
        encoded.push_back(lzw);
        objects.push_back({"<< /Filter /LZWDecode /DecodeParms << /EarlyChange " + Num(v.earlyChange) +
                               " >> /Length " + Num(static_cast<int64_t>(lzw.size())) + " >>",
                           lzw});
    }
    std::string path = TempDir() + "/l.pdf";
    Testing::WriteFile(path, BuildPdf(objects, "<< /Type /Pages /Kids [] /Count 0 >>"));
    for (size_t i = 0; i < std::size(variants); ++i) {
        const auto& v = variants[i];
        // qpdf's output is compared with the original text, not with our decoder's output. A fault
        // in the test encoder therefore shows here, and one in the decoder shows below.
        EXPECT_TRUE(QpdfFiltered(path, static_cast<int>(i) + 3) == text) << "qpdf, case " << i << ": " << v.label;
        auto dict = MakeObj<PdfDict>();
        dict->Set("Filter", MakeObj<PdfName>("LZWDecode"));
        auto parms = MakeObj<PdfDict>();
        // The stream does not record which value it was encoded with, so this must be the one
        // given to LzwEncode.
        parms->Set("EarlyChange", MakeObj<PdfInt>(v.earlyChange));
        dict->Set("DecodeParms", parms);
        EXPECT_TRUE(PdfStream(dict, encoded[i]).GetDecodedData() == text) << "case " << i << ": " << v.label;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
