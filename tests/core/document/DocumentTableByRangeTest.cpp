// A document that reads its file by range loads its classic tables through
// a bounded window moved along the file rather than from the mapping: every
// table, damaged or hostile, must load as the same bytes held in memory load
// (the entries in their order, the trailer, the error), and loading must
// fault no page of the mapping in.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace TableByRange {

std::string Pad10(int64_t v) {
    std::string s = Num(v);
    return std::string(s.size() < 10 ? 10 - s.size() : 0, '0') + s;
}

// Catalog 1, pages 2, page 3, then small objects 4 .. n-1; offsets[k] is
// object k's offset.
struct Body {
    std::string text;
    std::vector<int64_t> offsets;
};

Body MakeBody(int32_t n, const std::string& before = "") {
    Body b;
    b.text = before + "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    b.offsets.assign(static_cast<size_t>(n), 0);
    const auto add = [&](int32_t k, const std::string& obj) {
        b.offsets[static_cast<size_t>(k)] = static_cast<int64_t>(b.text.size());
        b.text += Num(k) + " 0 obj\n" + obj + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (int32_t k = 4; k < n; ++k) add(k, "(o" + Num(k) + ")");
    return b;
}

// The usual row for object k of the body (free for 0).
std::string Row(const Body& b, int32_t k) {
    if (k == 0) return "0000000000 65535 f\r\n";
    return Pad10(b.offsets[static_cast<size_t>(k)]) + " 00000 n\r\n";
}

std::string Rows(const Body& b, int32_t from, int32_t to) {
    std::string s;
    for (int32_t k = from; k < to; ++k) s += Row(b, k);
    return s;
}

// "trailer" with the dictionary, then startxref to `at`.
std::string Tail(const std::string& dict, int64_t at) {
    return "trailer\n" + dict + "\nstartxref\n" + Num(at) + "\n%%EOF\n";
}

std::string Describe(const PdfDocument& doc) {
    std::string out = "version " + doc.Version + " startxref " + Num(doc.StartXref) + " stream " +
                      Num(doc.UsesXrefStream ? 1 : 0) + " pages " + Num(static_cast<int64_t>(doc.Pages.size())) +
                      "\ntrailer " + (doc.Trailer() ? doc.Trailer()->ToPdfString() : std::string("none")) + "\n";
    for (const auto& [number, e] : doc.Xref())
        out += Num(number) + " " + Num(e.Offset) + " " + Num(e.Generation) + " " + (e.InUse ? "n " : "f ") +
               Num(e.ObjStmNumber) + " " + Num(e.IndexInObjStm) + "\n";
    return out;
}

std::string Outcome(InputBytes input, bool byRange) {
    try {
        PdfDocument doc(std::move(input));
        if (byRange) doc.PreferRangeReads();
        LoadWithPassword(doc, std::nullopt);
        return Describe(doc);
    } catch (const Exception& e) {
        return std::string("error ") + e.KindName() + ": " + Text::Utf8Encode(e.Message());
    }
}

int64_t ResidentKiB(const uint8_t* address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            inside = reinterpret_cast<uintptr_t>(address) >= lo && reinterpret_cast<uintptr_t>(address) < hi;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0) return std::stoll(line.substr(4));
    }
    return -1;
}

class DocumentTableByRange : public ::testing::Test {
protected:
    void SetUp() override { dir_ = TempDir(); }

    std::string Write(const std::string& text) {
        const std::string path = dir_ + "/in" + Num(files_++) + ".pdf";
        WriteFile(path, text);
        return path;
    }

    // The file mapped and loaded by range, and its bytes loaded in memory.
    std::pair<std::string, std::string> Both(const std::string& text) {
        InputBytes mapped = FileIO::ReadInput(Write(text));
        EXPECT_TRUE(mapped.ReadsByRange());
        return {Outcome(std::move(mapped), true), Outcome(InputBytes(Bytes(text.begin(), text.end())), false)};
    }

    std::string dir_;
    int files_ = 0;
};

// 9,000 objects: the table (180 KB) spans several windows, so rows, headers
// and the trailer fall across their edges.
constexpr int32_t kObjects = 9000;

TEST_F(DocumentTableByRange, TablesAsInMemory) {
    const Body b = MakeBody(kObjects);
    const int64_t x = static_cast<int64_t>(b.text.size());
    const std::string size = "/Size " + Num(kObjects) + " /Root 1 0 R";
    const std::string plainRows = Rows(b, 0, kObjects);
    // Every 97th row in another form: other line ends, extra spaces, short
    // numbers, a comment, a row that is not one (skipped).
    std::string mixedRows;
    for (int32_t k = 0; k < kObjects; ++k) {
        const std::string off = Num(k == 0 ? 0 : b.offsets[static_cast<size_t>(k)]);
        switch (k % 97 == 13 ? (k / 97) % 6 : -1) {
            case 0: mixedRows += Row(b, k).substr(0, 18) + "\n"; break;
            case 1: mixedRows += Pad10(b.offsets[static_cast<size_t>(k)]) + "  00000  n \n"; break;
            case 2: mixedRows += off + " 0 n\n"; break;
            case 3: mixedRows += "% a comment\n" + Row(b, k); break;
            case 4: mixedRows += "abc 00000 n\r\n"; break;
            case 5: mixedRows += Row(b, k).substr(0, 18) + "\r"; break;
            default: mixedRows += Row(b, k);
        }
    }
    const std::string wide(100 * 1024, ' ');
    const std::string longComment = "%" + std::string(100 * 1024, 'c') + "\n";
    struct Case {
        const char* label;
        std::string table;  // from "xref" to before "trailer"
        std::string dict = "";  // the plain dictionary when empty
    };
    const Case cases[] = {
        {"plain rows", "xref\n0 " + Num(kObjects) + "\n" + plainRows},
        {"rows in other forms", "xref\n0 " + Num(kObjects) + "\n" + mixedRows},
        {"subsections", "xref\n0 3000\n" + Rows(b, 0, 3000) + "3000 3000\n" + Rows(b, 3000, 6000) + "6000 3000\n" +
                            Rows(b, 6000, kObjects)},
        {"a subsection header that is not one",
         "xref\n0 3000\n" + Rows(b, 0, 3000) + "x 3000\n" + Rows(b, 3000, kObjects)},
        {"a count past the rows", "xref\n0 2000000000\n" + plainRows},
        {"a count short of the rows", "xref\n0 5000\n" + plainRows},
        {"white space longer than a window", "xref\n0 4000\n" + Rows(b, 0, 4000) + wide + "4000 5000\n" + wide +
                                                 Rows(b, 4000, kObjects) + wide},
        {"a comment longer than a window", "xref\n0 " + Num(kObjects) + "\n" + Rows(b, 0, 4000) + longComment +
                                               Rows(b, 4000, kObjects)},
        {"numbers repeated", "xref\n0 " + Num(kObjects) + "\n" + plainRows + "5 2\n" + Row(b, 7) + Row(b, 8)},
        {"a generation too large", "xref\n0 " + Num(kObjects) + "\n" + Rows(b, 0, 5000) + "0000000010 99999999999 n\n" +
                                       Rows(b, 5001, kObjects)},
        {"a trailer longer than a window", "xref\n0 " + Num(kObjects) + "\n" + plainRows,
         "<< " + size + " /Pad (" + std::string(150 * 1024, 'p') + ") >>"},
        {"no trailer dictionary", "xref\n0 " + Num(kObjects) + "\n" + plainRows, "[1 2]"},
    };
    for (const Case& c : cases) {
        auto [mapped, memory] = Both(b.text + c.table + Tail(c.dict.empty() ? "<< " + size + " >>" : c.dict, x));
        EXPECT_EQ(mapped, memory) << c.label;
    }
    // The plain table loads whole.
    auto [mapped, memory] = Both(b.text + cases[0].table + Tail("<< " + size + " >>", x));
    EXPECT_EQ(mapped, memory);
    EXPECT_NE(mapped.find("\n8999 " + Num(b.offsets[8999]) + " 0 n 0 0\n"), std::string::npos);
    EXPECT_NE(mapped.find("pages 1"), std::string::npos);
}

TEST_F(DocumentTableByRange, DamagedFilesAsInMemory) {
    const Body b = MakeBody(kObjects);
    const int64_t x = static_cast<int64_t>(b.text.size());
    const std::string table = "xref\n0 " + Num(kObjects) + "\n" + Rows(b, 0, kObjects);
    const std::string dict = "<< /Size " + Num(kObjects) + " /Root 1 0 R >>";
    const std::string whole = b.text + table + Tail(dict, x);
    // Two sections: the newer one (at the end) lists objects 1 and 5 again;
    // the older one's /Prev leads back to it when they loop.
    const std::string newer = "xref\n1 1\n" + Row(b, 1) + "5 1\n" + Row(b, 6);
    const auto chain = [&](bool loop) {
        std::string s = b.text + table + "trailer\n<< /Size " + Num(kObjects) + " /Root 1 0 R" +
                        (loop ? " /Prev " + std::string(10, '0') : std::string()) + " >>\n";
        const int64_t y = static_cast<int64_t>(s.size());
        if (loop) s.replace(s.size() - 14, 10, Pad10(y));
        return s + newer + Tail("<< /Size " + Num(kObjects) + " /Root 1 0 R /Prev " + Num(x) + " >>", y);
    };
    // Offsets of the objects counted from a header after 40 other bytes.
    const Body shiftedBody = MakeBody(kObjects, std::string(40, 'j'));
    std::string shiftedTable = "xref\n0 " + Num(kObjects) + "\n";
    for (int32_t k = 0; k < kObjects; ++k)
        shiftedTable += k == 0 ? Row(shiftedBody, 0) : Pad10(shiftedBody.offsets[static_cast<size_t>(k)] - 40) + " 00000 n\r\n";
    // A hybrid section whose stream gives object 7 in stream 5 and object 8
    // again, ahead of the table's rows for them.
    const std::string xrefStmRows = std::string("\x02\x00\x05\x00", 4) + std::string("\x01", 1) +
                                    std::string(1, static_cast<char>((b.offsets[3] >> 8) & 0xFF)) +
                                    std::string(1, static_cast<char>(b.offsets[3] & 0xFF)) + std::string(1, '\0');
    const int64_t stmAt = static_cast<int64_t>(b.text.size());
    const std::string stm = Num(kObjects) + " 0 obj\n<< /Type /XRef /W [1 2 1] /Index [7 2] /Size " +
                            Num(kObjects + 1) + " /Length " + Num(static_cast<int64_t>(xrefStmRows.size())) +
                            " >>\nstream\n" + xrefStmRows + "\nendstream\nendobj\n";
    const int64_t hybridX = stmAt + static_cast<int64_t>(stm.size());
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"truncated in the rows", whole.substr(0, static_cast<size_t>(x) + table.size() / 2)},
        {"truncated in a row at the end", whole.substr(0, static_cast<size_t>(x) + table.size() - 7)},
        {"truncated in the trailer", whole.substr(0, static_cast<size_t>(x) + table.size() + 12)},
        {"startxref into the objects", b.text + table + Tail(dict, b.offsets[4000] + 3)},
        {"startxref past the end", b.text + table + Tail(dict, static_cast<int64_t>(whole.size()) + 10)},
        {"a chain of two sections", chain(false)},
        {"a chain that loops", chain(true)},
        {"offsets counted from the header",
         shiftedBody.text + shiftedTable + Tail(dict, static_cast<int64_t>(shiftedBody.text.size()) - 40)},
        {"a table and its stream", b.text + stm + table +
                                       Tail("<< /Size " + Num(kObjects) + " /Root 1 0 R /XRefStm " + Num(stmAt) + " >>",
                                            hybridX)},
        {"a token longer than a window in the rows", b.text + "xref\n0 " + Num(kObjects) + "\n" + Row(b, 0) + Row(b, 1) +
                                            Row(b, 2) + Row(b, 3) + std::string(20 * (kObjects - 4), '0') +
                                            Tail(dict, x)},
    };
    for (const Case& c : cases) {
        auto [mapped, memory] = Both(c.text);
        EXPECT_EQ(mapped, memory) << c.label;
    }
    // The chain's newer rows stand, the hybrid's stream entries before its rows.
    const std::string chained = Both(cases[5].text).first;
    EXPECT_NE(chained.find("\n5 " + Num(b.offsets[6]) + " 0 n 0 0\n"), std::string::npos);
    const std::string hybrid = Both(cases[8].text).first;
    EXPECT_NE(hybrid.find("stream 1"), std::string::npos);
    EXPECT_NE(hybrid.find(">>\n7 0 0 n 5 0\n8 " + Num(b.offsets[3]) + " 0 n 0 0\n0 0 65535 f 0 0\n"), std::string::npos)
        << hybrid.substr(0, 200);
}

// The first numbers the map lists, in its order, and one entry.
std::string Listed(const std::string& text, size_t n, int32_t number) {
    PdfDocument doc(InputBytes(Bytes(text.begin(), text.end())));
    LoadWithPassword(doc, std::nullopt);
    std::string out;
    for (const auto& [k, e] : doc.Xref()) {
        if (n-- == 0) break;
        out += Num(k) + " ";
    }
    const CrossRefEntryRef e = doc.Xref().Find(number);
    if (e) out += "| " + Num(number) + ": " + Num(e->Offset) + " " + Num(e->ObjStmNumber) + " " + Num(e->IndexInObjStm);
    return out;
}

// An update's classic section over a file whose own section has an
// /XRefStm stream: the update's rows stand first, then the older stream's
// entries (not those the update lists), then the older rows. When the update
// names the same stream, the stream's entries stand before the update's rows
// and the older section reads it no more.
TEST_F(DocumentTableByRange, UpdateOverAHybridSection) {
    const Body b = MakeBody(kObjects);
    // The stream: 5 and 7 in object stream 5, 8 at object 3's offset.
    const auto row = [](int type, int64_t f2, int f3) {
        return std::string{static_cast<char>(type), static_cast<char>((f2 >> 8) & 0xFF), static_cast<char>(f2 & 0xFF),
                           static_cast<char>(f3)};
    };
    ASSERT_LT(b.offsets[3], 65536);
    const std::string stmRows = row(2, 5, 0) + row(2, 5, 1) + row(1, b.offsets[3], 0);
    const int64_t stmAt = static_cast<int64_t>(b.text.size());
    const std::string stm = Num(kObjects) + " 0 obj\n<< /Type /XRef /W [1 2 1] /Index [5 1 7 2] /Size " +
                            Num(kObjects + 1) + " /Length 12 >>\nstream\n" + stmRows + "\nendstream\nendobj\n";
    const std::string older = b.text + stm;
    const int64_t x = static_cast<int64_t>(older.size());
    const std::string olderSection = "xref\n0 " + Num(kObjects) + "\n" + Rows(b, 0, kObjects) + "trailer\n<< /Size " +
                                     Num(kObjects + 1) + " /Root 1 0 R /XRefStm " + Num(stmAt) + " >>\n";
    const int64_t y = x + static_cast<int64_t>(olderSection.size());
    const std::string newerRows = "xref\n1 1\n" + Row(b, 1) + "5 1\n" + Row(b, 6);
    struct Case {
        bool both;
        std::string listed;
    };
    const Case cases[] = {
        {false, "1 5 7 8 0 2 3 4 6 9 | 5: " + Num(b.offsets[6]) + " 0 0"},
        {true, "5 7 8 1 0 2 3 4 6 9 | 5: 0 5 0"},
    };
    for (const Case& c : cases) {
        const std::string stmKey = c.both ? " /XRefStm " + Num(stmAt) : std::string();
        const std::string text = older + olderSection + newerRows +
                                 Tail("<< /Size " + Num(kObjects + 1) + " /Root 1 0 R /Prev " + Num(x) + stmKey + " >>", y);
        auto [mapped, memory] = Both(text);
        EXPECT_EQ(mapped, memory) << c.both;
        EXPECT_NE(mapped.find("stream 1"), std::string::npos) << c.both;
        EXPECT_EQ(Listed(text, 10, 5), c.listed) << c.both;
    }
}

TEST_F(DocumentTableByRange, LoadingFaultsNoPageOfTheMapping) {
    const Body b = MakeBody(20000);
    const int64_t x = static_cast<int64_t>(b.text.size());
    const std::string text =
        b.text + "xref\n0 20000\n" + Rows(b, 0, 20000) + Tail("<< /Size 20000 /Root 1 0 R >>", x);
    const std::string path = Write(text);
    // In the page cache, so that a touch of the mapping maps the pages around it.
    (void)ReadFile(path);
    InputBytes input = FileIO::ReadInput(path);
    const uint8_t* address = input.data();
    PdfDocument doc(std::move(input));
    doc.PreferRangeReads();
    LoadWithPassword(doc, std::nullopt);
    ASSERT_EQ(doc.Pages.size(), 1u);
    EXPECT_EQ(doc.Xref().size(), 20000u);
    EXPECT_EQ(doc.Version, "1.7");
    EXPECT_EQ(ResidentKiB(address), 0) << "KiB of the mapping resident";
}

}  // namespace TableByRange
