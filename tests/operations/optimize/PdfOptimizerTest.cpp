/*
 * Builds small PDF files in memory, optimizes them and loads the result again, so that the checks
 * read what was really written and not the optimizer's own objects. Most tests put objects into an
 * OptFile, pass its finished bytes through OptimizeBytes and then compare counts, dictionaries and
 * references by object number. Further tests call the fingerprint and colour helpers directly, or
 * go through files on disk for errors and sizes. The numbering of the objects matters throughout,
 * since duplicates merge into the lowest number and new streams are numbered above the highest.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "support/OutcomeText.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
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
    // Object numbers of the pages, in page order. A test with other pages must set this before
    // Finish.
    std::vector<int32_t> kids{3};
    std::string trailerExtra;
    PdfBuilder b;

    // The page tree is left for Finish, because its /Kids and /Count depend on kids, which a test
    // may still change.
    OptFile() {
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    }
    // Call once, after the last object: it adds object 2 and closes the file with table and
    // trailer. The default kids give "/Kids [3 0 R ] /Count 1".
    Bytes Finish() {
        std::string k;
        for (int32_t n : kids) k += std::to_string(n) + " 0 R ";
        b.Object(2, "<< /Type /Pages /Kids [" + k + "] /Count " + std::to_string(kids.size()) + " >>");
        return b.FinishClassic("/Root 1 0 R " + trailerExtra);
    }
};

std::string BytesText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One optimizer run: the bytes written, the counts reported, and those bytes loaded as a new
// document.
struct OptimizedFile {
    Bytes data;
    PdfOptimizeResult result;
    std::unique_ptr<PdfDocument> doc;
};

// Works in memory through OptimizeCore and so skips the path handling of Optimize. Load must have
// run before the tests can resolve objects.
OptimizedFile OptimizeBytes(Bytes input, const PdfOptimizeOptions& options = {}) {
    PdfOptimizer::Optimized o = PdfOptimizer::OptimizeCore(std::move(input), options);
    OptimizedFile out{o.Data, o.Result, std::make_unique<PdfDocument>(o.Data)};
    out.doc->Load();
    return out;
}

// The object's text as read back from the output. A number that resolves to nothing gives "none",
// which the tests take as proof that the object was dropped.
std::string WrittenObject(PdfDocument& doc, int32_t number) {
    PdfObjPtr obj = doc.ResolveObject(number);
    return obj ? obj->ToPdfString() : "none";
}

}  // namespace

// Streams 4 and 5 are the two that count. The others keep their stored bytes, whether they name a
// filter directly, name it through a reference, or hold no data.
TEST(PdfOptimizer, CompressesOnlyUnfilteredStreams) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    const std::string content = "0 0 1 rg 10 10 100 100 re f\n";
    f.b.Stream(4, "", content);
    f.b.Stream(5, "/Filter []", "AAAA");                       // an empty array is no filter
    f.b.Stream(6, "/Filter 8 0 R", "BBBB");                    // an indirect /Filter counts as filtered
    // A length byte of 1 means two literal bytes follow, and 0x80 ends the data. The literal is
    // split because "\x01A" would be read as one longer escape.
    f.b.Stream(7, "/Filter /RunLengthDecode", "\x01" "AB\x80");   // filtered: kept as stored
    f.b.Stream(9, "", "");                                     // empty: nothing to compress
    f.b.Object(8, "/ASCIIHexDecode");
    OptimizedFile out = OptimizeBytes(f.Finish());
    EXPECT_EQ(out.result.StreamsCompressed, 2);
    EXPECT_EQ(out.result.DuplicatesRemoved, 0);
    auto s4 = As<PdfStream>(out.doc->ResolveObject(4));
    ASSERT_TRUE(s4);
    // The length must be that of the compressed data, and it keeps its place before the added
    // filter.
    EXPECT_EQ(s4->Dict->ToPdfString(), "<</Length " + std::to_string(s4->Data.size()) + "\n/Filter /FlateDecode\n>>");
    EXPECT_EQ(BytesText(s4->GetDecodedData()), content);
    // Four bytes grow under Flate, yet the stream is compressed and counted: the gain is not
    // weighed for each stream. The empty array gives way to a plain name.
    EXPECT_EQ(As<PdfStream>(out.doc->ResolveObject(5))->Dict->GetName("Filter"), "FlateDecode");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(6))->Data), "BBBB");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(7))->Data), "\x01" "AB\x80");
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
    // Pages 3 and 4 are equal in every entry. Merging them would make /Kids name the same page
    // object twice.
    f.b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>");
    // Names descriptors 8, 7 and 6, so a correct remap leaves three references to 6.
    f.b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 8 0 R /Other [7 0 R 6 0 R] >>");
    // Font descriptors with the same entries in another order.
    f.b.Object(6, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 >>");
    // Written before 7 but numbered above 6: the number decides which copy stays, and neither the
    // order in the file nor the order of the keys has a say.
    f.b.Object(8, "<< /Flags 32 /FontName /Helvetica /Type /FontDescriptor >>");
    f.b.Object(7, "<< /FontName /Helvetica /Type /FontDescriptor /Flags 32 >>");
    // Streams: same data under a direct and an indirect /Length differ.
    f.b.Stream(10, "/Subtype /Image", "0123456789");
    f.b.Stream(11, "/Subtype /Image", "0123456789");
    // Built as a plain object, because Stream takes no part in writing the /Length 13 0 R that
    // this case needs.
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
    // The remap reaches into arrays as well as direct dictionary entries. A reference missed here
    // would point to an object that is no longer in the file.
    EXPECT_EQ(WrittenObject(*out.doc, 5),
              "<</Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/FontDescriptor 6 0 R\n/Other [6 0 R 6 0 R]\n>>");
    // 12 keeps its own number although its data equals that of 10, since its dictionary text
    // differs in /Length.
    EXPECT_EQ(WrittenObject(*out.doc, 16), "[10 0 R 10 0 R 12 0 R 14 0 R]");
    EXPECT_NE(WrittenObject(*out.doc, 12), "none");

    // With the option off, two equal arrays both stay and the count is 0.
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

TEST(PdfOptimizer, LongStreamsMergeOnlyWhenAllTheirBytesAgree) {
    // Streams of the same dictionary and length, long enough that their
    // first and last few kilobytes leave a middle between them: a difference
    // anywhere keeps both, equal data merges into the lowest number.
    const std::string base = [] {
        // Steps of 7 through the alphabet (a, h, o, v, c and so on) give 20000 lower-case letters
        // with no long runs.
        std::string s(20000, ' ');
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
        return s;
    }();
    // Returns the base text with one byte changed. The base holds no capitals, so the new byte is
    // sure to differ.
    const auto changedAt = [&](size_t at) {
        std::string s = base;
        s[at] = s[at] == 'Z' ? 'Y' : 'Z';
        return s;
    };
    struct Case {
        const char* label;
        std::string other;
        std::string otherEntries;
        bool merged;
    };
    // With ends of 4096 bytes, index 4096 is the first byte after the head, and 20000 - 4097 =
    // 15903 is the last one before the tail, which starts at 15904. An error of one in either
    // bound would leave such a byte unread.
    const Case cases[] = {
        {"equal data", base, "/Subtype /Image", true},
        {"differs in the middle", changedAt(10000), "/Subtype /Image", false},
        {"differs in the first byte", changedAt(0), "/Subtype /Image", false},
        {"differs in the last byte", changedAt(base.size() - 1), "/Subtype /Image", false},
        {"differs just past the head", changedAt(4096), "/Subtype /Image", false},
        {"differs just before the tail", changedAt(base.size() - 4097), "/Subtype /Image", false},
        {"another dictionary", base, "/Subtype /Form", false},
        {"one byte longer", base + "a", "/Subtype /Image", false},
    };
    for (const Case& c : cases) {
        OptFile f;
        f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        f.b.Stream(5, "/Subtype /Image", base);
        f.b.Stream(6, c.otherEntries, c.other);
        f.b.Object(7, "[5 0 R 6 0 R]");
        OptimizedFile out = OptimizeBytes(f.Finish());
        EXPECT_EQ(out.result.DuplicatesRemoved, c.merged ? 1 : 0) << c.label;
        EXPECT_EQ(WrittenObject(*out.doc, 7), c.merged ? "[5 0 R 5 0 R]" : "[5 0 R 6 0 R]") << c.label;
        // When the streams merge, 6 is gone and 5 must hold the shared data. When they do not, 6
        // is the one to look at, for its own data must have survived.
        auto kept = As<PdfStream>(out.doc->ResolveObject(c.merged ? 5 : 6));
        ASSERT_TRUE(kept) << c.label;
        EXPECT_EQ(BytesText(kept->GetDecodedData()), c.merged ? base : c.other) << c.label;
    }

    // Three streams that look alike at both ends: the two equal ones merge,
    // the one that differs inside stays, whatever the order they come in.
    OptFile g;
    // The odd one out has the lowest number, so the equal pair must still find each other after a
    // first candidate with the same ends has failed to match.
    g.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    g.b.Stream(5, "/Subtype /Image", changedAt(9000));
    g.b.Stream(6, "/Subtype /Image", base);
    g.b.Stream(8, "/Subtype /Image", base);
    g.b.Object(7, "[5 0 R 6 0 R 8 0 R]");
    OptimizedFile three = OptimizeBytes(g.Finish());
    EXPECT_EQ(three.result.DuplicatesRemoved, 1);
    // 8 turns into 6, the lowest number of the equal pair, and not into 5, which merely looks
    // alike at both ends.
    EXPECT_EQ(WrittenObject(*three.doc, 7), "[5 0 R 6 0 R 6 0 R]");
    EXPECT_EQ(WrittenObject(*three.doc, 8), "none");
}

TEST(PdfOptimizer, GenerationsBecomeZero) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /A 4 2 R /B 4 1 R /C 5 0 R /D 99 3 R >>");
    // The last argument is the generation the object is stored under, so here just the reference 4
    // 2 R is valid.
    f.b.Object(4, "<< /Kind /Gen2 >>", 2);
    f.b.Object(5, "<< /Kind /Gen2 >>", 3);
    OptimizedFile out = OptimizeBytes(f.Finish());
    // 5 duplicates 4; (4, 2) names 4, (4, 1) and (5, 0) name nothing; a
    // number without an entry is left alone.
    EXPECT_EQ(out.result.DuplicatesRemoved, 1);
    // /C becomes null although 5 merges into 4: generation 0 is not the one 5 was stored under,
    // and the merge must not bring a dead reference back to life.
    EXPECT_EQ(WrittenObject(*out.doc, 3),
              "<</Type /Page\n/Parent 2 0 R\n/MediaBox [0 0 200 200]\n/A 4 0 R\n/B null\n/C null\n/D 99 3 R\n>>");
    EXPECT_EQ(WrittenObject(*out.doc, 4), "<</Kind /Gen2\n>>");
    // Written directly, without object streams, under generation 0.
    PdfOptimizeOptions plain;
    plain.CompressStreams = false;
    OptFile g;
    g.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /A 4 2 R >>");
    g.b.Object(4, "<< /Kind /Gen2 >>", 2);
    // The object's header can be searched for because nothing is packed when CompressStreams is
    // off.
    EXPECT_NE(BytesText(OptimizeBytes(g.Finish(), plain).data).find("\n4 0 obj\n"), std::string::npos);
}

TEST(PdfOptimizer, RemoveMetadataDropsTheInfoObject) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // The author sits in a string object of its own and the keys in an array object; removal
    // treats the two differently below.
    f.b.Object(4, "<< /Title (Wombat Title) /Producer (Hand) /Author 6 0 R /Keys 7 0 R >>");
    f.b.Object(6, "(Indirect Author)");
    f.b.Object(7, "[(kept)]");
    // A duplicate of the Info dictionary.
    f.b.Object(5, "<< /Title (Wombat Title) /Producer (Hand) /Author 6 0 R /Keys 7 0 R >>");
    // /Extra is there to be dropped: the trailer expected below keeps /Root, /Info and /ID, and
    // counts the objects anew in /Size.
    f.trailerExtra = "/Info 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] /Extra 1";
    const Bytes input = f.Finish();

    PdfOptimizeOptions tableOnly;
    tableOnly.CompressStreams = false;
    OptimizedFile kept = OptimizeBytes(input, tableOnly);
    EXPECT_NE(BytesText(kept.data).find("/Info 4 0 R"), std::string::npos);
    // 5 has merged into 4, and the trailer still names 4 as the lower number.
    EXPECT_EQ(kept.result.DuplicatesRemoved, 1);
    EXPECT_EQ(kept.doc->Trailer()->ToPdfString(),
              "<</Size 8\n/Root 1 0 R\n/Info 4 0 R\n/ID [<00112233445566778899aabbccddeeff> "
              "<00112233445566778899aabbccddeeff>]\n>>");
    // Behind a cross-reference stream (object stream 8, itself 9; the
    // dropped 5 a free row) the same entries follow its own.
    OptimizedFile packed = OptimizeBytes(input);
    const std::shared_ptr<const PdfDict> xref = packed.doc->Trailer();
    EXPECT_EQ(xref->GetName("Type"), "XRef");
    // Objects 0 to 9 give a size of 10, with the object stream as 8 and the cross-reference stream
    // as 9.
    EXPECT_EQ(As<PdfInt>(xref->Get("Size"))->Value, 10);
    EXPECT_EQ(xref->Get("W")->ToPdfString(), "[1 2 1]");
    // Without /Index a reader takes the rows as numbers 0 to Size - 1. That holds just because the
    // dropped 5 still has a row.
    EXPECT_FALSE(xref->ContainsKey("Index"));
    EXPECT_EQ(xref->Get("Root")->ToPdfString(), "1 0 R");
    EXPECT_EQ(xref->Get("Info")->ToPdfString(), "4 0 R");
    EXPECT_EQ(xref->Get("ID")->ToPdfString(), kept.doc->Trailer()->Get("ID")->ToPdfString());
    EXPECT_EQ(WrittenObject(*packed.doc, 4), WrittenObject(*kept.doc, 4));

    PdfOptimizeOptions remove;
    remove.RemoveMetadata = true;
    OptimizedFile gone = OptimizeBytes(input, remove);
    // 4 is taken out before duplicates are counted, so its copy at 5 has no partner left.
    EXPECT_EQ(gone.result.DuplicatesRemoved, 0);
    EXPECT_EQ(BytesText(gone.data).find("/Info"), std::string::npos);
    EXPECT_EQ(WrittenObject(*gone.doc, 4), "none");
    // The string that /Author refers to goes with the dictionary, as it would otherwise leave the
    // author's name in the file. The array at 7 stays.
    EXPECT_EQ(WrittenObject(*gone.doc, 6), "none");
    EXPECT_EQ(BytesText(gone.data).find("Indirect Author"), std::string::npos);
    EXPECT_EQ(WrittenObject(*gone.doc, 7), "[(kept)]");
    // The copy at 5 is no longer a duplicate of anything written.
    EXPECT_EQ(WrittenObject(*gone.doc, 5), "<</Title (Wombat Title)\n/Producer (Hand)\n/Author 6 0 R\n/Keys 7 0 R\n>>");
}

// The input keeps its page tree and page inside object stream 5 and its cross-reference rows in
// stream 6. Their contents must be carried over, but the two containers must not, since they
// describe offsets of the old file.
TEST(PdfOptimizer, ObjectAndCrossReferenceStreamsAreNotCopied) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.ObjectStream(5, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"}});
    b.Stream(4, "", "0 0 m 10 10 l S\n");
    const Bytes input = b.FinishXrefStream(6, "/Root 1 0 R");
    PdfOptimizeOptions plain;
    plain.CompressStreams = false;
    OptimizedFile out = OptimizeBytes(input, plain);
    EXPECT_EQ(WrittenObject(*out.doc, 5), "none");
    EXPECT_EQ(WrittenObject(*out.doc, 6), "none");
    EXPECT_EQ(out.doc->PageCount(), 1);
    EXPECT_EQ(BytesText(out.data).find("/ObjStm"), std::string::npos);
    EXPECT_EQ(BytesText(out.data).find("/XRef"), std::string::npos);
    // The highest number still in use is 4, hence a size of 5 and a classic trailer.
    EXPECT_EQ(out.doc->Trailer()->ToPdfString(), "<</Size 5\n/Root 1 0 R\n>>");
    // Packing again makes new object and cross-reference streams above 6.
    OptimizedFile packed = OptimizeBytes(input);
    EXPECT_EQ(WrittenObject(*packed.doc, 5), "none");
    EXPECT_EQ(WrittenObject(*packed.doc, 6), "none");
    EXPECT_EQ(packed.doc->PageCount(), 1);
    // The new number is 7 because numbering goes on above the input's highest, 6, and does not
    // fill the gaps left by 5 and 6.
    EXPECT_EQ(packed.doc->Xref().Find(2)->ObjStmNumber, 7);
    EXPECT_EQ(packed.doc->Xref().Find(3)->ObjStmNumber, 7);
    EXPECT_EQ(packed.doc->Trailer()->GetName("Type"), "XRef");
}

namespace {

// One content stream (4) stored as `entries` + `data`, optimised.
struct WrappedCase {
    const char* label;
    std::string entries;
    std::string data;
    // The dictionary written (/Length left out) and the stored data, or
    // empty to expect the stream as stored.
    std::string dict;
    std::string stored;
    // Removing a text encoding does not count as compression. The count is 1 where the decoded
    // data had no other filter and was deflated anew.
    int32_t compressed = 0;
};

// Uses the project's own codec, so that a test can expect exactly the bytes the optimizer stores.
std::string DeflatedText(const std::string& text) {
    const Bytes packed = FlateCodec::Deflate(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return BytesText(packed);
}

// Encodes four bytes at a time as one big-endian number in five base-85 digits and closes with the
// end mark. A last group of n bytes is filled up with zeros and cut to n + 1 digits: the single
// byte "a" becomes "@/".
std::string Ascii85(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t v = 0;
        const size_t n = std::min<size_t>(4, bytes.size() - i);
        for (size_t k = 0; k < 4; ++k) v = v * 256 + (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        // The short form stands for four zero bytes, so a shorter last group of zeros must be
        // written as digits or the decoded data would grow.
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        // Division yields the lowest digit first, so the group is filled from its end.
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}

// Two digits for each byte, so that the decoder pairs them correctly, and then the end mark.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += Numbers::FormatHex(c, 2);
    return out + ">";
}

}  // namespace

// Encodings that turn bytes into text only enlarge a stream, so those at the front of the filter
// list are decoded and the rest is kept without decoding it.
TEST(PdfOptimizer, TextEncodingsInFrontOfTheFiltersAreDecoded) {
    const std::string content = "BT /F1 12 Tf 72 700 Td (Text wrapped twice) Tj ET\n";
    const std::string flate = DeflatedText(content);
    // When one filter remains, the array becomes a single name and the parameter array a single
    // dictionary; two that remain stay an array. Abbreviated names are kept as written. The last
    // three cases must leave the stream alone: the encoding is not at the front, the filter is a
    // reference, or one dictionary stands where a list of filters needs an array.
    const WrappedCase cases[] = {
        {"ASCII85 over Flate", "/Filter [/ASCII85Decode /FlateDecode]", Ascii85(flate), "<</Filter /FlateDecode\n>>",
         flate},
        {"abbreviated ASCIIHex over Flate", "/Filter [/AHx /Fl]", Hex(flate), "<</Filter /Fl\n>>", flate},
        {"two encodings, Flate's parameters kept", "/Filter [/ASCIIHexDecode /A85 /FlateDecode] "
         "/DecodeParms [null null << /K 1 >>]", Hex(Ascii85(flate)), "<</Filter /FlateDecode\n/DecodeParms <</K 1\n>>\n>>",
         flate},
        {"over a chain of two", "/Filter [/A85 /FlateDecode /RunLengthDecode]",
         Ascii85(DeflatedText(std::string("\x02" "abc" "\x80", 5))), "<</Filter [/FlateDecode /RunLengthDecode]\n>>",
         DeflatedText(std::string("\x02" "abc" "\x80", 5))},
        {"over raw data: Flate", "/Filter /ASCII85Decode", Ascii85(content), "<</Filter /FlateDecode\n>>", flate, 1},
        {"after Flate: kept", "/Filter [/FlateDecode /ASCIIHexDecode]", "x", "", ""},
        {"indirect filter: kept", "/Filter 8 0 R", Ascii85(content), "", ""},
        {"one parameter dictionary for a chain: kept", "/Filter [/A85 /FlateDecode] /DecodeParms << /K 1 >>",
         Ascii85(flate), "", ""},
    };
    for (const WrappedCase& c : cases) {
        OptFile f;
        f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
        f.b.Stream(4, c.entries, c.data);
        // Serves the case with an indirect filter; the other cases carry it along unused.
        f.b.Object(8, "/ASCII85Decode");
        const Bytes input = f.Finish();
        OptimizedFile out = OptimizeBytes(input);
        auto stream = As<PdfStream>(out.doc->ResolveObject(4));
        ASSERT_TRUE(stream) << c.label;
        EXPECT_EQ(out.result.StreamsCompressed, c.compressed) << c.label;
        // An empty dict marks a case that is kept, so the stored bytes must be the input's own and
        // the checks below do not apply.
        if (c.dict.empty()) {
            EXPECT_EQ(BytesText(stream->Data), c.data) << c.label;
            continue;
        }
        // The length is removed from a copy, so the stream checked below keeps its dictionary.
        // Leaving it out spares the table a number for each case.
        auto dict = MakeObj<PdfDict>(*stream->Dict);
        dict->Remove("Length");
        EXPECT_EQ(dict->ToPdfString(), c.dict) << c.label;
        EXPECT_EQ(BytesText(stream->Data), c.stored) << c.label;
        // Decoded, the stream gives what it gave before.
        PdfDocument before(input);
        before.Load();
        // The input is loaded as it was and decoded through its full filter list, which checks the
        // shortened list against the original meaning and not just its expected text.
        EXPECT_EQ(stream->GetDecodedData(), As<PdfStream>(before.ResolveObject(4))->GetDecodedData()) << c.label;
    }

    // Without compression the encodings stay.
    PdfOptimizeOptions off;
    off.CompressStreams = false;
    OptFile g;
    g.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    g.b.Stream(4, "/Filter [/ASCII85Decode /FlateDecode]", Ascii85(flate));
    OptimizedFile kept = OptimizeBytes(g.Finish(), off);
    EXPECT_EQ(BytesText(As<PdfStream>(kept.doc->ResolveObject(4))->Data), Ascii85(flate));
}

TEST(PdfOptimizer, ObjectsOtherThanStreamsArePacked) {
    // 449 objects other than streams: three object streams of up to 200, the streams
    // written directly, the header raised to 1.5.
    PdfBuilder b("%PDF-1.4\n");
    // Objects 1 to 3 and 10 to 455 make 3 + 446 = 449, which fill object streams of 200, 200 and
    // 49.
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Extra 10 0 R >>");
    b.Stream(4, "", "0 0 m 10 10 l S\n");
    for (int32_t n = 10; n < 456; ++n) b.Object(n, "[" + std::to_string(n) + " (item)]");
    OptimizedFile out = OptimizeBytes(b.FinishClassic("/Root 1 0 R"));
    const std::string text = BytesText(out.data);
    // rfind from position 0 tests the beginning of the text only.
    EXPECT_EQ(text.rfind("%PDF-1.5\n", 0), 0u);
    // The leading newline keeps the search from matching the end of a longer number such as 11.
    // Finding no header means the object is packed.
    EXPECT_EQ(text.find("\n1 0 obj"), std::string::npos);
    EXPECT_EQ(text.find("\n455 0 obj"), std::string::npos);
    EXPECT_NE(text.find("\n4 0 obj"), std::string::npos);
    // 1-3 and 10-206 in 456, 207-406 in 457, the rest in 458; 459 is the
    // cross-reference stream.
    EXPECT_EQ(out.doc->Xref().Find(1)->ObjStmNumber, 456);
    // 206 and 207 stand on both sides of the first border: 3 objects from 1 to 3 and 197 from 10
    // to 206 make 200. Stream 4 takes no place in that count.
    EXPECT_EQ(out.doc->Xref().Find(206)->ObjStmNumber, 456);
    EXPECT_EQ(out.doc->Xref().Find(207)->ObjStmNumber, 457);
    EXPECT_EQ(out.doc->Xref().Find(455)->ObjStmNumber, 458);
    // 0 means the object is not in an object stream; a stream may never be stored inside one.
    EXPECT_EQ(out.doc->Xref().Find(4)->ObjStmNumber, 0);
    EXPECT_EQ(As<PdfInt>(out.doc->Trailer()->Get("Size"))->Value, 460);
    // One object from each of the three streams, so that the positions within each are put to use.
    for (int32_t n : {10, 300, 455}) EXPECT_EQ(WrittenObject(*out.doc, n), "[" + std::to_string(n) + " (item)]");
    EXPECT_EQ(out.doc->PageCount(), 1);

    // A version of 1.5 or above stays.
    for (const char* header : {"%PDF-1.7\n", "%PDF-2.0\n"}) {
        // The output is packed here too, but these headers already allow object streams and must
        // not be lowered to 1.5.
        PdfBuilder v(header);
        v.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        v.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        EXPECT_EQ(BytesText(OptimizeBytes(v.FinishClassic("/Root 1 0 R")).data).rfind(header, 0), 0u) << header;
    }
}

// The fingerprint is the text by which equal objects are recognized, so anything left out of it
// could merge objects that differ.
TEST(PdfOptimizer, Fingerprints) {
    auto stream = MakeObj<PdfStream>();
    stream->Dict->Set("B", MakeObj<PdfInt>(1));
    stream->Dict->Set("A", MakeObj<PdfName>("X y"));
    // The keys were set as B, A and come out sorted, which makes the order of entries irrelevant.
    // Empty data has a fixed word in place of a hash.
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*stream), "STREAM|<</A /X#20y\n/B 1\n>>|DATA:EMPTY");
    stream->Data = Bytes{'a', 'b', 'c'};
    // The hash is the SHA-256 of "abc"; the length follows it.
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*stream),
              "STREAM|<</A /X#20y\n/B 1\n>>|DATA:BA-78-16-BF-8F-01-CF-EA-41-41-40-DE-5D-AE-22-23-B0-03-61-A3-96-17-7A-"
              "9C-B4-10-FF-61-F2-00-15-AD|LEN:3");
    auto dict = MakeObj<PdfDict>();
    dict->Set("b", MakeObj<PdfInt>(2));
    dict->Set("B", MakeObj<PdfRef>(4, 1));
    auto inner = MakeObj<PdfDict>();
    // Z goes in before Y to show that sorting stops at the outer level. Two dictionaries that
    // differ just in the order of a nested one therefore get different fingerprints.
    inner->Set("Z", MakeObj<PdfInt>(1));
    inner->Set("Y", MakeObj<PdfInt>(2));
    dict->Set("A", inner);
    // Keys in ordinal order ("B" < "b"); the nested dictionary in its own order.
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(*dict), "DICT|<</A <</Z 1\n/Y 2\n>>\n/B 4 1 R\n/b 2\n>>");
    // An object that is neither a stream nor a dictionary is represented by its PDF text, without
    // a prefix.
    EXPECT_EQ(DuplicateObjectFinder::Fingerprint(PdfArray({MakeObj<PdfInt>(1), MakeObj<PdfStr>("x")})), "[1 (x)]");
}

// 0 means that the optimizer has no component count to resample with. A /Separation space has a
// single tint whatever its alternate space, hence 1 and not the 4 of /DeviceCMYK.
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
        // The space is parsed from a file, so names, arrays and references reach the function as
        // they would from a real image.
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
    // With both paths empty the input is reported, which fixes the order of the checks.
    EXPECT_EQ(run("", ""), "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')");
    // The output path is checked before the input file is looked for; otherwise this would report
    // a missing file.
    EXPECT_EQ(run("/no/such.pdf", ""), "ArgumentNullException: Value cannot be null. (Parameter 'outputPath')");
    const std::string dir = Testing::TempDir();
    const std::string out = dir + "/enc.pdf";
    EXPECT_EQ(run(dir + "/missing.pdf", out), "FileNotFoundException: Could not find file '" + dir + "/missing.pdf'.");
    EXPECT_EQ(run(Testing::SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"), out),
              "NotSupportedException: Encrypted PDF files are not supported. Remove the password protection and try "
              "again.");
    // A trailer whose /Root does not resolve: refused, nothing written.
    PdfBuilder b;
    // There is no object 1, so the /Root below names nothing.
    b.Object(3, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    Testing::WriteFile(dir + "/noroot.pdf", b.FinishClassic("/Root 1 0 R"));
    EXPECT_EQ(run(dir + "/noroot.pdf", dir + "/noroot-out.pdf"),
              "InvalidDataException: PDF has no readable catalog; nothing was optimized.");
    // The refusal must come before the output is opened, or a failed run would leave a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/noroot-out.pdf"));
}

TEST(PdfOptimizer, SizesAndPercent) {
    OptFile f;
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    // 3000 equal bytes shrink to a few dozen, which is what makes the 50 percent limit below
    // certain to be passed.
    f.b.Stream(4, "", std::string(3000, 'q'));
    const Bytes input = f.Finish();
    const std::string dir = Testing::TempDir();
    Testing::WriteFile(dir + "/in.pdf", input);
    PdfOptimizeResult r = PdfOptimizer::Optimize(dir + "/in.pdf", dir + "/out.pdf");
    // The reported sizes are compared with the files on disk, not with one another.
    const Bytes output = Testing::ReadFile(dir + "/out.pdf");
    EXPECT_EQ(r.OriginalSize, static_cast<int64_t>(input.size()));
    EXPECT_EQ(r.OptimizedSize, static_cast<int64_t>(output.size()));
    EXPECT_EQ(r.BytesSaved, r.OriginalSize - r.OptimizedSize);
    // Rounded to two digits with ties to even: 2900 bytes saved out of 3500 would be 82.857..., so
    // 82.86.
    EXPECT_EQ(r.ReductionPercent,
              Numbers::RoundHalfEven(static_cast<double>(r.BytesSaved) / static_cast<double>(r.OriginalSize) * 100, 2));
    EXPECT_GT(r.ReductionPercent, 50.0);
    EXPECT_EQ(r.StreamsCompressed, 1);
}

TEST(PdfOptimizer, DownsamplesOrWritesAsStored) {
    OptFile f;
    // Image 10 is named twice, as /A and /E, yet must be resampled and counted once.
    f.b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /A 10 0 R /B 11 "
                  "0 R /C 12 0 R /D 13 0 R /E 10 0 R >> >> >>");
    std::string gray;
    // 700 x 10 gray samples in a pattern that changes along both axes, so swapped or shifted rows
    // would show.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 700; ++x) gray.push_back(static_cast<char>((x * 7 + y * 31) % 256));
    const std::string image = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    // /Width and /Height stand between other keys here. In the dictionary expected below they have
    // moved behind the kept entries, because they are removed and set again.
    f.b.Stream(10, image + "/Width 700 /Decode [1 0] /Height 10 /Interpolate true", gray);
    // Hostile sizes: far more samples than any stream may hold.
    f.b.Stream(11, image + "/Width 100000 /Height 100000", "xx");
    // JPEG data behind Flate decodes to no samples.
    f.b.Stream(12, image + "/Width 700 /Height 10 /Filter [/FlateDecode /DCTDecode]", "not flate");
    // This filter could be decoded, but the data is broken, so the image has to stay as stored and
    // must not stop the run.
    f.b.Stream(13, image + "/Width 700 /Height 10 /Filter /FlateDecode", "not flate either");
    PdfOptimizeOptions options;
    options.DownsampleImages = true;
    options.MaxImageDpi = 72;  // 612 x 792 pixels
    OptimizedFile out = OptimizeBytes(f.Finish(), options);
    EXPECT_EQ(out.result.ImagesDownsampled, 1);
    // The resampled image is also written with Flate, but it counts as downsampled and not as
    // compressed.
    EXPECT_EQ(out.result.StreamsCompressed, 1);  // 11, unfiltered
    auto small = As<PdfStream>(out.doc->ResolveObject(10));
    ASSERT_TRUE(small);
    // scale = min(612 / 700, 792 / 10): 612 x 8.
    EXPECT_EQ(small->Dict->ToPdfString(),
              "<</Type /XObject\n/Subtype /Image\n/ColorSpace /DeviceGray\n/BitsPerComponent 8\n/Decode [1 0]\n"
              "/Interpolate true\n/Width 612\n/Height 8\n/Length " +
                  std::to_string(small->Data.size()) + "\n/Filter /FlateDecode\n>>");
    const Bytes source(gray.begin(), gray.end());
    // The expected samples come from the resampler itself. What is tested here is that the
    // optimizer passes it the right sizes and component count: 10 * 612 / 700 = 8.74 gives a
    // height of 8.
    EXPECT_EQ(small->GetDecodedData(),
              ImageResampler::Resample(std::span<const uint8_t>(source), 700, 10, 1, 612, 8));
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(12))->Data), "not flate");
    EXPECT_EQ(BytesText(As<PdfStream>(out.doc->ResolveObject(13))->Data), "not flate either");
    // The impossible size rules out resampling but not compression, so the two bytes are deflated
    // and come back unchanged.
    EXPECT_EQ(As<PdfStream>(out.doc->ResolveObject(11))->GetDecodedData(), (Bytes{'x', 'x'}));
}
