/*
 * Checks the exact bytes PdfDocumentWriter produces: header, objects, cross-reference table and
 * trailer. Each test writes objects through WriteObject, WriteStream or WriteFlateStream, calls
 * Finish once and compares the returned file, or parts cut out of it, with expected text. Bodies
 * stay in the order they were written, while the table is sorted by object number and points to
 * the last body of each. Finish closes the writer, and later calls must throw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/write/PdfDocumentWriter.h"
#include "WriteTestFiles.h"
#include "support/ObjectBuilders.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;
using namespace std::string_literals;

namespace {

using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;

// The header is 15 bytes long: 9 for the version line, then a percent sign, four bytes above 127
// and a newline. The first object therefore starts at offset 15.
const std::string kHeader17 = "%PDF-1.7\n\x25\xE2\xE3\xCF\xD3\x0A"s;

// The text between "xref\n" and "trailer\n".
std::string XrefSection(const std::string& file) {
    // The leading newline keeps the search from stopping at "startxref". The 6 added below is the
    // length of "\nxref\n".
    const size_t a = file.find("\nxref\n");
    const size_t b = file.find("trailer\n", a);
    return file.substr(a + 6, b - a - 6);
}

}  // namespace

TEST(WriteDocumentWriter, WholeFileBytes) {
    PdfDocumentWriter w("1.7");
    w.WriteObject(1, Int(5));
    const std::string out = ToText(w.Finish(Dict({{"Root", MakeObj<PdfRef>(1, 0)}})));
    // The object takes 17 bytes from offset 15, so the table starts at 32, the value after
    // startxref. /Size is 2 because the free entry 0 counts along with object 1.
    EXPECT_EQ(out, kHeader17 +
                       "1 0 obj\n5\nendobj\n"
                       "xref\n0 1\n0000000000 65535 f \n1 1\n0000000015 00000 n \n"
                       "trailer\n<<\n/Size 2\n/Root 1 0 R\n>>\nstartxref\n32\n%%EOF\n");
}

TEST(WriteDocumentWriter, NothingWritten) {
    PdfDocumentWriter w("2.0");
    // With no objects the table follows the header directly at 15, and only the free entry 0 is
    // left, which makes /Size 1.
    const std::string out = ToText(w.Finish(nullptr));
    EXPECT_EQ(
        out,
        "%PDF-2.0\n\x25\xE2\xE3\xCF\xD3\x0A"s +
            "xref\n0 1\n0000000000 65535 f \ntrailer\n<<\n/Size 1\n>>\nstartxref\n15\n%%EOF\n");
}

TEST(WriteDocumentWriter, TableRunsAndSize) {
    // The table column lists the expected run heads, each a first number and a count: objects 1, 2
    // and 5 give "1 2" and "5 1". /Size is the larger of nextObjectNumber and the highest written
    // number plus one, so 7 with a next number of 3 gives 8, and 5 with 9 gives 9.
    struct Case {
        const char* label;
        std::vector<int32_t> order;
        int32_t nextObjectNumber;
        std::string table;  // without "0 1" and the free line
        std::string size;
    } cases[] = {
        {"written 3 1 2", {3, 1, 2}, 1, "1 3\n", "4"},
        {"gap", {1, 2, 5}, 1, "1 2\n5 1\n", "6"},
        {"next number beyond", {1, 2, 5}, 9, "1 2\n5 1\n", "9"},
        {"next number below", {7}, 3, "7 1\n", "8"},
        {"twice", {2, 2}, 1, "2 1\n", "3"},
        {"far number", {1, 2000000000, 2}, 1, "1 2\n2000000000 1\n", "2000000001"},
        {"far, then covered and written again", {}, 1, "1 1200\n", "1201"},
        {"far twice, around dense ones", {1500, 1, 1500, 2, 3}, 1, "1 3\n1500 1\n", "1501"},
    };
    // Fills the empty order of case 6 with 1 to 1200, but with 1 and 1100 swapped. So 1100 is
    // written first, far ahead of the others, and once more at the end, yet a single run "1 1200"
    // is expected.
    for (int32_t n = 1; n <= 1200; ++n) cases[6].order.push_back(n == 1 ? 1100 : n == 1100 ? 1 : n);
    cases[6].order.push_back(1100);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The written list, and the offsets kept by number: the same file.
        std::string kept;
        // The first pass stores its output in kept and the second must reproduce it, so the order
        // of false and true matters.
        for (const bool byNumber : {false, true}) {
            const Case& c = cases[i];
            PdfDocumentWriter w("1.4");
            // Chosen before the first WriteObject. The cases go well past 4, up to 2000000000, so
            // larger numbers must work as well.
            if (byNumber) w.KeepOffsetsByNumber(4);
            w.NextObjectNumber = c.nextObjectNumber;
            for (int32_t n : c.order) w.WriteObject(n, PdfNull::Instance());
            const std::string out = ToText(w.Finish(nullptr));
            if (byNumber) { EXPECT_EQ(out, kept) << "case " << i << " " << c.label; }
            kept = out;
            std::string table = XrefSection(out);
            ASSERT_EQ(table.rfind("0 1\n0000000000 65535 f \n", 0), 0u)
                << "case " << i << " " << c.label;
            // Skips "0 1\n", 4 bytes, and the 20-byte free entry checked just above.
            table = table.substr(24);
            std::string heads;
            for (size_t p = 0; p < table.size();) {
                const size_t nl = table.find('\n', p);
                const std::string line = table.substr(p, nl - p + 1);
                // A table entry is exactly 20 bytes with its newline, so a line of another length
                // is a run head. The longest head here, "2000000000 1", stays well below that.
                if (line.size() != 20) heads += line;
                p = nl + 1;
            }
            EXPECT_EQ(heads, c.table) << "case " << i << " " << c.label;
            EXPECT_EQ(Between(out, "/Size ", "\n"), c.size) << "case " << i << " " << c.label;
        }
    }
}

TEST(WriteDocumentWriter, ObjectsKeepWritingOrderAndLastBodyWins) {
    PdfDocumentWriter w("1.4");
    w.WriteObject(3, Int(33));
    w.WriteObject(1, Int(11));
    w.WriteObject(2, Int(22));
    w.WriteObject(1, Int(111));
    const std::string out = ToText(w.Finish(nullptr));
    // The newline after each value tells the bodies apart: "11\n" can't match the start of
    // "111\n".
    const size_t p3 = out.find("3 0 obj\n33\n"), p1 = out.find("1 0 obj\n11\n"),
                 p2 = out.find("2 0 obj\n22\n"), p1b = out.find("1 0 obj\n111\n");
    ASSERT_NE(p1b, std::string::npos);
    EXPECT_LT(p3, p1);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p1b);
    // Object 1 must point to p1b, its second body. The first stays in the file, but no table entry
    // leads to it.
    EXPECT_EQ(XrefSection(out), "0 1\n0000000000 65535 f \n1 3\n" +
                                    XrefLine(static_cast<int64_t>(p1b), 0, 'n') +
                                    XrefLine(static_cast<int64_t>(p2), 0, 'n') +
                                    XrefLine(static_cast<int64_t>(p3), 0, 'n'));
}

TEST(WriteDocumentWriter, StreamDictionaries) {
    const std::string data = "hello hello hello";
    const std::string packed = ToText(FlateCodec::Deflate(ToBytes(data)));
    // Builds a new dictionary for each case, so a change made to one while writing couldn't reach
    // another.
    auto full = [] {
        return Dict({{"Type", Name("XObject")},
                     {"Length", Int(99)},
                     {"Filter", Name("DCTDecode")},
                     {"DecodeParms", MakeObj<PdfDict>()},
                     {"DL", Int(5)},
                     {"Subtype", Name("Image")}});
    };
    // The stream's /Length is always the real byte count, placed after the other keys, so the 99
    // given in full() never appears. WriteFlateStream also drops /Filter, /DecodeParms and /DL,
    // which describe an earlier encoding, and adds /FlateDecode only if it compresses. WriteStream
    // keeps them, since its data is taken as already encoded.
    struct Case {
        const char* label;
        int mode;  // 0 WriteFlateStream compress, 1 WriteFlateStream plain, 2 WriteStream
        std::shared_ptr<PdfDict> dict;
        std::string data;
        std::string expected;
    } cases[] = {
        {"flate compressed", 0, full(), data,
         "<</Type /XObject/Subtype /Image/Length " +
             Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
             "/Filter/FlateDecode>>\nstream\n" + packed},
        {"flate without compression drops filters", 1, full(), data,
         "<</Type /XObject/Subtype /Image/Length 17>>\nstream\n" + data},
        {"flate empty data not compressed", 0, full(), "",
         "<</Type /XObject/Subtype /Image/Length 0>>\nstream\n"},
        {"raw keeps filters", 2, full(), data,
         "<</Type /XObject/Filter /DCTDecode/DecodeParms <<>>/DL 5/Subtype /Image/Length "
         "17>>\nstream\n" +
             data},
        {"null dictionary", 2, nullptr, "ab", "<</Length 2>>\nstream\nab"},
        {"keys escaped", 1, Dict({{"A B", Int(1)}, {"x#y", Name("p q")}}), "z",
         "<</A#20B 1/x#23y /p#20q/Length 1>>\nstream\nz"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfDocumentWriter w("1.7");
        const Bytes bytes = ToBytes(c.data);
        if (c.mode == 2)
            w.WriteStream(4, c.dict, bytes);
        else
            w.WriteFlateStream(4, c.dict, bytes, c.mode == 0);
        const std::string out = ToText(w.Finish(nullptr));
        EXPECT_EQ(Between(out, kHeader17, "xref\n"),
                  "4 0 obj\n" + c.expected + "\nendstream\nendobj\n")
            << "case " << i << " " << c.label;
    }
}

TEST(WriteDocumentWriter, TrailerEntries) {
    PdfDocumentWriter w("1.4");
    w.WriteObject(1, Int(0));
    auto id = MakeObj<PdfArray>();
    id->Add(MakeObj<PdfStr>("ab"));
    const std::string out = ToText(w.Finish(Dict(
        {{"Size", Int(99)}, {"Root", MakeObj<PdfRef>(1, 0)}, {"Odd Key", Int(7)}, {"ID", id}})));
    // The caller's /Size of 99 gives way to the writer's own 2, which comes first. The other
    // entries keep their order, and the space in "Odd Key" is escaped as #20.
    EXPECT_EQ(Between(out, "trailer\n", "startxref"),
              "<<\n/Size 2\n/Root 1 0 R\n/Odd#20Key 7\n/ID [(ab)]\n>>\n");
}

TEST(WriteDocumentWriter, FinishedWriterRefuses) {
    PdfDocumentWriter w("1.4");
    w.Finish(nullptr);
    const Bytes data = ToBytes("x");
    // Reaching ADD_FAILURE means the call didn't throw. An exception of another type isn't caught
    // here and fails the test through the framework.
    auto expectFinalized = [](const std::function<void()>& f, const char* label) {
        try {
            f();
            ADD_FAILURE() << label << ": no error";
        } catch (const InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "Writer has been finalized.") << label;
        }
    };
    expectFinalized([&] { w.WriteObject(1, Int(1)); }, "WriteObject");
    expectFinalized([&] { w.WriteStream(1, nullptr, data); }, "WriteStream");
    expectFinalized([&] { w.WriteFlateStream(1, nullptr, data, true); }, "WriteFlateStream");
    // A second Finish has its own message, so it can't go through expectFinalized.
    try {
        w.Finish(nullptr);
        ADD_FAILURE() << "second Finish: no error";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Writer has already been finalized.");
    }
}
