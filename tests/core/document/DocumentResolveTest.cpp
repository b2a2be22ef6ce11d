// Object resolution: the cache, misplaced entries, indirect /Length, object
// streams, re-entrant requests and the resolver's lifetime.

#include <gtest/gtest.h>

#include <chrono>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string Show(const PdfObjPtr& obj) { return obj ? obj->ToPdfString() : "<none>"; }

std::string StreamText(const PdfObjPtr& obj) {
    auto s = As<PdfStream>(obj);
    return s ? std::string(s->Data.begin(), s->Data.end()) : "<not a stream>";
}

// Objects given as (number, body); the table lists them all, plus any extra
// raw rows appended by the caller through `patch` (number -> offset).
std::unique_ptr<PdfDocument> Load(const std::vector<std::pair<int32_t, std::string>>& objects,
                                  const std::map<int32_t, int64_t>& patch = {}, const std::string& trailer = "") {
    PdfFileBuilder b;
    for (const auto& [n, body] : objects) b.Object(n, body);
    for (const auto& [n, offset] : patch) b.rows[n] = {1, offset, 0};
    b.StartXref(b.ClassicXref("<< /Size 100 " + trailer + " >>"));
    return LoadText(b.text);
}

}  // namespace

TEST(DocumentResolve, CacheIsKeyedByNumber) {
    auto doc = Load({{5, "(five)"}});
    PdfObjPtr a = doc->ResolveObject(PdfRef(5, 0));
    PdfObjPtr b = doc->ResolveObject(PdfRef(5, 3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(doc->Resolve(MakeObj<PdfRef>(5, 7)), a);
    EXPECT_EQ(doc->ObjectCache().Find(5) ? *doc->ObjectCache().Find(5) : nullptr, a);
    // Anything but a reference comes back unchanged.
    auto i = MakeObj<PdfInt>(3);
    EXPECT_EQ(doc->Resolve(i), i);
    EXPECT_EQ(doc->Resolve(nullptr), nullptr);
}

TEST(DocumentResolve, Unresolvable) {
    PdfFileBuilder b;
    b.Object(1, "(one)");
    b.Raw("garbage here\n");
    b.Object(3, "<< /A 1 >>");
    int64_t x = b.Size();
    std::string table =
        "xref\n0 9\n"
        "0000000000 65535 f \n" +
        Numbers::FormatIntPadded(b.rows[1].field2, 10) + " 00000 n \n" +  // 1: right (no repair)
        Numbers::FormatIntPadded(b.rows[1].field2 + 16, 10) + " 00000 n \n" +  // 2: "garbage"
        "0000000000 00000 n \n" +  // 3: offset 0
        "0009999999 00000 n \n" +  // 4: beyond the file
        Numbers::FormatIntPadded(b.rows[3].field2 + 2, 10) + " 00000 n \n" +  // 5: mid-header
        Numbers::FormatIntPadded(b.rows[3].field2, 10) + " 00000 n \n" +  // 6: object 3's header
        "0000000001 00000 n \n"                                             // 7: inside "%PDF"
        "0000000009 00000 f \n";                                            // 8: free
    b.Raw(table + "trailer\n<< /Size 9 >>\n");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    struct Case {
        const char* label;
        int32_t n;
        bool resolves;
    };
    const Case cases[] = {
        {"free entry", 8, false}, {"right entry", 1, true},   {"no obj keyword", 2, false},
        // Object 3 is in the file: found by the scan of the object headers.
        {"offset 0", 3, true},
        {"beyond the file", 4, false}, {"mid-header", 5, false}, {"other object's header", 6, true},
        {"no obj in header", 7, false}, {"number without entry", 42, false}, {"negative number", -1, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(doc->ResolveObject(PdfRef(cases[i].n, 0)) != nullptr, cases[i].resolves)
            << "case " << i << " (" << cases[i].label << ")";
}

TEST(DocumentResolve, UnparsableObjectIsNotParsedAgain) {
    // Object 5 is a dictionary of 20,000 references whose last key is not
    // a name, so it fails to parse only at its end; 6 shares its offset. A
    // tree that names it at every node resolves it thousands of times: it is
    // parsed once.
    std::string items;
    for (int i = 0; i < 20'000; ++i) items += "/K" + std::to_string(i) + " 1 0 R ";
    PdfFileBuilder b;
    b.Object(1, "(one)");
    const int64_t at5 = b.Object(5, "<< " + items + "(key) 1 >>");
    b.rows[6] = {1, at5, 0};
    b.StartXref(b.ClassicXref("<< /Size 7 >>"));
    auto doc = LoadText(b.text);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2'000; ++i) {
        ASSERT_EQ(doc->ResolveObject(PdfRef(5, 0)), nullptr) << i;
        ASSERT_EQ(doc->ResolveObject(PdfRef(6, 0)), nullptr) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Show(doc->ResolveObject(PdfRef(1, 0))), "(one)");
}

TEST(DocumentResolve, MisplacedEntryAlsoAnswersForItsHeaderNumber) {
    // The entry for 5 points at object 7's header; 7 has its own entry.
    {
        PdfFileBuilder b;
        int64_t at7 = b.Object(7, "(seven)");
        b.rows[5] = {1, at7, 0};
        b.StartXref(b.ClassicXref("<< /Size 8 >>"));
        auto doc = LoadText(b.text);
        PdfObjPtr five = doc->ResolveObject(PdfRef(5, 0));
        EXPECT_EQ(Show(five), "(seven)");
        EXPECT_EQ(doc->ResolveObject(PdfRef(7, 0)), five);
    }
    // Object 7 resolved (and changed by an engine) first: resolving 5 does
    // not replace it.
    {
        PdfFileBuilder b;
        int64_t at7 = b.Object(7, "<< /V 1 >>");
        b.rows[5] = {1, at7, 0};
        b.StartXref(b.ClassicXref("<< /Size 8 >>"));
        auto doc = LoadText(b.text);
        auto seven = As<PdfDict>(doc->ResolveObject(PdfRef(7, 0)));
        ASSERT_NE(seven, nullptr);
        seven->Set("Changed", MakeObj<PdfBool>(true));
        PdfObjPtr five = doc->ResolveObject(PdfRef(5, 0));
        ASSERT_NE(five, nullptr);
        EXPECT_NE(five, seven);
        EXPECT_EQ(doc->ResolveObject(PdfRef(7, 0)), seven);
    }
}

TEST(DocumentResolve, IndirectLength) {
    // 100 data bytes that contain "endstream endobj", so that the parser's
    // scan stops early.
    std::string data = std::string(40, 'a') + "\nendstream\nendobj\n" + std::string(42, 'b');
    ASSERT_EQ(data.size(), 100u);
    struct Case {
        const char* label;
        std::string lengthObject;  // body of object 8, empty for none
        size_t expectSize;
    };
    const Case cases[] = {
        {"integer", "100", 100},
        {"real without fraction", "100.9", 100},
        {"missing object", "", 40},
        {"not a number", "/Name", 40},
        {"negative", "-5", 40},
        {"past the end of the file", "100000", 40},
        // "endstream" does not follow 10 bytes: the scanned data stays.
        {"smaller than the scan", "10", 40},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFileBuilder b;
        b.Stream(6, "", data, "8 0 R");
        if (!c.lengthObject.empty()) b.Object(8, c.lengthObject);
        b.StartXref(b.ClassicXref("<< /Size 9 >>"));
        auto doc = LoadText(b.text);
        auto s = As<PdfStream>(doc->ResolveObject(PdfRef(6, 0)));
        ASSERT_NE(s, nullptr) << "case " << i;
        EXPECT_EQ(s->Data.size(), c.expectSize) << "case " << i << " (" << c.label << ")";
        if (c.expectSize == 100) {
            EXPECT_EQ(StreamText(s), data) << "case " << i;
        }
    }
}

TEST(DocumentResolve, LengthReferencesEndWithoutRecursingForever) {
    // A stream whose /Length is itself, and a long chain of streams each
    // measured by the next.
    PdfFileBuilder b;
    b.Stream(1, "", "data", "1 0 R");
    const int kChain = 2000;
    for (int i = 0; i < kChain; ++i) b.Stream(10 + i, "", "xy", Num(11 + i) + " 0 R");
    b.Object(10 + kChain, "2");
    b.StartXref(b.ClassicXref("<< /Size " + Num(11 + kChain) + " >>"));
    auto doc = LoadText(b.text);
    EXPECT_EQ(StreamText(doc->ResolveObject(PdfRef(1, 0))), "data");
    for (int i = kChain - 1; i >= 0; i -= 97) EXPECT_NE(doc->ResolveObject(PdfRef(10 + i, 0)), nullptr) << i;
    EXPECT_EQ(StreamText(doc->ResolveObject(PdfRef(10, 0))), "xy");
}

TEST(DocumentResolve, ObjectStreams) {
    PdfFileBuilder b;
    b.Object(1, ObjStmBody({{20, "(twenty)"}, {21, "<< /X 21 >>"}, {99, "[1 2]"}}));
    b.Object(2, ObjStmBody({{30, "(thirty)"}}, "/Filter /Unsupported"));
    b.Object(3, ObjStmBody({{40, "(forty)"}, {41, "(forty-one)"}}, "", 1));
    b.Object(4, "(not a stream)");
    int64_t xs = b.Size();
    b.Stream(9, "/Type /XRef /W [1 4 2] /Index [20 3 30 1 40 2 50 1 60 1 70 1]",
             PdfFileBuilder::Rows({{2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 2, 0}, {2, 3, 0}, {2, 3, 1}, {2, 4, 0},
                                   {2, 77, 0}, {2, 3, 5}},
                                  {1, 4, 2}));
    b.rows.erase(9);
    // The classic section lists the plain objects; its /XRefStm stream the
    // compressed ones.
    int64_t x = b.ClassicXref("<< /Size 100 /XRefStm " + Num(xs) + " >>");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    struct Case {
        const char* label;
        int32_t n;
        std::string expect;
    };
    const Case cases[] = {
        {"first object", 20, "(twenty)"},
        {"second object", 21, "<</X 21\n>>"},
        {"stored number not compared", 22, "[1 2]"},
        {"unsupported filter", 30, "<none>"},
        {"index within /N", 40, "(forty)"},
        {"index beyond /N", 41, "<none>"},
        {"container is not a stream", 50, "<none>"},
        {"container without entry", 60, "<none>"},
        {"index beyond the pairs", 70, "<none>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Show(doc->ResolveObject(PdfRef(cases[i].n, 0))), cases[i].expect)
            << "case " << i << " (" << cases[i].label << ")";
    // The object stream is cached as an object too, with this document's resolver.
    auto container = As<PdfStream>(doc->ResolveObject(PdfRef(1, 0)));
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(static_cast<bool>(container->Resolver));

    // Replacing the container's data (as decryption does) is seen by later
    // resolutions of objects not yet cached.
    std::string replaced = "21 0 (new-twenty-one)";
    container->Data.assign(replaced.begin(), replaced.end());
    container->Dict->Set("First", MakeObj<PdfInt>(5));
    container->Dict->Set("N", MakeObj<PdfInt>(1));
    doc->ForgetObject(20);
    EXPECT_EQ(Show(doc->ResolveObject(PdfRef(20, 0))), "(new-twenty-one)");
    // So is a cleared object cache: the container is parsed again.
    doc->ClearObjectCache();
    EXPECT_EQ(Show(doc->ResolveObject(PdfRef(21, 0))), "<</X 21\n>>");
}

TEST(DocumentResolve, SelfReferentialObjectStreams) {
    // Object streams whose /Filter or /DecodeParms name objects stored inside
    // them (directly or through each other) give none and do not recurse.
    struct Case {
        const char* label;
        std::string extra1;
        std::string extra2;
    };
    const Case cases[] = {
        {"filter inside itself", "/Filter 11 0 R", ""},
        {"parameters inside itself", "/Filter /FlateDecode /DecodeParms 12 0 R", ""},
        {"filter inside the other", "/Filter 21 0 R", "/Filter 11 0 R"},
        {"filter array item inside itself", "/Filter [11 0 R]", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFileBuilder b;
        b.Object(1, ObjStmBody({{11, "/ASCIIHexDecode"}, {12, "<< /Predictor 12 >>"}}, c.extra1));
        b.Object(2, ObjStmBody({{21, "/ASCIIHexDecode"}}, c.extra2));
        int64_t x = b.Size();
        std::vector<std::array<uint64_t, 3>> rows(22, {0, 0, 0});
        rows[1] = {1, static_cast<uint64_t>(b.rows[1].field2), 0};
        rows[2] = {1, static_cast<uint64_t>(b.rows[2].field2), 0};
        rows[11] = {2, 1, 0};
        rows[12] = {2, 1, 1};
        rows[21] = {2, 2, 0};
        b.Stream(9, "/Type /XRef /W [1 4 2] /Size 22", PdfFileBuilder::Rows(rows, {1, 4, 2}));
        b.StartXref(x);
        auto doc = LoadText(b.text);
        EXPECT_EQ(doc->ResolveObject(PdfRef(11, 0)), nullptr) << "case " << i << " (" << c.label << ")";
        EXPECT_EQ(doc->ResolveObject(PdfRef(12, 0)), nullptr) << "case " << i;
        if (c.extra2.empty())
            EXPECT_EQ(Show(doc->ResolveObject(PdfRef(21, 0))), "/ASCIIHexDecode") << "case " << i;
        else
            EXPECT_EQ(doc->ResolveObject(PdfRef(21, 0)), nullptr) << "case " << i;
    }
}

TEST(DocumentResolve, FilterParametersResolveThroughTheDocument) {
    PdfFileBuilder b;
    b.Stream(1, "/Filter 2 0 R", "48656C6C6F>");
    b.Object(2, "/ASCIIHexDecode");
    b.StartXref(b.ClassicXref("<< /Size 3 >>"));
    auto doc = LoadText(b.text);
    auto s = As<PdfStream>(doc->ResolveObject(PdfRef(1, 0)));
    ASSERT_NE(s, nullptr);
    Bytes decoded = s->GetDecodedData();
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), "Hello");
}

TEST(DocumentResolve, ResolverIsClearedWhenTheDocumentDies) {
    PdfFileBuilder b;
    b.Stream(1, "/Filter 2 0 R", "4142>");
    b.Object(2, "/ASCIIHexDecode");
    b.StartXref(b.ClassicXref("<< /Size 3 >>"));
    std::shared_ptr<PdfStream> stream;
    PdfResolver copied;
    {
        auto doc = LoadText(b.text);
        stream = As<PdfStream>(doc->ResolveObject(PdfRef(1, 0)));
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(static_cast<bool>(stream->Resolver));
        copied = stream->Resolver;
        EXPECT_NE(copied(PdfRef(2, 0)), nullptr);
    }
    EXPECT_FALSE(static_cast<bool>(stream->Resolver));
    // A copy of the resolver taken earlier answers none instead of touching
    // the dead document.
    EXPECT_EQ(copied(PdfRef(2, 0)), nullptr);
    EXPECT_THROW(stream->GetDecodedData(), NotSupportedException);
}

TEST(DocumentResolve, ManyCompressedObjectsDecodeTheirStreamOnce) {
    // 20000 objects in one Flate-free object stream whose filter is
    // /ASCIIHexDecode over ~1 MB: decoding it per object would take minutes.
    const int kCount = 20000;
    std::vector<std::pair<int32_t, std::string>> objects;
    for (int i = 0; i < kCount; ++i) objects.emplace_back(100 + i, "(o" + Num(i) + ")");
    std::string header, body;
    for (const auto& [num, obj] : objects) {
        header += Num(num) + " " + Num(static_cast<int64_t>(body.size())) + " ";
        body += obj + " ";
    }
    std::string plain = header + body;
    static const char* kHex = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : plain) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    hex += ">";
    PdfFileBuilder b;
    b.Stream(1, "/Type /ObjStm /Filter /ASCIIHexDecode /N " + Num(kCount) + " /First " +
                    Num(static_cast<int64_t>(header.size())),
             hex);
    std::vector<std::array<uint64_t, 3>> rows;
    rows.push_back({1, static_cast<uint64_t>(b.rows[1].field2), 0});
    for (int i = 0; i < kCount; ++i) rows.push_back({2, 1, static_cast<uint64_t>(i)});
    int64_t x = b.Size();
    b.Stream(2, "/Type /XRef /W [1 4 2] /Index [1 1 100 " + Num(kCount) + "]", PdfFileBuilder::Rows(rows, {1, 4, 2}));
    b.StartXref(x);
    auto doc = LoadText(b.text);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) ASSERT_NE(doc->ResolveObject(PdfRef(100 + i, 0)), nullptr) << i;
    EXPECT_EQ(Show(doc->ResolveObject(PdfRef(100 + kCount - 1, 0))), "(o" + Num(kCount - 1) + ")");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(DocumentResolve, LongChainOfObjectStreams) {
    // Object stream k (object 1000 + k) holds object 2000 + k, the name
    // /ASCIIHexDecode, and is itself filtered by object 2001 + k, stored in
    // the next stream. Resolving the first object nests once per stream.
    const int kChain = 150;
    static const char* kHex = "0123456789ABCDEF";
    PdfFileBuilder b;
    for (int k = 0; k < kChain; ++k) {
        std::string header = Num(2000 + k) + " 0 ";
        std::string plain = header + "/ASCIIHexDecode ";
        std::string entries = "/Type /ObjStm /N 1 /First " + Num(static_cast<int64_t>(header.size()));
        std::string data = plain;
        if (k + 1 < kChain) {
            entries += " /Filter " + Num(2001 + k) + " 0 R";
            data.clear();
            for (unsigned char c : plain) {
                data += kHex[c >> 4];
                data += kHex[c & 15];
            }
            data += ">";
        }
        b.Stream(1000 + k, entries, data);
    }
    std::vector<std::array<uint64_t, 3>> rows(2000 + kChain, {0, 0, 0});
    for (int k = 0; k < kChain; ++k) {
        rows[1000 + k] = {1, static_cast<uint64_t>(b.rows[1000 + k].field2), 0};
        rows[2000 + k] = {2, static_cast<uint64_t>(1000 + k), 0};
    }
    int64_t x = b.Size();
    b.Stream(9, "/Type /XRef /W [1 4 2] /Size " + Num(2000 + kChain), PdfFileBuilder::Rows(rows, {1, 4, 2}));
    b.StartXref(x);
    auto doc = LoadText(b.text);
    // Too deep from the front: none, and nothing wrong is remembered.
    EXPECT_EQ(doc->ResolveObject(PdfRef(2000, 0)), nullptr);
    for (int k = kChain - 1; k >= 0; --k)
        ASSERT_EQ(Show(doc->ResolveObject(PdfRef(2000 + k, 0))), "/ASCIIHexDecode") << k;
}

TEST(DocumentResolve, StreamDataBorrowsFromTheFileUntilChanged) {
    PdfFileBuilder b;
    b.Stream(1, "", "first stream data");
    b.Stream(2, "", "second", "3 0 R");
    b.Object(3, "6");
    b.StartXref(b.ClassicXref("<< /Size 4 >>"));
    std::shared_ptr<PdfStream> first, second;
    {
        auto doc = std::make_unique<PdfDocument>(b.Build());
        doc->Load();
        first = As<PdfStream>(doc->ResolveObject(PdfRef(1, 0)));
        second = As<PdfStream>(doc->ResolveObject(PdfRef(2, 0)));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const uint8_t* begin = doc->Data.data();
        const uint8_t* end = begin + doc->Data.size();
        struct Case {
            const char* label;
            const std::shared_ptr<PdfStream>& stream;
        } cases[] = {{"direct /Length", first}, {"indirect /Length", second}};
        for (const Case& c : cases) {
            EXPECT_TRUE(c.stream->Data.IsBorrowed()) << c.label;
            EXPECT_TRUE(c.stream->Data.data() >= begin && c.stream->Data.data() + c.stream->Data.size() <= end)
                << c.label;
        }
    }
    // The document is gone; the borrowed bytes are still there.
    EXPECT_EQ(StreamText(first), "first stream data");
    EXPECT_EQ(StreamText(second), "second");
    // A change gives the stream its own bytes.
    StreamData shared = first->Data;
    first->Data.Mutable()[0] = 'F';
    EXPECT_FALSE(first->Data.IsBorrowed());
    EXPECT_EQ(StreamText(first), "First stream data");
    EXPECT_TRUE(shared.IsBorrowed());
    EXPECT_EQ(std::string(shared.begin(), shared.end()), "first stream data");
    second->Data = Bytes{'n', 'e', 'w'};
    EXPECT_FALSE(second->Data.IsBorrowed());
    EXPECT_EQ(StreamText(second), "new");
}
