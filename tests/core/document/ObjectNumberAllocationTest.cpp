// New object numbers: above everything the document knows, the exhaustion
// error past 2147483647, and ReplaceObject's part in both.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// A file whose table lists each object in a subsection of its own, so that
// numbers up to 2147483647 need no dense table. Rows in `freeRows` are free.
std::string AllocSparseFile(const std::map<int64_t, std::string>& objects, const std::vector<int64_t>& freeRows = {}) {
    std::string text = "%PDF-1.7\n";
    std::map<int64_t, int64_t> offsets;
    for (const auto& [number, body] : objects) {
        offsets[number] = static_cast<int64_t>(text.size());
        text += Num(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int64_t xref = static_cast<int64_t>(text.size());
    text += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, offset] : offsets)
        text += Num(number) + " 1\n" + Numbers::FormatIntPadded(offset, 10) + " 00000 n \n";
    for (int64_t number : freeRows) text += Num(number) + " 1\n0000000000 00001 f \n";
    text += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + Num(xref) + "\n%%EOF\n";
    return text;
}

const std::string kAllocCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kAllocPages = "<< /Type /Pages /Kids [] /Count 0 >>";

}  // namespace

TEST(DocumentObjectNumbers, FirstNumbersAboveWhatTheDocumentKnows) {
    // Rows 1, 2 and 5 of a dense table; row 5 points at a body headed
    // "60 0 obj", which resolving 5 caches under 60 as well.
    std::string misplaced = "%PDF-1.7\n";
    std::vector<int64_t> at;
    for (const std::string& object : {"1 0 obj\n" + kAllocCatalog, "2 0 obj\n" + kAllocPages, std::string("60 0 obj\n(sixty)")}) {
        at.push_back(static_cast<int64_t>(misplaced.size()));
        misplaced += object + "\nendobj\n";
    }
    const int64_t xref = static_cast<int64_t>(misplaced.size());
    misplaced += "xref\n0 6\n0000000000 65535 f \n" + Numbers::FormatIntPadded(at[0], 10) + " 00000 n \n" +
                 Numbers::FormatIntPadded(at[1], 10) + " 00000 n \n0000000000 00001 f \n0000000000 00001 f \n" +
                 Numbers::FormatIntPadded(at[2], 10) + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
                 Num(xref) + "\n%%EOF\n";

    struct Case {
        const char* label;
        std::string file;
        int32_t resolveFirst;  // resolved before the first number is taken, 0 for none
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"above the highest object", AllocSparseFile({{1, kAllocCatalog}, {2, kAllocPages}, {10, "(ten)"}}), 0, {11, 12, 13}},
        {"a free row counts", AllocSparseFile({{1, kAllocCatalog}, {2, kAllocPages}}, {40}), 0, {41, 42}},
        {"the table alone", misplaced, 0, {6}},
        {"a misplaced object's own number counts", misplaced, 5, {61, 62}},
        {"up to the largest number", AllocSparseFile({{1, kAllocCatalog}, {2, kAllocPages}, {2147483645, "(near)"}}), 0,
         {2147483646, 2147483647}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto doc = LoadText(c.file);
        if (c.resolveFirst != 0) { ASSERT_TRUE(doc->ResolveObject(c.resolveFirst)) << "case " << i; }
        for (int32_t expected : c.expected)
            EXPECT_EQ(doc->NewObjectNumber(), expected) << "case " << i << " (" << c.label << ")";
    }
}

TEST(DocumentObjectNumbers, ExhaustionAndReplacedObjects) {
    auto last = LoadText(AllocSparseFile({{1, kAllocCatalog}, {2, kAllocPages}, {2147483647, "<< /Title (last) >>"}}));
    for (int round = 0; round < 2; ++round) {
        try {
            last->NewObjectNumber();
            ADD_FAILURE() << "round " << round << ": a number past 2147483647";
        } catch (const InvalidDataException& e) {
            EXPECT_STREQ(e.what(), "PDF has no object number left for a new object.") << "round " << round;
        }
    }

    auto doc = LoadText(AllocSparseFile({{1, kAllocCatalog}, {2, kAllocPages}}));
    // A replaced object is what resolution gives from then on; a new number
    // given by ReplaceObject is never handed out again, before or after the
    // first call.
    auto replaced = MakeObj<PdfStr>("replaced");
    doc->ReplaceObject(2, replaced);
    EXPECT_EQ(doc->ResolveObject(2), replaced);
    doc->ReplaceObject(30, MakeObj<PdfInt>(30));
    EXPECT_EQ(doc->NewObjectNumber(), 31);
    doc->ReplaceObject(50, MakeObj<PdfInt>(50));
    EXPECT_EQ(doc->NewObjectNumber(), 51);
    const int32_t taken = doc->NewObjectNumber();
    EXPECT_EQ(taken, 52);
    EXPECT_THROW(doc->ReplaceObject(53, nullptr), ArgumentNullException);
    EXPECT_EQ(doc->NewObjectNumber(), 53);
}
