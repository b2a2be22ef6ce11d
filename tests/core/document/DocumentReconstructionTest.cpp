// Rebuilding the cross-reference table of damaged files from the objects in
// the file, offsets counted from a late header, subsection counts larger than
// their rows, and files that keep the chain's result.

#include <gtest/gtest.h>

#include <chrono>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
std::string PageBody(int w) { return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(w) + " 100] >>"; }

// Catalog, tree and a 200-wide page; the rest is up to the case.
PdfFileBuilder Base() {
    PdfFileBuilder b("%PDF-1.4\n");
    b.Object(1, kCatalog);
    b.Object(2, kPages);
    b.Object(3, PageBody(200));
    return b;
}

std::string NoCrossReference(PdfFileBuilder b, const std::string& tail = "") { return b.text + tail; }

}  // namespace

TEST(DocumentReconstruction, DamagedFilesAreRebuiltFromTheirObjects) {
    struct Case {
        const char* label;
        std::string text;
        double width;  // of the one page
        bool xrefStream = false;
    };
    std::vector<Case> cases;
    {
        PdfFileBuilder b = Base();
        cases.push_back(
            {"no cross-reference data, trailer kept", NoCrossReference(b, "trailer\n<< /Root 1 0 R >>\n"), 200});
    }
    {
        PdfFileBuilder b = Base();
        b.Object(3, PageBody(300));  // a later definition of 3
        cases.push_back(
            {"the last definition of a number wins", NoCrossReference(b, "trailer << /Root 1 0 R >>"), 300});
    }
    {
        PdfFileBuilder b = Base();
        b.Raw("trailer\n<< /Root 1 0 R >>\ntrailer\n<< /Root 9 0 R >>\n");
        cases.push_back({"the newest trailer whose /Root is a dictionary", b.text + "startxref\n0\n%%EOF\n", 200});
    }
    {
        PdfFileBuilder b = Base();
        cases.push_back({"no trailer: the catalog object", NoCrossReference(b), 200});
    }
    {
        PdfFileBuilder b = Base();
        // Stream data that reads like an object header is passed over (up
        // to "endstream", unless an "endobj" comes first: a stream cut short).
        b.Stream(4, "", "3 0 obj << /Type /Page /MediaBox [0 0 999 1] >>");
        cases.push_back({"headers inside stream data", NoCrossReference(b, "trailer << /Root 1 0 R >>"), 200});
    }
    {
        PdfFileBuilder b("%PDF-1.5\n");
        b.ObjectStream(5, {{1, kCatalog}, {2, kPages}, {3, PageBody(250)}});
        cases.push_back({"objects only in an object stream, no trailer", b.text, 250});
    }
    {
        PdfFileBuilder b("%PDF-1.5\n");
        b.ObjectStream(5, {{1, kCatalog}, {2, kPages}, {3, PageBody(250)}});
        b.Object(3, PageBody(260));  // later than the object stream: wins
        int64_t xs = b.XrefStream(6, "/Root 1 0 R");
        b.StartXref(xs + 3);  // points into the stream's header
        cases.push_back({"an object stream and a later direct object", b.text, 260, true});
    }
    {
        PdfFileBuilder b = Base();
        int64_t x = b.ClassicXref("<< /Size 4 /Root 1 0 R >>");
        std::string text = b.text + "startxref\n" + Num(x) + "\n%%EOF\n";
        cases.push_back({"truncated table", text.substr(0, static_cast<size_t>(x) + 30), 200});
        cases.push_back({"startxref to an object header", b.text + "startxref\n9\n%%EOF\n", 200});
        cases.push_back({"startxref past the end", b.text + "startxref\n99999\n%%EOF\n", 200});
        std::string noTrailer = b.text.substr(0, b.text.find("trailer"));
        cases.push_back({"section without trailer", noTrailer + "startxref\n" + Num(x) + "\n%%EOF\n", 200});
        std::string malformed = noTrailer + "trailer\n<< /Size 4 /Root 1 0 R 7 >>\n";
        cases.push_back({"malformed trailer", malformed + "startxref\n" + Num(x) + "\n%%EOF\n", 200});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        std::unique_ptr<PdfDocument> doc;
        ASSERT_NO_THROW(doc = LoadText(c.text)) << label;
        ASSERT_EQ(doc->PageCount(), 1) << label;
        EXPECT_EQ(doc->Pages[0].Width, c.width) << label;
        EXPECT_EQ(doc->Pages[0].Ref, PdfRef(3, 0)) << label;
        EXPECT_NE(doc->GetCatalog(), nullptr) << label;
        EXPECT_EQ(doc->UsesXrefStream, c.xrefStream) << label;
        EXPECT_FALSE(doc->IsEncrypted) << label;
    }
}

TEST(DocumentReconstruction, ChainResultStandsWhenTheScanFindsNoPages) {
    // A sound file without pages loads exactly as its chain says.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(7, "(stray)");
    b.Object(7, "(later)");
    int64_t x = b.ClassicXref("<< /Size 8 /Root 1 0 R /Marker 1 >>");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    EXPECT_EQ(doc->PageCount(), 0);
    EXPECT_TRUE(doc->Trailer()->ContainsKey("Marker"));
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(doc->Xref().Find(7)->Offset, b.rows.at(7).field2);

    // An error of the chain stands when the scan finds no document.
    try {
        LoadText("%PDF-1.4\n1 0 obj\n(no catalog)\nendobj\n");
        ADD_FAILURE() << "no error";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), u"Cannot find startxref in PDF");
    }
}

TEST(DocumentReconstruction, OffsetsCountFromALateHeader) {
    // Offsets written for the file from its header; leading bytes put before.
    PdfFileBuilder b = Base();
    b.StartXref(b.ClassicXref("<< /Size 4 /Root 1 0 R >>"));
    const std::string junk = "leading bytes, e.g. a mail header\n";
    auto doc = LoadText(junk + b.text);
    ASSERT_EQ(doc->PageCount(), 1);
    EXPECT_EQ(doc->Xref().Find(3)->Offset, b.rows.at(3).field2 + static_cast<int64_t>(junk.size()));
    // Read through the table, not the scan: its free head is there.
    ASSERT_NE(doc->Xref().Find(0), nullptr);
    EXPECT_FALSE(doc->Xref().Find(0)->InUse);
    EXPECT_EQ(doc->Version, "1.4");  // read where the header is
    EXPECT_TRUE(doc->NeedsWholeWrite());
}

TEST(DocumentReconstruction, SubsectionCountLargerThanItsRows) {
    struct Case {
        const char* label;
        std::string rowsAfter;  // after the 4 real rows of "0 N"
        int32_t count;
    };
    const Case cases[] = {
        {"then the trailer", "", 9},
        {"then another subsection", "7 1\n0000000009 00000 n \n", 6},
        {"absurd count", "", 2147483647},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFileBuilder b = Base();
        int64_t x = b.Size();
        std::string rows;
        for (int32_t n = 0; n <= 3; ++n)
            rows += n == 0 ? "0000000000 65535 f \n"
                           : Numbers::FormatIntPadded(b.rows.at(n).field2, 10) + " 00000 n \n";
        b.Raw("xref\n0 " + Num(c.count) + "\n" + rows + c.rowsAfter +
              "trailer\n<< /Size 8 /Root 1 0 R /Marker 1 >>\n");
        b.StartXref(x);
        auto doc = LoadText(b.text);
        const std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        EXPECT_EQ(doc->PageCount(), 1) << label;
        EXPECT_TRUE(doc->Trailer()->ContainsKey("Marker")) << label;  // the table's own trailer
        EXPECT_EQ(doc->Xref().size(), c.rowsAfter.empty() ? 4u : 5u) << label;
    }
}

TEST(DocumentReconstruction, HostileInputStaysLinear) {
    // Many headers, open dictionaries and trailers that never close.
    std::string text = "%PDF-1.4\n";
    for (int i = 0; i < 40000; ++i) text += Num(i + 1) + " 0 obj << /A [ trailer << /B [ stream\n";
    for (int i = 0; i < 40000; ++i) text += "trailer << /Root " + Num(i + 1) + " 0 R /X [ ";
    auto start = std::chrono::steady_clock::now();
    try {
        auto doc = LoadText(text);
        EXPECT_EQ(doc->PageCount(), 0);
    } catch (const Exception&) {
        // The chain's error is fine too.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
