/*
 * Signs small PDF files and checks the revision that signing appends, both as raw text and by
 * loading the result back through PdfDocument. SignWith fixes the time, so dates can be compared
 * as literal text. The expected object numbers follow from the input: new objects count up from
 * its highest number, signature first, then widget, then for a visible signature the appearance
 * and its font, and last a form if the input has none. The later tests call inner steps directly:
 * building the unfilled revision, finding and patching its placeholders, embedding the signature
 * and extracting the signed bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "features/signatures/SignatureEngine.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/OutcomeText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Signatures;
using Engine::ByteRangeInfo;
using Engine::PdfArray;
using Engine::PdfDict;
using Engine::PdfDocument;
using Engine::PdfStream;
using Engine::PdfStr;
using Engine::SignatureEngine;

namespace {

// Month, day, minute and second have one digit, so the expected texts show the zero padding too:
// D:20240305140709Z in /M and 2024-03-05 14:07 UTC in the appearance, which drops the seconds.
const DateTime kNow(2024, 3, 5, 14, 7, 9, DateTimeKind::Utc);

// The clock is not passed to SignCore; it works by being alive during the call, so it must stay a
// named local declared before it.
Bytes SignWith(const Bytes& input, const PdfSignOptions& options) {
    FixedClock clock(kNow);
    return PdfSigner::SignCore(input, options);
}

std::shared_ptr<PdfDict> DictOf(PdfDocument& doc, int32_t number) {
    return As<PdfDict>(doc.ResolveObject(number));
}

// A missing entry becomes "(none)", so a comparison fails with readable text instead of
// dereferencing null.
std::string TextOf(const std::shared_ptr<Engine::PdfObj>& obj) { return obj ? obj->ToPdfString() : "(none)"; }

// Position of "n 0 obj" after `from` (npos when absent).
size_t ObjectAt(const std::string& file, int n, size_t from) {
    // The search starts one byte early because the line feed that ends the input also counts as
    // the one before the first new object. The result is the position of that line feed, not of
    // the digit, and requiring it keeps "15 0 obj" from matching 5. `from` must be at least 1:
    // zero would wrap around and find nothing.
    return file.find("\n" + std::to_string(n) + " 0 obj\n", from - 1);
}

}  // namespace

// The two ranges together cover the whole file except the /Contents string with its angle
// brackets: the first runs from 0 up to '<', the second from just after '>' to the end.
TEST(SignedRevision, ByteRangeSurroundsTheContentsString) {
    const Bytes input = OnePage();
    const Bytes file = SignWith(input, Options());
    ASSERT_GT(file.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), file.begin())) << "the input is a prefix";
    const std::vector<int64_t> v = ByteRangeOf(file);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(file[v[1]], '<');
    // 16384 hex digits, room for a signature of 8192 bytes, plus the two angle brackets.
    EXPECT_EQ(v[2], v[1] + 16386);
    EXPECT_EQ(file[v[2] - 1], '>');
    EXPECT_EQ(v[2] + v[3], static_cast<int64_t>(file.size()));
    // Each value left-aligned and padded with spaces to ten characters.
    const std::string s = Str(file);
    // The ten spaces after the first 0 are nine of padding and one separator. The fixed width lets
    // the real values replace the placeholder without moving a byte behind it, which would make
    // the offsets themselves wrong.
    const std::string text = "/ByteRange [0          " + std::to_string(v[1]) +
                             std::string(10 - std::to_string(v[1]).size(), ' ') + " " + std::to_string(v[2]);
    EXPECT_NE(s.find(text), std::string::npos);
    EXPECT_EQ(s.substr(v[1] + 1, 2), "30") << "a DER sequence starts /Contents";
    EXPECT_EQ(s.substr(s.size() - 6), "%%EOF\n");
}

TEST(SignedRevision, OneLineFeedBeforeTheRevision) {
    const Bytes withLf = OnePage();
    // Drops the line feed that ends the file, to get an input whose last line is not closed.
    const Bytes withoutLf(withLf.begin(), withLf.end() - 1);
    for (const Bytes& input : {withLf, withoutLf}) {
        const std::string s = Str(SignWith(input, Options()));
        // An input that already ends in a line feed gets the first object directly behind it;
        // otherwise one line feed is added. Either way the input bytes stay as they were, and an
        // object header starts on its own line.
        const std::string expected = input.back() == '\n' ? "5 0 obj\n" : "\n5 0 obj\n";
        EXPECT_EQ(s.substr(input.size(), expected.size()), expected) << "input of " << input.size() << " bytes";
    }
}

TEST(SignedRevision, InvisibleSignatureObjectsAndOrder) {
    const Bytes input = OnePage();
    const Bytes file = SignWith(input, Options());
    const std::string s = Str(file);
    // Signature 5, widget 6, new form 7, then the catalog 1 and the page 3.
    size_t last = input.size() - 2;
    // `last` starts two below the input size because ObjectAt may return the input's own final
    // line feed, at size - 1, for object 5, and that must still count as greater. After that each
    // object has to lie behind the one before it.
    for (int n : {5, 6, 7, 1, 3}) {
        const size_t at = ObjectAt(s, n, input.size());
        ASSERT_NE(at, std::string::npos) << n;
        EXPECT_GT(at, last) << n;
        last = at;
    }
    // The objects are written in the order 5, 6, 7, 1, 3, but the table begins with the lowest
    // number. Neighbouring numbers share a subsection: "1 1", "3 1", and "5 3" for the three
    // objects 5 to 7. /Size is the highest number plus one, 8.
    const size_t xref = s.find("xref\n", last);
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(s.substr(xref, 13), "xref\n1 1\n" + s.substr(xref + 9, 4));
    EXPECT_NE(s.find("\n3 1\n", xref), std::string::npos);
    EXPECT_NE(s.find("\n5 3\n", xref), std::string::npos);
    EXPECT_NE(s.find("trailer\n<<\n/Size 8\n/Prev ", xref), std::string::npos);

    // Loading the finished file follows /Prev into the old table, so this part also shows that the
    // old and the new objects fit together.
    PdfDocument doc(file);
    doc.Load();
    auto catalog = doc.GetCatalog();
    EXPECT_EQ(TextOf(catalog->Get("AcroForm")), "7 0 R");
    auto form = DictOf(doc, 7);
    EXPECT_EQ(TextOf(form->Get("Fields")), "[6 0 R]");
    // Bit 1 says that signatures exist, bit 2 that the file may only be appended to: 1 + 2 = 3.
    EXPECT_EQ(TextOf(form->Get("SigFlags")), "3");
    EXPECT_EQ(TextOf(doc.Pages[0].Dict->Get("Annots")), "[6 0 R]");
    auto widget = DictOf(doc, 6);
    EXPECT_EQ(TextOf(widget->Get("Rect")), "[0 0 0 0]");
    EXPECT_EQ(TextOf(widget->Get("P")), "3 0 R");
    EXPECT_EQ(TextOf(widget->Get("T")), "(Signature1)");
    // Print (4) plus Locked (128).
    EXPECT_EQ(TextOf(widget->Get("F")), "132");
    EXPECT_EQ(TextOf(widget->Get("V")), "5 0 R");
    // An invisible signature has an empty rectangle and no appearance stream, which is why the
    // form gets number 7 here and 9 in the visible case.
    EXPECT_EQ(widget->Get("AP"), nullptr);
    auto sig = DictOf(doc, 5);
    EXPECT_EQ(TextOf(sig->Get("M")), "(D:20240305140709Z)");
    EXPECT_EQ(TextOf(sig->Get("Name")), "(Vorn Test Signer)");
    // An option that is not set leaves its key out altogether, unlike an empty signer name, which
    // is written as ().
    EXPECT_EQ(sig->Get("Reason"), nullptr);
}

TEST(SignedRevision, VisibleDefaultRectangleAndAppearance) {
    PdfSignOptions options = Options();
    options.Visible = true;
    options.PageNumber = 7;  // out of range: the first page
    const Bytes file = SignWith(OnePage(), options);
    const std::string s = Str(file);
    // The default box is 200 by 60 points with its corner at 36, 36, hence 236 and 96. The
    // appearance has its own coordinates, so its /BBox starts at 0 0.
    EXPECT_NE(s.find("/Rect [36.00 36.00 236.00 96.00]\n/AP <</N 7 0 R>>\n"), std::string::npos);
    EXPECT_NE(s.find("/BBox [0 0 200.00 60.00]\n/Resources <</Font <</F1 8 0 R>>>>\n"), std::string::npos);
    // Numbers and file order differ here: the appearance has the lower number 7 but is written
    // after its font 8.
    EXPECT_LT(ObjectAt(s, 8, 1), ObjectAt(s, 7, 1)) << "the font comes first";
    PdfDocument doc(file);
    doc.Load();
    EXPECT_EQ(TextOf(doc.GetCatalog()->Get("AcroForm")), "9 0 R");
    auto appearance = As<PdfStream>(doc.ResolveObject(7));
    ASSERT_TRUE(appearance);
    const std::string content = Str(appearance->GetDecodedData());
    // The first 104 characters are the background, the border and the text setup. The border is
    // inset by 0.5 on each side, so 200 by 60 becomes 199 by 59 and the 0.5 wide stroke stays
    // inside the box.
    EXPECT_EQ(content.substr(0, 104), "q\n0.95 0.95 0.95 rg\n0 0 200.00 60.00 re f\n0 0 0 RG\n0.5 w\n"
                                     "0.5 0.5 199.00 59.00 re S\nBT\n/F1 8 Tf\n0 0 0 rg\n");
    EXPECT_NE(content.find("4.00 46.00 Td\n(Signed by: Vorn Test Signer) Tj\n0.00 -12.00 Td\n"
                           "(Date: 2024-03-05 14:07 UTC) Tj\nET\nQ\n"),
              std::string::npos);
}

// Lines that no longer fit the box are left out, the location before the reason. By the offsets of
// the default box, four baselines at height 60 are 46, 34, 22 and 10. At 50 the fourth would be at
// 0 and the location goes; at 42 the third would be at 4 and the reason goes too.
TEST(SignedRevision, AppearanceLinesFitTheHeight) {
    struct Case {
        double height;
        bool reason, location;
    };
    for (const Case& c : {Case{60, true, true}, Case{50, true, false}, Case{42, false, false}}) {
        PdfSignOptions options = Options();
        options.Visible = true;
        options.Rectangle = PdfSignatureRectangle{10, 20, 150, c.height};
        options.Reason = u"Approved";
        options.Location = u"Berlin";
        // Parentheses and a backslash need escaping inside a literal string, and U+0100 lies
        // outside Latin-1, so the drawn text shows "?" in its place while /Name keeps the real
        // character.
        options.SignerName = u"A (B) \\ \u0100";
        const Bytes file = SignWith(OnePage(), options);
        PdfDocument doc(file);
        doc.Load();
        const std::string content = Str(As<PdfStream>(doc.ResolveObject(7))->GetDecodedData());
        EXPECT_EQ(content.find("(Reason: Approved) Tj") != std::string::npos, c.reason) << c.height;
        EXPECT_EQ(content.find("(Location: Berlin) Tj") != std::string::npos, c.location) << c.height;
        EXPECT_NE(content.find("(Signed by: A \\(B\\) \\\\ ?) Tj"), std::string::npos) << c.height;
        // Outside Latin-1 the /Name is kept as UTF-16.
        EXPECT_EQ(TextOf(DictOf(doc, 5)->Get("Name")), "<FEFF004100200028004200290020005C00200100>");
        // The rectangle is given as corner and size but written as two corners: 10 + 150 = 160,
        // and 20 plus the height. The text comes from the parsed numbers, so it reads 10.0
        // although the file itself is written with two decimals.
        EXPECT_EQ(TextOf(DictOf(doc, 6)->Get("Rect")),
                  "[10.0 20.0 160.0 " + Numbers::FormatPdfReal(20 + c.height) + "]");
    }
}

// An empty name is a value of its own: it is written as () and not replaced by the name that
// appears when the option is left alone.
TEST(SignedRevision, EmptySignerNameStaysEmpty) {
    PdfSignOptions options = Options();
    options.SignerName = u"";
    const std::string s = Str(SignWith(OnePage(), options));
    EXPECT_NE(s.find("/Name ()\n/M (D:20240305140709Z)\n>>\nendobj\n"), std::string::npos);
}

TEST(SignedRevision, IndirectFormRewrittenUnderItsNumber) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 2 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>");
    // The last argument is the generation, so this object is "5 2 obj".
    b.Object(5, "<< /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /SigFlags 1 >>", 2);
    b.Object(6, "<< /FT /Tx /T (Signature1) /Rect [0 0 10 10] /P 3 0 R >>");
    const Bytes input = b.FinishClassic("/Root 1 0 R");
    const Bytes file = SignWith(input, Options());
    const std::string s = Str(file);
    // The form keeps its number and its generation 2, because the catalog goes on pointing to 5 2
    // R. /DA is carried over, the new widget 8 is appended to /Fields, and /SigFlags rises from 1
    // to 3. The highest number in the input is 6, so the signature is 7 and no new form object is
    // needed.
    EXPECT_NE(s.find("5 2 obj\n<<\n/DA (/Helv 0 Tf 0 g)\n/Fields [6 0 R 8 0 R]\n/SigFlags 3\n>>\nendobj\n"),
              std::string::npos);
    EXPECT_EQ(ObjectAt(s, 1, input.size()), std::string::npos) << "the catalog is left alone";
    PdfDocument doc(file);
    doc.Load();
    EXPECT_EQ(TextOf(doc.Pages[0].Dict->Get("Annots")), "[6 0 R 8 0 R]");
    // A field "Signature1" exists: the new one takes the next free name.
    EXPECT_EQ(TextOf(DictOf(doc, 8)->Get("T")), "(Signature2)");
}

// The first signing adds 5, 6 and 7; the second adds signature 8 and widget 9 and extends the form
// that is already there. The first field must stay in /Fields, or its signature would drop out of
// the form.
TEST(SignedRevision, ResigningTakesTheNextFieldName) {
    const Bytes once = SignWith(OnePage(), Options());
    const Bytes twice = SignWith(once, Options());
    PdfDocument doc(twice);
    doc.Load();
    auto form = As<PdfDict>(doc.Resolve(doc.GetCatalog()->Get("AcroForm")));
    EXPECT_EQ(TextOf(form->Get("Fields")), "[6 0 R 9 0 R]");
    EXPECT_EQ(TextOf(DictOf(doc, 9)->Get("T")), "(Signature2)");
    EXPECT_EQ(TextOf(DictOf(doc, 6)->Get("T")), "(Signature1)");
}

TEST(SignedRevision, CrossReferenceStreamForStreamInputs) {
    const Bytes input = ReadFile(Fixture("objstm.pdf"));
    const Bytes file = SignWith(input, Options());
    // Cut to the revision alone, so that the searches below cannot match text of the input.
    const std::string s = Str(file).substr(input.size());
    PdfDocument source(input);
    source.Load();
    int32_t highest = 0;
    // New numbers start above the highest one in the source table, so the expectations hold
    // whatever the fixture contains.
    for (const auto& [n, e] : source.Xref()) highest = std::max(highest, n);
    // Signature, widget, form, then the stream itself one above the form.
    const std::string self = std::to_string(highest + 4) + " 0 obj\n<<\n/Type /XRef\n/Size " +
                             std::to_string(highest + 5) + "\n/W [1 2 1]\n/Index [";
    // The stream lists itself as well, so /Size is its own number plus one. /W gives the field
    // widths of an entry: one byte for the type, two for the offset, one for the generation.
    EXPECT_NE(s.find(self), std::string::npos) << s.substr(s.size() - 400);
    // The last /Index section has four entries: signature, widget, form and the stream itself.
    // /Prev points to where the source table starts.
    EXPECT_NE(s.find(" " + std::to_string(highest + 1) + " 4 ]\n/Prev " + std::to_string(source.StartXref) + "\n"),
              std::string::npos);
    PdfDocument doc(file);
    doc.Load();
    EXPECT_TRUE(doc.UsesXrefStream);
    // Both pages are still reachable, so the older entries are read through /Prev.
    EXPECT_EQ(doc.Pages.size(), 2u);
    EXPECT_TRUE(As<PdfDict>(doc.ResolveObject(highest + 1)));
}

TEST(SignedRevision, LargerSourceSizeIsKept) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
    const int64_t xref = b.XrefTable();
    // A /Size far above the highest object, 3, and an /Extra key that a new trailer does not take
    // over.
    b.Trailer("<< /Size 100 /Root 1 0 R /Info 2 0 R /ID [<01> <02>] /Extra 1 >>");
    b.StartXref(xref);
    const std::string s = Str(SignWith(b.Build(), Options()));
    // /Size stays at 100, so the new objects are numbered from 4 upwards; counting from 100 would
    // have forced it to 103. /Root, /Info and /ID are copied, since readers take them from the
    // newest trailer.
    EXPECT_NE(s.find("trailer\n<<\n/Size 100\n/Prev " + std::to_string(xref) +
                     "\n/Root 1 0 R\n/Info 2 0 R\n/ID [<01> <02>]\n>>\nstartxref\n"),
              std::string::npos);
}

TEST(SignedRevision, PlaceholderTextInEntriesIsNotPatched) {
    PdfSignOptions options = Options();
    // Both texts look just like the placeholders that signing fills in. A search for the pattern
    // could hit these strings instead, so signing must go by the recorded positions.
    options.Reason = u"/ByteRange [0000000000 0000000000 0000000000 0000000000]";
    options.Location = u"/Contents <" + std::u16string(16384, u'0') + u">";
    const Bytes file = SignWith(OnePage(), options);
    const std::string s = Str(file);
    EXPECT_NE(s.find("/Reason (/ByteRange [0000000000 0000000000 0000000000 0000000000])"), std::string::npos);
    // A signature that verifies shows that the real placeholders were filled, not the copies in
    // the entries.
    const auto result = SignatureEngine::Verify(file);
    EXPECT_TRUE(result.IsValid) << Text::Utf8Encode(result.ValidationMessage.value_or(u""));
}

TEST(SignedRevision, RefusedInputsAndOptions) {
    const std::string encrypted = SourcePath("tests/fixtures/security/r4.pdf");
    PdfBuilder direct;
    direct.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    direct.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
    // The trailer holds the catalog itself instead of a reference, so there is no object number
    // under which a changed catalog could be written.
    const Bytes directCatalog = direct.FinishClassic("/Root << /Type /Catalog /Pages 2 0 R >>");
    struct Case {
        std::string label;
        std::function<void()> call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no input", [] { PdfSigner::Sign("", "out.pdf", Options()); },
         "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {"no output", [] { PdfSigner::Sign("in.pdf", "", Options()); },
         "ArgumentNullException: Value cannot be null. (Parameter 'outputPath')"},
        {"no options", [] { PdfSigner::Sign("in.pdf", "out.pdf", std::nullopt); },
         "ArgumentNullException: Value cannot be null. (Parameter 'options')"},
        {"no certificate", [] { PdfSigner::SignCore(OnePage(), PdfSignOptions{}); },
         "ArgumentException: Certificate is required for signing. (Parameter 'options')"},
        {"encrypted", [&] { PdfSigner::SignCore(ReadFile(encrypted), Options(Cert("signer.der", u""))); },
         "NotSupportedException: Encrypted PDF files are not supported. Remove the password protection and try "
         "again."},
        {"no private key", [] { PdfSigner::SignCore(OnePage(), Options(Cert("signer.pem", u""))); },
         "ArgumentException: The certificate must include a private key for signing. (Parameter 'Certificate')"},
        {"direct catalog", [&] { PdfSigner::SignCore(directCatalog, Options()); },
         "InvalidOperationException: Cannot sign a document whose catalog is not an indirect dictionary."},
    };
    // A call that does not throw yields "no error", so a refusal that stops working shows up as a
    // plain text difference under its label.
    for (const Case& c : cases)
        EXPECT_EQ(Outcome([&] {
                      c.call();
                      return std::string("no error");
                  }),
                  c.expected)
            << c.label;
}

TEST(SignedRevision, PlaceholderChecksAndEmbedding) {
    PdfDocument doc(OnePage());
    doc.Load();
    Engine::SignatureParams params;
    params.Certificate = Cert();
    const Engine::UnfilledRevision revision = SignatureEngine::BuildSignedRevision(doc, params);
    const ByteRangeInfo range = SignatureEngine::FindPlaceholders(revision.Data, revision.Placeholders);
    // The recorded position of /Contents is that of '<', so it is also the length of the first
    // range, and the hex digits start one byte later.
    EXPECT_EQ(range.Length1, revision.Placeholders.Contents);
    EXPECT_EQ(range.HexStart, range.Length1 + 1);
    EXPECT_EQ(range.PlaceholderStart, revision.Placeholders.ByteRange);
    // Four values of ten digits, three spaces and two brackets: 40 + 3 + 2 = 45.
    EXPECT_EQ(range.PlaceholderEnd, range.PlaceholderStart + 45);

    // Moves the recorded positions by a few bytes, to show that FindPlaceholders checks what
    // stands there before anything is overwritten.
    auto find = [&](int64_t byteRangeShift, int64_t contentsShift) {
        return Outcome([&] {
            SignatureEngine::FindPlaceholders(revision.Data,
                                              {revision.Placeholders.ByteRange + byteRangeShift,
                                               revision.Placeholders.Contents + contentsShift});
            return std::string("found");
        });
    };
    EXPECT_EQ(find(0, 0), "found");
    EXPECT_EQ(find(0, 1), "InvalidOperationException: Cannot find signature placeholder in PDF data.");
    // Brings the position to exactly -1, so a negative offset has to be refused before it is used
    // as an index.
    EXPECT_EQ(find(0, -1 - revision.Placeholders.Contents),
              "InvalidOperationException: Cannot find signature placeholder in PDF data.");
    EXPECT_EQ(find(1, 0), "InvalidOperationException: Cannot find ByteRange placeholder in PDF data.");

    ByteRangeInfo narrow = range;
    // The padded values fill the 45 characters exactly, so one less is already too narrow.
    narrow.PlaceholderEnd -= 1;
    EXPECT_EQ(Outcome([&] {
                  SignatureEngine::PatchByteRange(revision.Data, narrow);
                  return std::string("patched");
              }),
              "InvalidOperationException: ByteRange value exceeds placeholder space.");

    // The largest signature that fits: 8192 bytes become 16384 upper-case digits, and the closing
    // '>' behind them must survive. One byte more is refused, since the surplus digits would run
    // over the bytes that follow.
    const Bytes full(8192, 0xAB);
    const Bytes embedded = SignatureEngine::EmbedSignature(revision.Data, range, full);
    std::string digits;
    for (int i = 0; i < 8192; ++i) digits += "AB";
    EXPECT_EQ(Str(embedded).substr(range.HexStart, 16384), digits) << "8,192 bytes fill the placeholder";
    EXPECT_EQ(embedded[range.HexStart + 16384], '>');
    EXPECT_EQ(Outcome([&] {
                  SignatureEngine::EmbedSignature(revision.Data, range, Bytes(8193, 1));
                  return std::string("embedded");
              }),
              "InvalidOperationException: PKCS#7 signature (8193 bytes) exceeds the placeholder size (8192 bytes). "
              "The signature cannot be embedded.");
}

TEST(SignedRevision, ExtractByteRanges) {
    const Bytes data = {'a', 'b', 'c', 'd', 'e', 'f'};
    struct Case {
        int64_t o1, l1, o2, l2;
        std::string expected;
    };
    // Each range is judged by itself, and one that is not wholly inside the six bytes adds nothing
    // instead of being clipped: 5 + 2 = 7 is too far, so the result is "ab" and not "abf". An
    // empty range at the very end is fine. With INT64_MAX as offset, adding the length would
    // overflow, so the bounds check has to work without that sum.
    for (const Case& c : {Case{0, 2, 4, 2, "abef"}, Case{0, 6, 6, 0, "abcdef"}, Case{-1, 2, 4, 2, "ef"},
                          Case{0, 2, 5, 2, "ab"}, Case{0, 0, 1, 1, "b"}, Case{0, 2, 4, -1, "ab"},
                          Case{0, 2, INT64_MAX, 2, "ab"}}) {
        EXPECT_EQ(Str(SignatureEngine::ExtractByteRanges(data, c.o1, c.l1, c.o2, c.l2)), c.expected)
            << c.o1 << " " << c.l1 << " " << c.o2 << " " << c.l2;
    }
}

TEST(SignedRevision, LiteralEscapesAndSigningDate) {
    // Just the parentheses and the backslash get a backslash in front; the line feed and the byte
    // E9 pass through unchanged.
    EXPECT_EQ(SignatureEngine::EscapeLiteral("a(b)c\\d\n\xE9"), "a\\(b\\)c\\\\d\n\xE9");
    EXPECT_EQ(SignatureEngine::FormatSigningDate(DateTime(2009, 1, 2, 3, 4, 5, DateTimeKind::Utc)),
              "D:20090102030405Z");
}
