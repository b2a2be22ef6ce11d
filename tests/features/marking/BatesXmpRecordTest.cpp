/*
 * Tests the XMP record that stamping adds to a document's metadata, at the level of exact packet
 * bytes and object numbers. BatesXmpDoc builds a one-page document with chosen catalog entries and
 * metadata streams, StampDocument runs on it, and BatesXmpText reads the packet out of the
 * returned objects. In the results the font comes first, the metadata stream second, and a catalog
 * copy third when the catalog needs a new reference.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"
#include "features/marking/BatesStampEngine.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// One page (objects 1-4), the catalog's extra entries and extra objects.
std::unique_ptr<PdfDocument> BatesXmpDoc(const std::string& catalogEntries,
                                         const std::vector<std::pair<int, std::string>>& streams = {}) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.Stream(4, "", "BT ET");
    for (const auto& [num, data] : streams) b.Stream(num, "/Type /Metadata /Subtype /XML /Extra 1", data);
    auto doc = std::make_unique<PdfDocument>(b.FinishClassic("/Root 1 0 R"));
    doc->Load();
    return doc;
}

// The data is taken as stored, without inflating, so a match with plain XML also shows that the
// packet is left uncompressed. An object that is no stream gives an empty string.
std::string BatesXmpText(const PdfObjPtr& obj) {
    auto stream = As<PdfStream>(obj);
    if (!stream) return "";
    return std::string(stream->Data.begin(), stream->Data.end());
}

// The record for one page stamped with default options. It stops before the closing tag because
// the prefix and suffix elements, when present, follow these lines.
const std::string kBatesRecord =
    "<rdf:Description rdf:about=\"\"\n"
    "  xmlns:vornBates=\"http://ns.vorn-pdf.org/bates/1.0/\">\n"
    "  <vornBates:firstNumber>1</vornBates:firstNumber>\n"
    "  <vornBates:lastNumber>1</vornBates:lastNumber>\n"
    "  <vornBates:digitsUsed>6</vornBates:digitsUsed>\n"
    "  <vornBates:pagesStamped>1</vornBates:pagesStamped>\n";

}  // namespace

TEST(BatesXmpRecord, NewPacketBytesAndNumbering) {
    auto doc = BatesXmpDoc("");
    BatesStampOptions options;
    // Holds the five characters that XML escapes, so each replacement shows up in the expected
    // prefix element.
    options.Prefix = u"A&B<\"'>";
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, options);
    ASSERT_EQ(r.ObjectModifications.size(), 3u);
    // Font 5, metadata 6, then the catalog copy.
    EXPECT_EQ(r.ObjectModifications[0].ObjectNumber, 5);
    EXPECT_EQ(r.ObjectModifications[1].ObjectNumber, 6);
    EXPECT_EQ(BatesXmpText(r.ObjectModifications[1].Object),
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
                  kBatesRecord +
                  "  <vornBates:prefix>A&amp;B&lt;&quot;&apos;&gt;</vornBates:prefix>\n"
                  "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    auto dict = As<PdfStream>(r.ObjectModifications[1].Object)->Dict;
    EXPECT_EQ(dict->Count(), 2);
    EXPECT_EQ(dict->GetName("Subtype"), "XML");
    // The catalog keeps its number 1 and its other entries and gains a /Metadata reference to
    // object 6.
    EXPECT_EQ(r.ObjectModifications[2].ObjectNumber, 1);
    auto catalog = As<PdfDict>(r.ObjectModifications[2].Object);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->GetRef("Metadata")->ObjectNumber, 6);
    EXPECT_TRUE(catalog->ContainsKey("Pages"));
}

TEST(BatesXmpRecord, ExistingPacketsTable) {
    // Stream 9 is present in each case, so the font is 10 and a new metadata object 11. A
    // reference to a stream, or to a number with no object, is reused, and the catalog needs no
    // copy: two modifications. A reference to the page tree or the catalog must not be reused,
    // since overwriting that object would destroy it, so a third modification repoints the
    // catalog. The record goes before the first closing rdf:RDF tag, and that tag alone is enough,
    // as the packet starting with <r> shows.
    struct Case {
        const char* name;
        std::string catalogEntries;
        std::string packet;
        size_t modifications;
        int32_t metadataNumber;
        std::string expected;  // "" : a new packet
    } cases[] = {
        {"referenced packet extended in place", "/Metadata 9 0 R",
         "<x><rdf:RDF a>\n<rdf:Description/>\n</rdf:RDF></x><rdf:RDF></rdf:RDF>", 2, 9,
         "<x><rdf:RDF a>\n<rdf:Description/>\n" + kBatesRecord + "</rdf:Description>\n</rdf:RDF></x><rdf:RDF></rdf:RDF>"},
        {"invalid UTF-8 becomes U+FFFD", "/Metadata 9 0 R", "<r>\xFF</rdf:RDF>", 2, 9,
         "<r>\xEF\xBF\xBD" + kBatesRecord + "</rdf:Description>\n</rdf:RDF>"},
        {"no rdf:RDF: a new packet", "/Metadata 9 0 R", "<x>old</x>", 2, 9, ""},
        {"empty stream: a new packet", "/Metadata 9 0 R", "", 2, 9, ""},
        {"reference to the page tree: a new object", "/Metadata 2 0 R", "", 3, 11, ""},
        {"dangling reference: that number", "/Metadata 20 0 R", "", 2, 20, ""},
        {"reference to the catalog: a new object", "/Metadata 1 0 R", "", 3, 11, ""},
    };
    for (const Case& c : cases) {
        auto doc = BatesXmpDoc(c.catalogEntries, {{9, c.packet}});
        BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, {});
        ASSERT_EQ(r.ObjectModifications.size(), c.modifications) << c.name;
        EXPECT_EQ(r.ObjectModifications[1].ObjectNumber, c.metadataNumber) << c.name;
        const std::string text = BatesXmpText(r.ObjectModifications[1].Object);
        // A replaced packet is checked by its start, the record and the absence of the former
        // text, not byte by byte.
        if (c.expected.empty())
            EXPECT_TRUE(text.starts_with("<?xpacket begin=") && text.find(kBatesRecord) != std::string::npos &&
                        text.find("old") == std::string::npos)
                << c.name << text;
        else
            EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(BatesXmpRecord, NoRecordCases) {
    auto doc = BatesXmpDoc("");
    BatesStampOptions off;
    off.WriteXmpMetadata = false;
    // With metadata switched off the font object alone remains, and the catalog is not rewritten.
    EXPECT_EQ(BatesStampEngine::StampDocument(*doc, off).ObjectModifications.size(), 1u);
    // An empty suffix writes no suffix element.
    std::u16string record;
    BatesStampEngineResult result;
    // Calls the builder directly with default options, whose suffix is empty, and searches the
    // record for the bare word, which would also catch an empty element.
    BatesStampEngine::BuildBatesXmpRecord(record, {}, result);
    EXPECT_EQ(record.find(u"suffix"), std::u16string::npos);
}
