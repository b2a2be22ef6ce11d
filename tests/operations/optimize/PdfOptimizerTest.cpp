#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "support/OutcomeText.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "operations/optimize/DuplicateObjectFinder.h"
#include "operations/optimize/ImageResampler.h"
#include "operations/optimize/PdfOptimizer.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using Vorn::Pagewright::Testing::Outcome;
using Vorn::Pagewright::Testing::PdfBuilder;

namespace {

// A catalog (1), a page tree (2) over the given page numbers and further
// objects, with a classic table.
struct OptFile {
    std::vector<int32_t> kids{3};
    std::string trailerExtra;
    PdfBuilder b;

    OptFile() {
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    }
    Bytes Finish() {
        std::string k;
        for (int32_t n : kids) k += std::to_string(n) + " 0 R ";
        b.Object(2, "<< /Type /Pages /Kids [" + k + "] /Count " + std::to_string(kids.size()) + " >>");
        return b.FinishClassic("/Root 1 0 R " + trailerExtra);
    }
};

std::string BytesText(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct OptimizedFile {
    Bytes data;
    PdfOptimizeResult result;
    std::unique_ptr<PdfDocument> doc;
};

OptimizedFile OptimizeBytes(Bytes input, const PdfOptimizeOptions& options = {}) {
    PdfOptimizer::Optimized o = PdfOptimizer::OptimizeCore(std::move(input), options);
    OptimizedFile out{o.Data, o.Result, std::make_unique<PdfDocument>(o.Data)};
    out.doc->Load();
    return out;
}

std::string WrittenObject(PdfDocument& doc, int32_t number) {
    PdfObjPtr obj = doc.ResolveObject(number);
    return obj ? obj->ToPdfString() : "none";
}

}  // namespace

TEST(PdfOptimizer, CompressesOnlyUnfilteredStreams) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    const std::string content = "0 0 1 rg 10 10 100 100 re f\n";
    f.b.Stream(4, "", content);
    f.b.Stream(5, "/Filter []", "AAAA");                       // an empty array is no filter
    f.b.Stream(6, "/Filter 8 0 R", "BBBB");                    // an indirect /Filter counts as filtered
    f.b.Stream(7, "/Filter /ASCIIHexDecode", "4142>");         // filtered: kept as stored
    f.b.Stream(9, "", "");                                     // empty: nothing to compress
    f.b.Object(8, "/ASCIIHexDecode");
    OptimizedFile out = OptimizeBytes(f.Finish());
    EXPECT_EQ(out.result.StreamsCompressed, 2);
    EXPECT_EQ(out.result.DuplicatesRemoved, 0);
    auto s4 = As<PdfStream>(out.doc->ResolveObject(4));
    ASSERT_TRUE(s4);
    EXPECT_EQ(s4->Dict->ToPdfString(), "<</Length " + std::to_string(s4->Data.size()) + "\n/Filter /FlateDecode\n>>");
    EXPECT_EQ(BytesText(s4->GetDecodedData()), content);
    EXPECT_EQ(As<PdfStream>(out.doc->ResolveObject(5))->Dict->GetName("Filter"), "FlateDecode");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(6))->Data), "BBBB");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(7))->Data), "4142>");
    EXPECT_EQ(As<PdfStream>(out.doc->ResolveObject(9))->Data.size(), 0u);

    PdfOptimizeOptions off;
    off.CompressStreams = false;
    OptFile g;
    g.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    g.b.Stream(4, "", content);
    OptimizedFile kept = OptimizeBytes(g.Finish(), off);
    EXPECT_EQ(kept.result.StreamsCompressed, 0);
    EXPECT_EQ(BytesText(As<PdfStream>(kept.doc->ResolveObject(4))->Data), content);
}

TEST(PdfOptimizer, DropsDuplicatesAndRemapsReferences) {
    OptFile f;
    f.kids = {3, 4};
    // Two pages with identical dictionaries are never merged.
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>");
    f.b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>");
    f.b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 8 0 R /Other [7 0 R 6 0 R] >>");
    // Font descriptors with the same entries in another order.
    f.b.Object(6, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 >>");
    f.b.Object(8, "<< /Flags 32 /FontName /Helvetica /Type /FontDescriptor >>");
    f.b.Object(7, "<< /FontName /Helvetica /Type /FontDescriptor /Flags 32 >>");
    // Streams: same data under a direct and an indirect /Length differ.
    f.b.Stream(10, "/Subtype /Image", "0123456789");
    f.b.Stream(11, "/Subtype /Image", "0123456789");
    f.b.Object(12, "<< /Subtype /Image /Length 13 0 R >>\nstream\n0123456789\nendstream");
    f.b.Object(13, "10");
    f.b.Object(14, "[1 2 (three)]");
    f.b.Object(15, "[1 2 (three)]");
    f.b.Object(16, "[10 0 R 11 0 R 12 0 R 15 0 R]");
    OptimizedFile out = OptimizeBytes(f.Finish());
    // 7 and 8 -> 6, 11 -> 10, 15 -> 14; pages 3 and 4 stay.
    EXPECT_EQ(out.result.DuplicatesRemoved, 4);
    EXPECT_EQ(WrittenObject(*out.doc, 7), "none");
    EXPECT_EQ(WrittenObject(*out.doc, 8), "none");
    EXPECT_EQ(WrittenObject(*out.doc, 11), "none");
    EXPECT_EQ(WrittenObject(*out.doc, 15), "none");
    EXPECT_NE(WrittenObject(*out.doc, 4), "none");
    ASSERT_EQ(out.doc->PageCount(), 2);
    EXPECT_EQ(WrittenObject(*out.doc, 5),
              "<</Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/FontDescriptor 6 0 R\n/Other [6 0 R 6 0 R]\n>>");
    EXPECT_EQ(WrittenObject(*out.doc, 16), "[10 0 R 10 0 R 12 0 R 14 0 R]");
    EXPECT_NE(WrittenObject(*out.doc, 12), "none");

    PdfOptimizeOptions keep;
    keep.RemoveDuplicateObjects = false;
    OptFile g;
    g.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    g.b.Object(4, "[1]");
    g.b.Object(5, "[1]");
    OptimizedFile all = OptimizeBytes(g.Finish(), keep);
    EXPECT_EQ(all.result.DuplicatesRemoved, 0);
    EXPECT_EQ(WrittenObject(*all.doc, 5), "[1]");
}

TEST(PdfOptimizer, GenerationsBecomeZero) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /A 4 2 R /B 4 1 R /C 5 0 R /D 99 3 R >>");
    f.b.Object(4, "<< /Kind /Gen2 >>", 2);
    f.b.Object(5, "<< /Kind /Gen2 >>", 3);
    OptimizedFile out = OptimizeBytes(f.Finish());
    // 5 duplicates 4; (4, 2) names 4, (4, 1) and (5, 0) name nothing; a
    // number without an entry is left alone.
    EXPECT_EQ(out.result.DuplicatesRemoved, 1);
    EXPECT_EQ(WrittenObject(*out.doc, 3),
              "<</Type /Page\n/Parent 2 0 R\n/MediaBox [0 0 200 200]\n/A 4 0 R\n/B null\n/C null\n/D 99 3 R\n>>");
    EXPECT_NE(BytesText(out.data).find("\n4 0 obj\n"), std::string::npos);
}

TEST(PdfOptimizer, RemoveMetadataDropsTheInfoObject) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    f.b.Object(4, "<< /Title (Wombat Title) /Producer (Hand) /Author 6 0 R /Keys 7 0 R >>");
    f.b.Object(6, "(Indirect Author)");
    f.b.Object(7, "[(kept)]");
    // A duplicate of the Info dictionary.
    f.b.Object(5, "<< /Title (Wombat Title) /Producer (Hand) /Author 6 0 R /Keys 7 0 R >>");
    f.trailerExtra = "/Info 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] /Extra 1";
    const Bytes input = f.Finish();

    OptimizedFile kept = OptimizeBytes(input);
    EXPECT_NE(BytesText(kept.data).find("/Info 4 0 R"), std::string::npos);
    EXPECT_EQ(kept.result.DuplicatesRemoved, 1);
    EXPECT_EQ(kept.doc->Trailer()->ToPdfString(),
              "<</Size 8\n/Root 1 0 R\n/Info 4 0 R\n/ID [<00112233445566778899aabbccddeeff> "
              "<00112233445566778899aabbccddeeff>]\n>>");

    PdfOptimizeOptions remove;
    remove.RemoveMetadata = true;
    OptimizedFile gone = OptimizeBytes(input, remove);
    EXPECT_EQ(gone.result.DuplicatesRemoved, 0);
    EXPECT_EQ(BytesText(gone.data).find("/Info"), std::string::npos);
    EXPECT_EQ(WrittenObject(*gone.doc, 4), "none");
    EXPECT_EQ(WrittenObject(*gone.doc, 6), "none");
    EXPECT_EQ(BytesText(gone.data).find("Indirect Author"), std::string::npos);
    EXPECT_EQ(WrittenObject(*gone.doc, 7), "[(kept)]");
    // The copy at 5 is no longer a duplicate of anything written.
    EXPECT_EQ(WrittenObject(*gone.doc, 5), "<</Title (Wombat Title)\n/Producer (Hand)\n/Author 6 0 R\n/Keys 7 0 R\n>>");
}

TEST(PdfOptimizer, ObjectAndCrossReferenceStreamsAreNotCopied) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.ObjectStream(5, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"}});
    b.Stream(4, "", "0 0 m 10 10 l S\n");
    OptimizedFile out = OptimizeBytes(b.FinishXrefStream(6, "/Root 1 0 R"));
    EXPECT_EQ(WrittenObject(*out.doc, 5), "none");
    EXPECT_EQ(WrittenObject(*out.doc, 6), "none");
    EXPECT_EQ(out.doc->PageCount(), 1);
    EXPECT_EQ(BytesText(out.data).find("/ObjStm"), std::string::npos);
    EXPECT_EQ(BytesText(out.data).find("/XRef"), std::string::npos);
    EXPECT_EQ(out.doc->Trailer()->ToPdfString(), "<</Size 5\n/Root 1 0 R\n>>");
}

TEST(PdfOptimizer, Fingerprints) {
    auto stream = MakeObj<PdfStream>();
    stream->Dict->Set("B", MakeObj<PdfInt>(1));
    stream->Dict->Set("A", MakeObj<PdfName>("X y"));
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*stream), "STREAM|<</A /X#20y\n/B 1\n>>|DATA:EMPTY");
    stream->Data = Bytes{'a', 'b', 'c'};
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*stream),
              "STREAM|<</A /X#20y\n/B 1\n>>|DATA:BA-78-16-BF-8F-01-CF-EA-41-41-40-DE-5D-AE-22-23-B0-03-61-A3-96-17-7A-"
              "9C-B4-10-FF-61-F2-00-15-AD|LEN:3");
    auto dict = MakeObj<PdfDict>();
    dict->Set("b", MakeObj<PdfInt>(2));
    dict->Set("B", MakeObj<PdfRef>(4, 1));
    auto inner = MakeObj<PdfDict>();
    inner->Set("Z", MakeObj<PdfInt>(1));
    inner->Set("Y", MakeObj<PdfInt>(2));
    dict->Set("A", inner);
    // Keys in ordinal order ("B" < "b"); the nested dictionary in its own order.
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*dict), "DICT|<</A <</Z 1\n/Y 2\n>>\n/B 4 1 R\n/b 2\n>>");
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(PdfArray({MakeObj<PdfInt>(1), MakeObj<PdfStr>("x")})), "[1 (x)]");
}

TEST(PdfOptimizer, ColorComponents) {
    struct {
        const char* space;
        int32_t expected;
    } cases[] = {
        {"/DeviceGray", 1}, {"/CalGray", 1}, {"/DeviceRGB", 3}, {"/CalRGB", 3}, {"/DeviceCMYK", 4},
        {"[/Separation /Spot /DeviceCMYK 9 0 R]", 1}, {"[/ICCBased 7 0 R]", 0}, {"[/Indexed /DeviceRGB 1 <>]", 0},
        {"[/DeviceN [/A] /DeviceCMYK 9 0 R]", 0}, {"/Pattern", 0}, {"7 0 R", 0}, {"[]", 0},
    };
    for (const auto& c : cases) {
        OptFile f;
        f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        f.b.Object(4, std::string("<< /ColorSpace ") + c.space + " >>");
        f.b.Object(7, "<< /N 3 >>");
        Bytes file = f.Finish();
        PdfDocument doc(file);
        doc.Load();
        auto image = As<PdfDict>(doc.ResolveObject(4));
        ASSERT_TRUE(image) << c.space;
        EXPECT_EQ(PdfOptimizer::GetColorComponents(*image), c.expected) << c.space;
    }
}

TEST(PdfOptimizer, Errors) {
    auto run = [](const std::string& in, const std::string& out) {
        return Outcome([&] {
            PdfOptimizer::Optimize(in, out);
            return std::string("ok");
        });
    };
    EXPECT_EQ(run("", ""), "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')");
    EXPECT_EQ(run("/no/such.pdf", ""), "ArgumentNullException: Value cannot be null. (Parameter 'outputPath')");
    const std::string dir = Testing::TempDir();
    const std::string out = dir + "/enc.pdf";
    EXPECT_EQ(run(dir + "/missing.pdf", out), "FileNotFoundException: Could not find file '" + dir + "/missing.pdf'.");
    EXPECT_EQ(run(Testing::SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"), out),
              "NotSupportedException: Encrypted PDF files are not supported. Remove the password protection and try "
              "again.");
    // A trailer whose /Root does not resolve: refused, nothing written.
    PdfBuilder b;
    b.Object(3, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    Testing::WriteFile(dir + "/noroot.pdf", b.FinishClassic("/Root 1 0 R"));
    EXPECT_EQ(run(dir + "/noroot.pdf", dir + "/noroot-out.pdf"),
              "InvalidDataException: PDF has no readable catalog; nothing was optimized.");
    EXPECT_FALSE(std::filesystem::exists(dir + "/noroot-out.pdf"));
}

TEST(PdfOptimizer, SizesAndPercent) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    f.b.Stream(4, "", std::string(3000, 'q'));
    const Bytes input = f.Finish();
    const std::string dir = Testing::TempDir();
    Testing::WriteFile(dir + "/in.pdf", input);
    PdfOptimizeResult r = PdfOptimizer::Optimize(dir + "/in.pdf", dir + "/out.pdf");
    const Bytes output = Testing::ReadFile(dir + "/out.pdf");
    EXPECT_EQ(r.OriginalSize, static_cast<int64_t>(input.size()));
    EXPECT_EQ(r.OptimizedSize, static_cast<int64_t>(output.size()));
    EXPECT_EQ(r.BytesSaved, r.OriginalSize - r.OptimizedSize);
    EXPECT_EQ(r.ReductionPercent,
              Numbers::RoundHalfEven(static_cast<double>(r.BytesSaved) / static_cast<double>(r.OriginalSize) * 100, 2));
    EXPECT_GT(r.ReductionPercent, 50.0);
    EXPECT_EQ(r.StreamsCompressed, 1);
}

TEST(PdfOptimizer, DownsamplesOrWritesAsStored) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /A 10 0 R /B 11 "
                  "0 R /C 12 0 R /D 13 0 R /E 10 0 R >> >> >>");
    std::string gray;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 700; ++x) gray.push_back(static_cast<char>((x * 7 + y * 31) % 256));
    const std::string image = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    f.b.Stream(10, image + "/Width 700 /Decode [1 0] /Height 10 /Interpolate true", gray);
    // Hostile sizes: far more samples than any stream may hold.
    f.b.Stream(11, image + "/Width 100000 /Height 100000", "xx");
    // JPEG data behind Flate decodes to no samples.
    f.b.Stream(12, image + "/Width 700 /Height 10 /Filter [/FlateDecode /DCTDecode]", "not flate");
    f.b.Stream(13, image + "/Width 700 /Height 10 /Filter /FlateDecode", "not flate either");
    PdfOptimizeOptions options;
    options.DownsampleImages = true;
    options.MaxImageDpi = 72;  // 612 x 792 pixels
    OptimizedFile out = OptimizeBytes(f.Finish(), options);
    EXPECT_EQ(out.result.ImagesDownsampled, 1);
    EXPECT_EQ(out.result.StreamsCompressed, 1);  // 11, unfiltered
    auto small = As<PdfStream>(out.doc->ResolveObject(10));
    ASSERT_TRUE(small);
    // scale = min(612 / 700, 792 / 10): 612 x 8.
    EXPECT_EQ(small->Dict->ToPdfString(),
              "<</Type /XObject\n/Subtype /Image\n/ColorSpace /DeviceGray\n/BitsPerComponent 8\n/Decode [1 0]\n"
              "/Interpolate true\n/Width 612\n/Height 8\n/Length " +
                  std::to_string(small->Data.size()) + "\n/Filter /FlateDecode\n>>");
    const Bytes source(gray.begin(), gray.end());
    EXPECT_EQ(small->GetDecodedData(),
              ImageResampler::Resample(std::span<const uint8_t>(source), 700, 10, 1, 612, 8));
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(12))->Data), "not flate");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(13))->Data), "not flate either");
    EXPECT_EQ(As<PdfStream>(out.doc->ResolveObject(11))->GetDecodedData(), (Bytes{'x', 'x'}));
}
