// The document's side of decryption: which parsed objects it hands to an
// ObjectDecryptor, with which number and generation, in which order, and
// that nothing is handed over twice.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document/DocumentTestUtil.h"
#include "core/document/ObjectDecryptor.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Records "number generation" per call (with a stream's data as it is at
// the call) and marks strings, so that a second decryption would show.
class RecordingDecryptor : public ObjectDecryptor {
public:
    void DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation) override {
        std::string call = Num(number) + " " + Num(generation);
        if (auto s = As<PdfStream>(obj)) call += " [" + std::string(s->Data.begin(), s->Data.end()) + "]";
        calls.push_back(call);
        if (auto d = As<PdfDict>(obj))
            if (auto str = As<PdfStr>(d->Get("S"))) d->Set("S", MakeObj<PdfStr>(str->Value + "+", false));
    }
    std::string Calls() {
        std::string all;
        for (const auto& c : calls) all += c + "; ";
        calls.clear();
        return all;
    }
    std::vector<std::string> calls;
};

std::string StrOf(const PdfObjPtr& obj) {
    auto d = As<PdfDict>(obj);
    auto s = d ? As<PdfStr>(d->Get("S")) : nullptr;
    return s ? s->Value : "<none>";
}

TEST(DocumentDecryptor, ParsedObjectsAreHandedOverOnce) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(3, "<< /S (three) >>", 2);
    // The data runs past its indirect /Length: the decryptor sees the
    // bytes the length gives.
    b.Stream(4, "", "abcdeXYZ", "8 0 R");
    b.Object(8, "5");
    b.Object(5, ObjStmBody({{20, "<< /S (twenty) >>"}, {21, "(twenty-one)"}}));
    int64_t xs = b.Size();
    b.Stream(9, "/Type /XRef /W [1 4 2] /Index [20 2]",
             PdfFileBuilder::Rows({{2, 5, 0}, {2, 5, 1}}, {1, 4, 2}));
    b.rows.erase(9);
    int64_t x = b.ClassicXref("<< /Size 22 /Root 1 0 R /XRefStm " + Num(xs) + " >>");
    b.StartXref(x);

    auto doc = LoadText(b.text);
    doc->ClearObjectCache();
    doc->ClearObjectStreamCache();
    auto recorder = std::make_shared<RecordingDecryptor>();
    doc->SetDecryptor(recorder);

    struct Step {
        const char* label;
        int32_t number;
        std::string calls;  // the calls the resolution makes
        std::string s;      // /S of the result
    };
    const Step steps[] = {
        {"the entry's generation, not the reference's", 3, "3 2; ", "three+"},
        {"cached: not again", 3, "", "three+"},
        // The length (5) ends before "endstream": the scanned data stands.
        {"the length object first, then the stream", 4, "8 0; 4 0 [abcdeXYZ]; ", "<none>"},
        {"the object stream before its first object", 20, "5 0 [20 0 21 18 << /S (twenty) >> (twenty-one) ]; ",
         "twenty"},
        {"objects of object streams are never handed over", 21, "", "<none>"},
        {"the object stream is cached", 5, "", "<none>"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        PdfObjPtr obj = doc->ResolveObject(PdfRef(steps[i].number, 0));
        EXPECT_NE(obj, nullptr) << "step " << i << " " << steps[i].label;
        EXPECT_EQ(recorder->Calls(), steps[i].calls) << "step " << i << " " << steps[i].label;
        EXPECT_EQ(StrOf(obj), steps[i].s) << "step " << i << " " << steps[i].label;
    }
    EXPECT_EQ(As<PdfStream>(doc->ResolveObject(PdfRef(4, 0)))->Data, Bytes({'a', 'b', 'c', 'd', 'e', 'X', 'Y', 'Z'}));

    // Without a decryptor, later parses are left alone.
    doc->SetDecryptor(nullptr);
    doc->ClearObjectCache();
    EXPECT_EQ(StrOf(doc->ResolveObject(PdfRef(3, 0))), "three");
    EXPECT_EQ(recorder->Calls(), "");
}

TEST(DocumentDecryptor, AMisplacedObjectIsHandedOverOnceUnderTheRequestedNumber) {
    // Row 6 points at the header "7 0 obj": the one instance answers both
    // numbers and is decrypted as 6.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(7, "<< /S (seven) >>", 0, 6);
    int64_t x = b.ClassicXref("<< /Size 7 /Root 1 0 R >>");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    doc->ClearObjectCache();
    auto recorder = std::make_shared<RecordingDecryptor>();
    doc->SetDecryptor(recorder);
    PdfObjPtr six = doc->ResolveObject(PdfRef(6, 0));
    EXPECT_EQ(recorder->Calls(), "6 0; ");
    EXPECT_EQ(doc->ResolveObject(PdfRef(7, 0)), six);
    EXPECT_EQ(recorder->Calls(), "");
    EXPECT_EQ(StrOf(six), "seven+");
}

}  // namespace
