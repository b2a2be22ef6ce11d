/*
 * Pins the exact JSON text of the inspection results: document info, page content, the structure
 * dump, encryption data and extracted text. Where a default value is serialized beside a filled
 * one, the pair shows which members are written regardless and which appear when set. Page content
 * and extracted text are also read back. The long text cases build their expected JSON with the
 * writer's own escaping routine, so they check order and joining, not the escapes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/CliResponse.h"
#include "cli/shapes/InspectShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

TEST(CliShapesInspect, DocumentInfo) {
    PdfDocumentInfo empty;
    // The version is written even when empty, while the unset title, author, producer, creator and
    // dates are missing from the output.
    EXPECT_EQ(CliJsonContext::Serialize(empty),
              "{\"version\":\"\",\"pageCount\":0,\"isEncrypted\":false,\"hasFormFields\":false,\"formFieldCount\":0,"
              "\"hasDigitalSignatures\":false,\"fontsUsed\":[],\"pages\":[]}");

    PdfDocumentInfo full;
    full.Version = u"1.7";
    full.PageCount = 2;
    full.Title = u"A \"quoted\" caf\u00E9";
    // An empty author still counts as set, so it is written as an empty string and not left out as
    // in the default case.
    full.Author = u"";
    full.Producer = u"P";
    full.Creator = u"C<>";
    full.CreationDate = DateTime(2000, 1, 2, 3, 4, 5, DateTimeKind::Utc);
    full.ModificationDate = DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc);
    full.IsEncrypted = true;
    full.HasFormFields = true;
    full.FormFieldCount = 3;
    full.HasDigitalSignatures = true;
    full.FontsUsed = {u"Helvetica", u"F2"};
    PdfPageInfo page;
    page.PageNumber = 1;
    page.WidthInPoints = 595.2756;
    page.HeightInPoints = 841.8898;
    page.CharacterCount = 12;
    page.FontsUsed = {u"Helvetica", u"Helvetica"};
    // The second page is left at its defaults, and its zeros and empty font list are written, not
    // omitted. The repeated font name of the first page is kept.
    full.Pages = {page, PdfPageInfo{}};
    EXPECT_EQ(CliJsonContext::Serialize(full),
              "{\"version\":\"1.7\",\"pageCount\":2,\"title\":\"A \\u0022quoted\\u0022 caf\\u00E9\",\"author\":\"\","
              "\"producer\":\"P\",\"creator\":\"C\\u003C\\u003E\",\"creationDate\":\"2000-01-02T03:04:05Z\","
              "\"modificationDate\":\"2024-01-31T12:00:00Z\",\"isEncrypted\":true,\"hasFormFields\":true,"
              "\"formFieldCount\":3,\"hasDigitalSignatures\":true,\"fontsUsed\":[\"Helvetica\",\"F2\"],"
              "\"pages\":[{\"pageNumber\":1,\"widthInPoints\":595.2756,\"heightInPoints\":841.8898,"
              "\"characterCount\":12,\"fontsUsed\":[\"Helvetica\",\"Helvetica\"]},{\"pageNumber\":0,"
              "\"widthInPoints\":0,\"heightInPoints\":0,\"characterCount\":0,\"fontsUsed\":[]}]}");
}

TEST(CliShapesInspect, PageContentInfo) {
    // The last entry holds a kind without a declared name, which is written as the number 7 in
    // place of a name. The ratio 1e-5 on page 3 fixes the form of small numbers: 1E-05, with a
    // capital E and a two-digit exponent.
    std::vector<PageContentInfo> pages = {
        PageContentInfo(1, PageContentKind::Digital, 0, 0, 0, false),
        PageContentInfo(2, PageContentKind::AlreadyOcrd, 2000, 0.25, 1, true),
        PageContentInfo(3, PageContentKind::Scanned, 4, 1e-5, 0.5, false),
        PageContentInfo(4, PageContentKind::Empty, 0, 0, 0, false),
        PageContentInfo(5, static_cast<PageContentKind>(7), 0, 0, 0, false),
    };
    const std::string json =
        "[{\"pageNumber\":1,\"kind\":\"Digital\",\"textCharCount\":0,\"textCoverageRatio\":0,"
        "\"imageCoverageRatio\":0,\"hasInvisibleTextLayer\":false},"
        "{\"pageNumber\":2,\"kind\":\"AlreadyOcrd\",\"textCharCount\":2000,\"textCoverageRatio\":0.25,"
        "\"imageCoverageRatio\":1,\"hasInvisibleTextLayer\":true},"
        "{\"pageNumber\":3,\"kind\":\"Scanned\",\"textCharCount\":4,\"textCoverageRatio\":1E-05,"
        "\"imageCoverageRatio\":0.5,\"hasInvisibleTextLayer\":false},"
        "{\"pageNumber\":4,\"kind\":\"Empty\",\"textCharCount\":0,\"textCoverageRatio\":0,"
        "\"imageCoverageRatio\":0,\"hasInvisibleTextLayer\":false},"
        "{\"pageNumber\":5,\"kind\":7,\"textCharCount\":0,\"textCoverageRatio\":0,"
        "\"imageCoverageRatio\":0,\"hasInvisibleTextLayer\":false}]";
    EXPECT_EQ(CliJsonContext::Serialize(pages), json);
    // The array of analyze-pages is the data of the envelope.
    CliResponse<std::vector<PageContentInfo>> response;
    response.Success = true;
    // Data takes the address of the vector, so pages must stay alive until the response has been
    // serialized.
    response.Data = &pages;
    EXPECT_EQ(CliJsonContext::Serialize(response), "{\"success\":true,\"data\":" + json + "}");

    // Read back through the creator, also with members in another order,
    // in other case, missing or unknown.
    std::optional<std::vector<PageContentInfo>> back = CliJsonContext::DeserializeUtf8<std::vector<PageContentInfo>>(json);
    ASSERT_TRUE(back);
    // Equality covers the undeclared kind too: the number 7 reads back without an error, unlike
    // the unknown name Sideways below.
    EXPECT_EQ(*back, pages);
    // Missing members read as zero, false or Digital. Names of members and kinds match in other
    // letter case, a kind may be given as a number, with 2 for AlreadyOcrd, and the last value of
    // a repeated member stays, so 0.5 followed by 0.75 gives 0.75.
    struct Case {
        const char* json;
        PageContentInfo expected;
    } cases[] = {
        {"{}", PageContentInfo(0, PageContentKind::Digital, 0, 0, 0, false)},
        {"{\"HASINVISIBLETEXTLAYER\":true,\"kind\":\"scanned\",\"extra\":{\"a\":[1]},\"PageNumber\":9}",
         PageContentInfo(9, PageContentKind::Scanned, 0, 0, 0, true)},
        {"{\"kind\":2,\"textCoverageRatio\":0.5,\"textCoverageRatio\":0.75}",
         PageContentInfo(0, PageContentKind::AlreadyOcrd, 0, 0.75, 0, false)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::optional<PageContentInfo> v = CliJsonContext::DeserializeUtf8<PageContentInfo>(cases[i].json);
        ASSERT_TRUE(v) << "case " << i;
        EXPECT_EQ(*v, cases[i].expected) << "case " << i;
    }
    // An array in place of the object, an unknown kind name, a null number and a fraction for an
    // integer are refused, not replaced by defaults.
    const char* bad[] = {"[]", "{\"kind\":\"Sideways\"}", "{\"pageNumber\":null}", "{\"pageNumber\":1.5}"};
    for (size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(CliJsonContext::DeserializeUtf8<PageContentInfo>(bad[i]), JsonException) << "case " << i;
}

TEST(CliShapesInspect, StructureDump) {
    PdfStructureDump empty;
    // The three maps are written as {} and the two lists as [] when empty; unset texts such as the
    // file name, load error and encryption names are absent.
    EXPECT_EQ(CliJsonContext::Serialize(empty),
              "{\"fileSizeBytes\":0,\"version\":\"\",\"pageCount\":0,\"totalObjects\":0,\"streamObjectCount\":0,"
              "\"xrefEntryCount\":0,\"unresolvableObjects\":0,\"usesXrefStreams\":false,\"isEncrypted\":false,"
              "\"encryptionVersion\":0,\"encryptionRevision\":0,\"encryptionKeyLengthBits\":0,"
              "\"encryptionPermissionFlags\":0,\"hasAcroForm\":false,\"hasDigitalSignature\":false,"
              "\"hasEmbeddedFiles\":false,\"isPortfolio\":false,\"filterChains\":{},\"fontSubtypes\":{},"
              "\"fontEncodings\":{},\"unsupportedStreams\":[],\"notes\":[]}");

    PdfStructureDump d;
    d.FileName = u"a\\b.pdf";
    // This size exceeds 4294967295, the largest unsigned 32-bit value, so a narrower member or
    // writer would change the digits.
    d.FileSizeBytes = 5000000000;
    d.LoadError = u"InvalidOperationException: x";
    d.Version = u"1.4";
    d.PageCount = 1;
    d.TotalObjects = 2;
    d.StreamObjectCount = 3;
    d.XrefEntryCount = 4;
    d.UnresolvableObjects = 5;
    d.UsesXrefStreams = true;
    d.Producer = u"p";
    d.Creator = u"c";
    d.IsEncrypted = true;
    d.EncryptionVersion = 4;
    d.EncryptionRevision = 4;
    d.EncryptionKeyLengthBits = 128;
    d.EncryptionPermissionFlags = -1540;
    d.EncryptionFilterName = u"Standard";
    d.EncryptionSubFilter = u"S";
    d.EncryptionStmF = u"StdCF";
    d.EncryptionStrF = u"StdCF";
    d.EncryptionEFF = u"E";
    d.HasAcroForm = d.HasDigitalSignature = d.HasEmbeddedFiles = d.IsPortfolio = true;
    // The map keeps the order in which keys are set: FlateDecode comes before (none), although
    // sorting by character would put the parenthesis first. In the next map Type1 and type1 stay
    // separate keys.
    d.FilterChains.Set(u"FlateDecode", 2);
    d.FilterChains.Set(u"(none)", 1);
    d.FontSubtypes.Set(u"Type1", 1);
    d.FontSubtypes.Set(u"type1", 2);
    d.FontEncodings.Set(u"(custom dict)", 1);
    // Left at its defaults, this entry shows that subType is omitted when unset, while the empty
    // filter chain and error are written.
    UnsupportedStreamInfo bare;
    UnsupportedStreamInfo s;
    s.ObjectNumber = 7;
    s.FilterChain = u"LZWDecode";
    s.SubType = u"Image";
    s.Length = 10;
    s.Error = u"InvalidDataException: bad";
    d.UnsupportedStreams = {bare, s};
    d.Notes = {u"obj 9: resolve failed \u2014 x"};
    EXPECT_EQ(CliJsonContext::Serialize(d),
              "{\"fileName\":\"a\\\\b.pdf\",\"fileSizeBytes\":5000000000,\"loadError\":\"InvalidOperationException: x\","
              "\"version\":\"1.4\",\"pageCount\":1,\"totalObjects\":2,\"streamObjectCount\":3,\"xrefEntryCount\":4,"
              "\"unresolvableObjects\":5,\"usesXrefStreams\":true,\"producer\":\"p\",\"creator\":\"c\","
              "\"isEncrypted\":true,\"encryptionVersion\":4,\"encryptionRevision\":4,"
              "\"encryptionKeyLengthBits\":128,\"encryptionPermissionFlags\":-1540,"
              "\"encryptionFilterName\":\"Standard\",\"encryptionSubFilter\":\"S\",\"encryptionStmF\":\"StdCF\","
              "\"encryptionStrF\":\"StdCF\",\"encryptionEFF\":\"E\",\"hasAcroForm\":true,"
              "\"hasDigitalSignature\":true,\"hasEmbeddedFiles\":true,\"isPortfolio\":true,"
              "\"filterChains\":{\"FlateDecode\":2,\"(none)\":1},\"fontSubtypes\":{\"Type1\":1,\"type1\":2},"
              "\"fontEncodings\":{\"(custom dict)\":1},"
              "\"unsupportedStreams\":[{\"objectNumber\":0,\"filterChain\":\"\",\"length\":0,\"error\":\"\"},"
              "{\"objectNumber\":7,\"filterChain\":\"LZWDecode\",\"subType\":\"Image\",\"length\":10,"
              "\"error\":\"InvalidDataException: bad\"}],\"notes\":[\"obj 9: resolve failed \\u2014 x\"]}");
}

TEST(CliShapesInspect, EncryptionInfo) {
    PdfEncryptionInfo e;
    EXPECT_EQ(CliJsonContext::Serialize(e),
              "{\"isEncrypted\":false,\"version\":0,\"revision\":0,\"keyLengthBits\":0,\"permissionFlags\":0}");
    e.IsEncrypted = true;
    e.Version = 5;
    e.Revision = 6;
    e.KeyLengthBits = 256;
    e.PermissionFlags = -3904;
    EXPECT_EQ(CliJsonContext::Serialize(e),
              "{\"isEncrypted\":true,\"version\":5,\"revision\":6,\"keyLengthBits\":256,\"permissionFlags\":-3904}");
}

TEST(CliShapesInspect, TextResults) {
    PdfTextResult none;
    EXPECT_EQ(CliJsonContext::Serialize(none), "{\"pages\":[],\"fullText\":\"\"}");
    PdfTextResult two;
    // Pages are joined by two line feeds, with none after the last, and the single line feed
    // inside page 3 stays as it is.
    two.Pages = {PdfPageText{1, u"A"}, PdfPageText{3, u"B\nC"}};
    EXPECT_EQ(CliJsonContext::Serialize(two),
              "{\"pages\":[{\"pageNumber\":1,\"text\":\"A\"},{\"pageNumber\":3,\"text\":\"B\\nC\"}],"
              "\"fullText\":\"A\\n\\nB\\nC\"}");
    // fullText is never read.
    std::optional<PdfTextResult> back =
        CliJsonContext::DeserializeUtf8<PdfTextResult>("{\"fullText\":\"ignored\",\"PAGES\":[{\"text\":\"x\"}]}");
    ASSERT_TRUE(back);
    EXPECT_EQ(CliJsonContext::Serialize(*back), "{\"pages\":[{\"pageNumber\":0,\"text\":\"x\"}],\"fullText\":\"x\"}");

    // fullText is written from the pages as FullText() joins them, also for
    // surrogates at the edges of pages and for texts longer than a chunk.
    PdfTextResult edges;
    // Page 1 ends with a high surrogate and page 2 begins with a low one. The separator stands
    // between them, so they must not be combined into one character; page 2 itself ends in a
    // complete pair. Each ampersand is escaped to six characters, so the 70000 of page 4 grow to
    // 420000.
    edges.Pages = {PdfPageText{1, std::u16string{u'a', char16_t(0xD83D)}},
                   PdfPageText{2, std::u16string{char16_t(0xDE00), u'b', char16_t(0xD83D), char16_t(0xDE00)}},
                   PdfPageText{3, u""}, PdfPageText{4, std::u16string(70000, u'&')}};
    const std::string json = CliJsonContext::Serialize(edges);
    std::string fullText;
    JsonWriter::AppendEscaped(fullText, edges.FullText());
    // The start of the substring below is an unsigned subtraction, which would wrap to a huge
    // offset if the output were shorter than the expected tail.
    ASSERT_GT(json.size(), fullText.size());
    EXPECT_EQ(json.substr(json.size() - fullText.size() - 1), fullText + "}");

    // Many pages, held in several deflated groups: each page's text in order,
    // and the list named as the list of pages it stands for.
    PdfTextResult many;
    std::string pagesJson = "{\"pages\":[";
    for (int i = 1; i <= 300; ++i) {
        // The line is repeated until the page has at least 900 units. For page 1 it has 15 units,
        // so 60 copies give exactly 900; for page 10 it has 16, so 57 copies give 912.
        std::u16string text;
        while (text.size() < 900) text += u"page " + Text::Utf8Decode(std::to_string(i)) + u" \u00e9\u2014 line\n";
        many.Pages.push_back({i, text});
        if (i > 1) pagesJson += ",";
        pagesJson += "{\"pageNumber\":" + std::to_string(i) + ",\"text\":";
        JsonWriter::AppendEscaped(pagesJson, text);
        pagesJson += "}";
    }
    pagesJson += "],\"fullText\":";
    JsonWriter::AppendEscaped(pagesJson, many.FullText());
    // With a plain boolean, a mismatch does not print two texts of more than half a million
    // characters each.
    EXPECT_TRUE(CliJsonContext::Serialize(many) == pagesJson + "}");
    // In this mode the writer is handed the whole value but leaves no text behind.
    JsonWriter check(JsonWriter::Mode::Check);
    WriteJsonValue(check, many);
    EXPECT_EQ(check.Text(), "");
    EXPECT_EQ(JsonValue<PdfPageTextList>::TypeName(),
              "System.Collections.Generic.List`1[Vorn.Pagewright.PdfPageText]");

    PdfStructuredTextResult emptyStructured;
    EXPECT_EQ(CliJsonContext::Serialize(emptyStructured), "{\"pages\":[]}");
    PdfStructuredPage page;
    page.PageNumber = 2;
    page.Text = u"Hello world";
    PdfTextBlock block;
    block.Text = u"Hello";
    block.X = 72;
    block.Y = 700.5;
    block.FontName = u"Helvetica";
    block.FontSize = 12;
    // The default block omits its unset font name, yet its zero size and position are written.
    // Page text is stored apart from the blocks: it stays Hello world although the filled block
    // holds just Hello.
    page.TextBlocks = {block, PdfTextBlock{}};
    PdfStructuredTextResult structured;
    structured.Pages = {page, PdfStructuredPage{}};
    EXPECT_EQ(CliJsonContext::Serialize(structured),
              "{\"pages\":[{\"pageNumber\":2,\"text\":\"Hello world\",\"textBlocks\":["
              "{\"text\":\"Hello\",\"x\":72,\"y\":700.5,\"fontName\":\"Helvetica\",\"fontSize\":12},"
              "{\"text\":\"\",\"x\":0,\"y\":0,\"fontSize\":0}]},"
              "{\"pageNumber\":0,\"text\":\"\",\"textBlocks\":[]}]}");
}

TEST(CliShapesInspect, NonFiniteNumbersCannotBeWritten) {
    PdfPageInfo page;
    // JSON has no notation for infinity, so the writer must throw, and it throws
    // ArgumentException, not the JsonException of a failed read.
    page.WidthInPoints = std::numeric_limits<double>::infinity();
    EXPECT_THROW(CliJsonContext::Serialize(page), ArgumentException);
}
