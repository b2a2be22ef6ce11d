/*
 * Checks how a PdfDict orders, overwrites, looks up and writes out its entries, and what a
 * PdfStream holds when built with and without arguments. The tests fill a dictionary through Set
 * and Remove, then look at it through Entries, the typed getters or the PDF text. Enumeration
 * order matters because ToPdfString writes entries in that same order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// Joins the keys in the order Entries yields them, so a test can compare order and content in one
// string.
std::string KeysOf(const PdfDict& d) {
    std::string out;
    for (const auto& [k, v] : d.Entries) {
        if (!out.empty()) out += ',';
        out += k;
    }
    return out;
}

}  // namespace

// A removed key leaves its place free, and the next new key fills the place freed last. With A,B,C
// and then -B, -C, the free places are 1 and 2: X takes 2, Y takes 1, giving A,Y,X. Setting a key
// that is still present uses up no free place.
TEST(ObjectsPdfDict, EnumerationOrder) {
    // Each step: "+K" sets K (value = step number), "-K" removes K.
    struct Case {
        const char* label;
        std::vector<std::string> steps;
        const char* keys;
    } cases[] = {
        {"insertion order", {"+A", "+B", "+C"}, "A,B,C"},
        {"overwrite keeps place", {"+A", "+B", "+C", "+A"}, "A,B,C"},
        {"added key takes freed place", {"+A", "+B", "+C", "-B", "+D"}, "A,D,C"},
        {"re-set after removal", {"+A", "+B", "+C", "-B", "+A"}, "A,C"},
        {"latest freed place first", {"+A", "+B", "+C", "-B", "-C", "+X", "+Y"}, "A,Y,X"},
        {"no freed place left", {"+A", "+B", "-A", "+C", "+D"}, "C,B,D"},
        {"re-adding a removed key", {"+A", "+B", "+C", "-A", "+A"}, "A,B,C"},
        {"case-sensitive keys", {"+a", "+A"}, "a,A"},
        {"many keys", {"+K1", "+K2", "+K3", "+K4", "+K5", "+K6", "+K7", "+K8", "+K9", "+K10", "-K3", "+Z", "+K1"},
         "K1,K2,Z,K4,K5,K6,K7,K8,K9,K10"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfDict d;
        for (size_t s = 0; s < cases[i].steps.size(); ++s) {
            const std::string& step = cases[i].steps[s];
            if (step[0] == '+')
                d.Set(step.substr(1), MakeObj<PdfInt>(static_cast<int64_t>(s)));
            else
                d.Remove(step.substr(1));
        }
        EXPECT_EQ(KeysOf(d), cases[i].keys) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(ObjectsPdfDict, OverwriteTakesLastValue) {
    PdfDict d;
    d.Set("A", MakeObj<PdfInt>(1));
    d.Set("B", MakeObj<PdfInt>(2));
    d.Set("A", MakeObj<PdfInt>(3));
    EXPECT_EQ(d.ToPdfString(), "<</A 3\n/B 2\n>>");
    // The second Set of A replaced the value in place, so three calls leave two entries.
    EXPECT_EQ(d.Count(), 2);
}

TEST(ObjectsPdfDict, TypedAccessors) {
    PdfDict d;
    d.Set("Int", MakeObj<PdfInt>(7));
    d.Set("Real", MakeObj<PdfReal>(5.0));
    d.Set("Ref", MakeObj<PdfRef>(4, 0));
    d.Set("Name", MakeObj<PdfName>("Page"));
    d.Set("Str", MakeObj<PdfStr>("Page"));
    d.Set("Null", PdfNull::Instance());

    struct IntCase {
        const char* key;
        bool found;
        int64_t value;
    } ints[] = {{"Int", true, 7}, {"Real", false, 0}, {"Ref", false, 0}, {"Name", false, 0}, {"Missing", false, 0}};
    for (size_t i = 0; i < std::size(ints); ++i) {
        // Starting from -1 shows that a failed lookup also writes the output: v must come back as
        // 0, not keep its old value. A real such as 5.0 counts as not found, with no conversion to
        // an integer.
        int64_t v = -1;
        EXPECT_EQ(d.TryGetInt(ints[i].key, v), ints[i].found) << "case " << i;
        EXPECT_EQ(v, ints[i].value) << "case " << i;
    }

    EXPECT_EQ(d.GetName("Name"), std::optional<std::string>("Page"));
    EXPECT_EQ(d.GetName("Str"), std::nullopt);
    EXPECT_EQ(d.GetName("Missing"), std::nullopt);

    auto r = d.GetRef("Ref");
    // Fatal check, because the next line dereferences r.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, PdfRef(4, 0));
    EXPECT_EQ(d.GetRef("Int"), nullptr);
    EXPECT_EQ(d.GetRef("Missing"), nullptr);

    // Get returns the stored object itself; a PDF null is not "absent".
    EXPECT_EQ(d.Get("Null"), PdfNull::Instance());
    EXPECT_EQ(d.Get("Missing"), nullptr);
    EXPECT_EQ(d.Get("int"), nullptr);  // keys are case-sensitive
}

// A null pointer is replaced by the shared PDF null on Set. That keeps a nullptr from Get free to
// mean that the key is missing.
TEST(ObjectsPdfDict, NeverStoresNullptr) {
    PdfDict d;
    d.Set("A", nullptr);
    EXPECT_EQ(d.Get("A"), PdfNull::Instance());
    EXPECT_EQ(d.ToPdfString(), "<</A null\n>>");
}

TEST(ObjectsPdfDict, KeysWithAnyByte) {
    PdfDict d;
    // The explicit length is needed because the key starts with a zero byte, where a plain C
    // string would end. Both bytes are escaped in the text, while the empty key becomes a bare
    // slash.
    d.Set(std::string("\0\xFF", 2), MakeObj<PdfInt>(1));
    d.Set("", MakeObj<PdfInt>(2));
    EXPECT_EQ(d.ToPdfString(), "<</#00#FF 1\n/ 2\n>>");
    EXPECT_TRUE(d.ContainsKey(""));
}

TEST(ObjectsPdfStream, HoldsDictionaryAndData) {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Length", MakeObj<PdfInt>(2));
    auto s = MakeObj<PdfStream>(dict, Bytes{1, 2}, 77);
    // Compares pointers: the stream keeps the caller's dictionary object, not a copy of it.
    EXPECT_EQ(s->Dict, dict);
    EXPECT_EQ(s->Data, (Bytes{1, 2}));
    EXPECT_EQ(s->DataOffset, 77);
    EXPECT_FALSE(s->Resolver);
    auto fresh = MakeObj<PdfStream>();
    // A stream built without arguments still gets a dictionary of its own, so callers can use Dict
    // without a null check.
    ASSERT_NE(fresh->Dict, nullptr);
    EXPECT_EQ(fresh->DataOffset, 0);
    EXPECT_TRUE(fresh->Data.empty());
}
