// Files of large streams between small dictionaries are mapped and their
// objects read by range, in windows: every object, error and repair must be
// the one the same bytes held in memory give.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// A stream of n bytes that no window holds whole (binary-looking data).
std::string Filler(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// n items made by item, one space between.
template <typename Item>
std::string Repeat(int n, Item item) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + item(i);
    return s;
}

// Catalog 1, pages 2, page 3 (content 4), images 10.. of 40 KiB each (the
// file is mapped and its objects average far more than 4 KiB), then `extra`
// objects from number 20; the table, trailer and startxref follow unless
// `tail` is given instead.
std::string LargeFile(const std::vector<std::pair<int32_t, std::string>>& extra, int images = 6,
                      const std::string* tail = nullptr) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string xobjects;
    for (int i = 0; i < images; ++i) xobjects += "/Im" + Num(i) + " " + Num(10 + i) + " 0 R ";
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + xobjects +
                    ">> >> /Contents 4 0 R >>");
    b.Stream(4, "", "q 10 0 0 10 0 0 cm /Im0 Do Q");
    for (int i = 0; i < images; ++i)
        b.Stream(10 + i, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                 Filler(40 * 1024, i));
    for (const auto& [num, body] : extra) b.Object(num, body);
    if (tail) {
        b.Raw(*tail);
        return b.text;
    }
    const Bytes file = b.FinishClassic("/Root 1 0 R");
    return std::string(file.begin(), file.end());
}

// Every object the table lists (and the page count), as text with stream
// data, or the load error.
std::string Describe(PdfDocument& doc) {
    std::string out = "pages " + Num(static_cast<int64_t>(doc.Pages.size())) + "\n";
    std::vector<int32_t> numbers;
    for (const auto& [number, e] : doc.Xref()) numbers.push_back(number);
    for (int32_t n = 0; n < 40; ++n) numbers.push_back(n);
    for (int32_t n : numbers) {
        PdfObjPtr obj = doc.ResolveObject(n);
        out += Num(n) + ": " + (obj ? obj->ToPdfString() : std::string("none"));
        if (auto stream = As<PdfStream>(obj))
            out += " data " + Num(static_cast<int64_t>(stream->Data.size())) + " at " + Num(stream->DataOffset) + " " +
                   std::string(stream->Data.begin(), stream->Data.end());
        out += "\n";
    }
    return out;
}

std::string Outcome(InputBytes input) {
    try {
        PdfDocument doc(std::move(input));
        LoadWithPassword(doc, std::nullopt);
        return Describe(doc);
    } catch (const Exception& e) {
        return std::string("error ") + e.KindName() + ": " + Text::Utf8Encode(e.Message());
    }
}

class DocumentRangeRead : public ::testing::Test {
protected:
    void SetUp() override { dir_ = TempDir(); }

    // The outcome of the file mapped (read by range) and of its bytes in memory.
    std::pair<std::string, std::string> Both(const std::string& text) {
        const std::string path = dir_ + "/in" + Num(files_++) + ".pdf";
        WriteFile(path, text);
        InputBytes mapped = FileIO::ReadInput(path);
        EXPECT_FALSE(mapped.IsVector());
        EXPECT_TRUE(mapped.ReadsByRange());
        return {Outcome(std::move(mapped)), Outcome(InputBytes(Bytes(text.begin(), text.end())))};
    }

    std::string dir_;
    int files_ = 0;
};

TEST_F(DocumentRangeRead, ObjectsAsInMemory) {
    const std::string longDict = [] {
        std::string d = "<< /Kind /Long";
        for (int i = 0; i < 700; ++i) d += " /K" + Num(i) + " " + Num(i * 7);
        return d + " /Last (end) >>";
    }();
    // A literal string running over the first window's end, with escapes
    // and nested parentheses on both sides of it.
    const std::string longString = "(" + std::string(4090, 'a') + "\\(x (nested) \\101\\\nb" + std::string(3000, 'c') + ")";
    // A name, a number and a reference cut by the window's end.
    const std::string pad = "<< /P (" + std::string(4096 - 40, 'p') + ") /NameAtTheEdge 123456 /R 3 0 R >>";
    struct Case {
        const char* label;
        std::vector<std::pair<int32_t, std::string>> extra;
    };
    const Case cases[] = {
        {"dictionary of 10 KiB", {{20, longDict}}},
        {"string across the window's end", {{20, "[" + longString + " /after]"}}},
        {"tokens at the window's end", {{20, pad}}},
        {"array nested past the window", {{20, "[" + std::string(3000, '[') + std::string(3000, ']') + "]"}}},
        {"object ending with the file", {{20, "<< /A 1 >>"}}},
        // Past the windows that grow fourfold (a page tree node of many kids).
        {"array of 20,000 references", {{20, "[" + Repeat(20000, [](int i) { return Num(i + 30) + " 0 R"; }) + "]"}}},
        {"long array inside an array", {{20, "[/a [" + Repeat(5000, [](int i) { return Num(i); }) + "] /b]"}}},
        {"long array of arrays", {{20, "[" + Repeat(5000, [](int i) { return "[" + Num(i) + " (s)]"; }) + "]"}}},
    };
    for (const Case& c : cases) {
        auto [mapped, memory] = Both(LargeFile(c.extra));
        EXPECT_EQ(mapped, memory) << c.label;
        EXPECT_NE(mapped.find("20: "), std::string::npos) << c.label;
    }
    // The long dictionary is read whole.
    auto [mapped, memory] = Both(LargeFile({{20, longDict}}));
    EXPECT_NE(mapped.find("/K699 4893\n/Last (end)"), std::string::npos);
    // Long arrays keep every item in order, and the objects parsed after
    // them are whole too.
    auto [refs, refsInMemory] =
        Both(LargeFile({{20, "[" + Repeat(20000, [](int i) { return Num(i + 30) + " 0 R"; }) + "]"}, {21, "[1 [2] 3]"}}));
    EXPECT_NE(refs.find("20: [30 0 R 31 0 R"), std::string::npos);
    EXPECT_NE(refs.find("20028 0 R 20029 0 R]\n21: [1 [2] 3]\n"), std::string::npos);
    auto [nested, nestedInMemory] =
        Both(LargeFile({{20, "[/a [" + Repeat(5000, [](int i) { return Num(i); }) + "] /b]"}}));
    EXPECT_NE(nested.find("20: [/a [0 1 2"), std::string::npos);
    EXPECT_NE(nested.find("4998 4999] /b]\n"), std::string::npos);
}

TEST_F(DocumentRangeRead, StreamsWithWrongLengthsAsInMemory) {
    const std::string data = Filler(9000, 99);
    struct Case {
        const char* label;
        std::string body;
    };
    const Case cases[] = {
        {"length too short", "<< /Length 100 >>\nstream\n" + data + "\nendstream"},
        {"length too long", "<< /Length 9100 >>\nstream\n" + data + "\nendstream"},
        {"no length", "<< >>\nstream\n" + data + "\nendstream"},
        {"CR LF after the keyword", "<< /Length 9000 >>\nstream\r\n" + data + "\r\nendstream"},
        {"white space before endstream", "<< /Length 9000 >>\nstream\n" + data + std::string(200, ' ') + "endstream"},
        {"small stream in the window", "<< /Length 5 >>\nstream\nhello\nendstream"},
        {"indirect length", "<< /Length 21 0 R >>\nstream\n" + data + "\nendstream"},
    };
    for (const Case& c : cases) {
        auto [mapped, memory] = Both(LargeFile({{20, c.body}, {21, "9000"}}));
        EXPECT_EQ(mapped, memory) << c.label;
    }
}

TEST_F(DocumentRangeRead, DamagedFilesAsInMemory) {
    const std::string whole = LargeFile({{20, "<< /A (x) >>"}});
    const size_t xref = whole.rfind("xref");
    // Every offset of the table moved by 7: the objects come from the scan.
    std::string shifted = whole;
    {
        std::string table = whole.substr(xref);
        std::istringstream in(table);
        std::string out, line;
        while (std::getline(in, line)) {
            if (line.size() >= 18 && line[17] == 'n' && line.compare(0, 10, "0000000000") != 0)
                line = std::string(10 - Num(std::stoll(line.substr(0, 10)) + 7).size(), '0') +
                       Num(std::stoll(line.substr(0, 10)) + 7) + line.substr(10);
            out += line + "\n";
        }
        shifted = whole.substr(0, xref) + out;
    }
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"offsets off by seven", shifted},
        {"truncated in an image", whole.substr(0, whole.size() / 2)},
        {"truncated in the table", whole.substr(0, xref + 40)},
        {"no table", whole.substr(0, xref)},
        {"table gone, startxref kept", whole.substr(0, xref) + "startxref\n" + Num(static_cast<int64_t>(xref)) + "\n%%EOF\n"},
    };
    for (const Case& c : cases) {
        auto [mapped, memory] = Both(c.text);
        EXPECT_EQ(mapped, memory) << c.label;
    }
}

// The bytes of the mapping this process holds resident, from /proc/self/smaps.
int64_t ResidentKiB(const uint8_t* address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        // Only a mapping's first line starts "lo-hi".
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            inside = reinterpret_cast<uintptr_t>(address) >= lo && reinterpret_cast<uintptr_t>(address) < hi;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0) return std::stoll(line.substr(4));
    }
    return -1;
}

TEST_F(DocumentRangeRead, DictionariesReadWithoutTouchingStreamData) {
    // 300 images of 40 KiB: 12 MB, of which loading and reading every
    // dictionary and the page list needs a few pages at the start and the
    // end (which the kernel may map in folios of up to 2 MiB each).
    constexpr int kImages = 300;
    const std::string text = LargeFile({}, kImages);
    const std::string path = dir_ + "/many.pdf";
    WriteFile(path, text);
    // In the page cache, so that a touch of the mapping maps the pages around it.
    (void)ReadFile(path);
    InputBytes input = FileIO::ReadInput(path);
    const uint8_t* address = input.data();
    PdfDocument doc(std::move(input));
    LoadWithPassword(doc, std::nullopt);
    ASSERT_EQ(doc.Pages.size(), 1u);
    for (int i = 0; i < kImages; ++i) {
        auto image = As<PdfStream>(doc.ResolveObject(10 + i));
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(image->Dict->GetName("Subtype"), "Image");
        EXPECT_EQ(image->Data.size(), 40u * 1024);
    }
    const int64_t resident = ResidentKiB(address);
    ASSERT_GE(resident, 0);
    EXPECT_LT(resident, static_cast<int64_t>(text.size() / 1024 * 4 / 10)) << "KiB of the mapping resident";
    // The data itself reads as written.
    auto last = As<PdfStream>(doc.ResolveObject(10 + kImages - 1));
    EXPECT_EQ(std::string(last->Data.begin(), last->Data.end()), Filler(40 * 1024, kImages - 1));
}

}  // namespace

// Object headers in forms other than "N G obj" with single spaces: held in
// memory they are read straight from the bytes where the form is the usual
// one, and by the tokenizer otherwise; read by range, always by the
// tokenizer. Each form (of the same length, so the table stays right) must
// load the same both ways.
TEST_F(DocumentRangeRead, ObjectHeaderFormsAsInMemory) {
    const std::string plain = LargeFile({{20, "<< /A 1 >>"}});
    const std::string header = "20 0 obj\n";
    const size_t at = plain.find("\n" + header);
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* label;
        const char* header;  // as long as "20 0 obj\n"
    } cases[] = {
        {"usual", "20 0 obj\n"},
        {"other white space", "20\r0\tobj "},
        {"a delimiter after obj", "20 0 obj<"},
        {"a comment between", "20%0 obj\n"},
        {"a keyword longer than obj", "20 0 objx"},
        {"a signed number", "+2 0 obj\n"},
        {"a real generation", "20 0.obj\n"},
        {"another number", "21 0 obj\n"},
        {"a long number", "000000020"},
    };
    for (const Case& c : cases) {
        std::string text = plain;
        text.replace(at + 1, header.size(), c.header);
        auto [mapped, memory] = Both(text);
        EXPECT_EQ(mapped, memory) << c.label;
    }
}
