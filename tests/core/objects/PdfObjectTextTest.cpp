/*
 * Checks the two text forms of PDF objects, ToPdfString for file syntax and ToString for
 * diagnostics, and then the object model itself: kind tests, casts, equality, hashing and array
 * access. The text tests are tables of an object and its expected string. The later tests rest on
 * objects being held by shared pointers, so identity and sharing can be observed from outside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

// Adds the entries through Set in list order, which is therefore the order expected in the written
// text.
std::shared_ptr<PdfDict> DictOf(std::initializer_list<std::pair<std::string, PdfObjPtr>> entries) {
    auto d = MakeObj<PdfDict>();
    for (auto& [k, v] : entries) d->Set(k, v);
    return d;
}

std::shared_ptr<PdfArray> ArrayOf(std::initializer_list<PdfObjPtr> items) {
    return MakeObj<PdfArray>(std::vector<PdfObjPtr>(items));
}

}  // namespace

// One table for the exact file syntax of each kind. A dictionary ends every entry with a newline
// but writes just <<>> when empty, and a stream shows three dots in place of its data. Strings
// holding a zero byte carry the s suffix, since without it the literal would be cut at that byte.
TEST(ObjectsPdfText, EveryKind) {
    // PDF syntax has no infinity or NaN, so reals need a fallback: infinities become the largest
    // real text with the matching sign, and NaN becomes 0.0. Finite reals are rounded to 15
    // significant digits, which turns 0.1 + 0.2 into 0.3, and they keep a decimal point and avoid
    // exponents even at 1e20.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        PdfObjPtr obj;
        std::string text;
    } cases[] = {
        {"int zero", MakeObj<PdfInt>(0), "0"},
        {"int negative", MakeObj<PdfInt>(-42), "-42"},
        {"int min", MakeObj<PdfInt>(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"int max", MakeObj<PdfInt>(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {"real 3", MakeObj<PdfReal>(3.0), "3.0"},
        {"real -0.25", MakeObj<PdfReal>(-0.25), "-0.25"},
        {"real 15 digits", MakeObj<PdfReal>(1.23456789012345678), "1.23456789012346"},
        {"real 612", MakeObj<PdfReal>(612.0), "612.0"},
        {"real 0.1+0.2", MakeObj<PdfReal>(0.1 + 0.2), "0.3"},
        {"real tiny", MakeObj<PdfReal>(1e-20), "0.0"},
        {"real 1e20", MakeObj<PdfReal>(1e20), "100000000000000000000.0"},
        {"real NaN", MakeObj<PdfReal>(std::nan("")), "0.0"},
        {"real +inf", MakeObj<PdfReal>(inf), Numbers::LargestPdfRealText()},
        {"real -inf", MakeObj<PdfReal>(-inf), "-" + Numbers::LargestPdfRealText()},
        {"literal escapes", MakeObj<PdfStr>("a(b)c\\d\n"), "(a\\(b\\)c\\\\d\\n)"},
        {"literal controls", MakeObj<PdfStr>("\b\t\f\r"), "(\\b\\t\\f\\r)"},
        {"literal kept bytes", MakeObj<PdfStr>("\x01\xC8\x7F"s), "(\x01\xC8\x7F)"},
        {"literal nul", MakeObj<PdfStr>("a\0b"s), "(a\0b)"s},
        {"literal empty", MakeObj<PdfStr>(""), "()"},
        {"hex kept", MakeObj<PdfStr>("aBc4G", true), "<aBc4G>"},
        {"hex empty", MakeObj<PdfStr>("", true), "<>"},
        {"name plain", MakeObj<PdfName>("Type"), "/Type"},
        {"name space hash", MakeObj<PdfName>("A B#"), "/A#20B#23"},
        {"name delimiters", MakeObj<PdfName>("()<>[]{}/%"), "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
        {"name edges", MakeObj<PdfName>("!~\x7F\x80\xFF"s), "/!~#7F#80#FF"},
        {"name nul", MakeObj<PdfName>("\0"s), "/#00"},
        {"name empty", MakeObj<PdfName>(""), "/"},
        {"bool true", MakeObj<PdfBool>(true), "true"},
        {"bool false", MakeObj<PdfBool>(false), "false"},
        {"null", PdfNull::Instance(), "null"},
        {"ref", MakeObj<PdfRef>(12, 0), "12 0 R"},
        {"ref negative", MakeObj<PdfRef>(-1, -2), "-1 -2 R"},
        {"array empty", MakeObj<PdfArray>(), "[]"},
        {"array mixed", ArrayOf({MakeObj<PdfInt>(1), MakeObj<PdfName>("A"), MakeObj<PdfStr>("x"), PdfNull::Instance()}),
         "[1 /A (x) null]"},
        {"array nested", ArrayOf({ArrayOf({}), ArrayOf({MakeObj<PdfReal>(1.0)})}), "[[] [1.0]]"},
        {"dict empty", MakeObj<PdfDict>(), "<<>>"},
        {"dict entries", DictOf({{"Type", MakeObj<PdfName>("Page")}, {"Kids", ArrayOf({MakeObj<PdfRef>(3, 0)})}}),
         "<</Type /Page\n/Kids [3 0 R]\n>>"},
        {"dict key escaped", DictOf({{"A B", MakeObj<PdfInt>(1)}}), "<</A#20B 1\n>>"},
        {"dict nested", DictOf({{"D", DictOf({{"X", MakeObj<PdfBool>(true)}})}}), "<</D <</X true\n>>\n>>"},
        {"stream", MakeObj<PdfStream>(DictOf({{"Length", MakeObj<PdfInt>(3)}}), Bytes{'a', 'b', 'c'}),
         "<</Length 3\n>>\nstream\n...\nendstream"},
        {"stream empty dict", MakeObj<PdfStream>(), "<<>>\nstream\n...\nendstream"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].obj->ToPdfString(), cases[i].text) << "case " << i << " (" << cases[i].label << ")";
    }
}

// AppendPdf must leave what the buffer already holds and add no separator of its own; a container
// that needs spaces between items has to write them itself.
TEST(ObjectsPdfText, AppendsToCallerBuffer) {
    std::string out = "x=";
    MakeObj<PdfInt>(7)->AppendPdf(out);
    ArrayOf({MakeObj<PdfInt>(1)})->AppendPdf(out);
    EXPECT_EQ(out, "x=7[1]");
}

// The choice to escape is made on the full 16-bit unit, and only the low byte is then written.
// U+0141 narrows to 0x41, the letter A, yet comes out as #41 because the unit itself was outside
// the plain range. Narrowing first would give /A instead. U+2020 likewise becomes #20.
TEST(ObjectsPdfText, NameFromTextEscapesBeforeNarrowing) {
    struct Case {
        std::u16string value;
        std::string text;
    } cases[] = {
        {u"\u0141", "/#41"},
        {u"A\u00E9", "/A#E9"},
        {u"A B#", "/A#20B#23"},
        {u"\u2020x", "/#20x"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string out;
        // The explicit view type selects the UTF-16 form of AppendName; the output buffer is
        // supplied by the caller, as with AppendPdf.
        PdfName::AppendName(out, std::u16string_view(cases[i].value));
        EXPECT_EQ(out, cases[i].text) << "case " << i;
    }
}

// Diagnostic text is not PDF syntax. Reals use the shortest digits that read back to the same
// value, so 0.1 + 0.2 shows all 17 digits here but 0.3 in a file, and large or small values take
// an exponent. Names stay unescaped, and the containers, strings and null print just a type name.
TEST(ObjectsPdfText, DiagnosticText) {
    struct Case {
        const char* label;
        PdfObjPtr obj;
        std::string text;
    } cases[] = {
        {"int", MakeObj<PdfInt>(-5), "-5"},
        {"real integral", MakeObj<PdfReal>(3.0), "3"},
        {"real fraction", MakeObj<PdfReal>(0.1), "0.1"},
        {"real round trip", MakeObj<PdfReal>(0.1 + 0.2), "0.30000000000000004"},
        {"real large", MakeObj<PdfReal>(1e15), "1E+15"},
        {"real small", MakeObj<PdfReal>(1e-5), "1E-05"},
        {"name unescaped", MakeObj<PdfName>("A B"), "/A B"},
        {"ref", MakeObj<PdfRef>(12, 3), "12 3 R"},
        {"dict", MakeObj<PdfDict>(), "Vorn.Pagewright.Engine.PdfDict"},
        {"array", MakeObj<PdfArray>(), "Vorn.Pagewright.Engine.PdfArray"},
        {"string", MakeObj<PdfStr>("x"), "Vorn.Pagewright.Engine.PdfStr"},
        {"null", PdfNull::Instance(), "Vorn.Pagewright.Engine.PdfNull"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].obj->ToString(), cases[i].text) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(ObjectsPdfObj, KindTestsAndCasts) {
    PdfObjPtr dict = MakeObj<PdfDict>();
    PdfObjPtr stream = MakeObj<PdfStream>();
    PdfObjPtr none;
    EXPECT_TRUE(Is<PdfDict>(dict));
    EXPECT_FALSE(Is<PdfDict>(stream));  // a stream is not a dictionary
    // A null pointer is of no kind, so Is answers false and As below gives nullptr without the
    // caller testing first.
    EXPECT_FALSE(Is<PdfDict>(none));
    EXPECT_EQ(As<PdfDict>(dict).get(), dict.get());
    EXPECT_EQ(As<PdfStream>(dict), nullptr);
    EXPECT_EQ(As<PdfInt>(none), nullptr);
    // Given a raw pointer, As returns a raw pointer to the same object and takes no share in its
    // ownership.
    EXPECT_EQ(As<PdfDict>(dict.get()), dict.get());
    // The temporary object lives until the end of the full expression, so the raw pointer is still
    // valid inside the call.
    EXPECT_EQ(As<PdfReal>(MakeObj<PdfInt>(1).get()), nullptr);  // integers and reals stay apart
    // The cast gives the null a pointer type, which a bare nullptr lacks, so that the raw-pointer
    // form of As can be chosen.
    EXPECT_EQ(As<PdfInt>(static_cast<const PdfObj*>(nullptr)), nullptr);
    As<PdfDict>(dict.get())->Set("K", MakeObj<PdfInt>(1));  // raw casts keep constness
    EXPECT_EQ(As<PdfDict>(dict)->Count(), 1);

    // The PDF null is one shared object.
    EXPECT_EQ(MakeObj<PdfNull>(), PdfNull::Instance());
    EXPECT_TRUE(Is<PdfNull>(PdfNull::Instance()));
}

// References compare by object number and generation; other objects, such as two integers that
// both hold 3, are equal only if they are the same object. Code that wants to compare values must
// read them out first.
TEST(ObjectsPdfObj, EqualityIsIdentityExceptReferences) {
    auto a = MakeObj<PdfRef>(12, 0);
    auto b = MakeObj<PdfRef>(12, 0);
    EXPECT_TRUE(ObjEquals(a, b));
    EXPECT_TRUE(*a == *b);
    // Equal references must hash alike, or a hash table would miss an entry stored under an equal
    // key.
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    EXPECT_EQ(PdfRefHash{}(*a), PdfRefHash{}(*b));
    EXPECT_FALSE(ObjEquals(a, MakeObj<PdfRef>(12, 1)));
    EXPECT_FALSE(ObjEquals(a, MakeObj<PdfRef>(13, 0)));

    auto i1 = MakeObj<PdfInt>(3);
    auto i2 = MakeObj<PdfInt>(3);
    EXPECT_FALSE(ObjEquals(i1, i2));
    EXPECT_TRUE(ObjEquals(i1, i1));
    EXPECT_FALSE(ObjEquals(i1, nullptr));
    // Two null pointers count as equal, while a null against an object does not, so either side
    // may be null.
    EXPECT_TRUE(ObjEquals(nullptr, nullptr));
}

// The hash is number * 397 XOR generation, in 32 bits with wraparound. For 12 5 R that is 4764 ^ 5
// = 4761. For number 10000000 the product 3970000000 exceeds the signed range and wraps to
// -324967296 before the XOR. The expected values multiply as unsigned because signed overflow is
// undefined in C++.
TEST(ObjectsPdfRef, HashCode) {
    struct Case {
        int32_t num, gen, hash;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 397},
        {12, 0, 4764},
        {12, 5, 4764 ^ 5},
        {std::numeric_limits<int32_t>::max(), 0, static_cast<int32_t>(0x7FFFFFFFu * 397u)},
        {-1, 0, -397},
        {10000000, 65535, static_cast<int32_t>(10000000u * 397u) ^ 65535},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(PdfRef(cases[i].num, cases[i].gen).GetHashCode(), cases[i].hash) << "case " << i;
    }
}

// The generation is part of the key, so 5 0 and 5 1 are separate entries. The third write finds
// the first entry again and replaces its value, which leaves two entries.
TEST(ObjectsPdfRef, UsableAsKeyByValue) {
    std::unordered_map<PdfRef, int, PdfRefHash> map;
    map[PdfRef(5, 0)] = 1;
    map[PdfRef(5, 1)] = 2;
    map[PdfRef(5, 0)] = 3;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[PdfRef(5, 0)], 3);
    // Copies the reference by value before the temporary shared pointer releases the original, so
    // copy stays valid on its own.
    PdfRef copy = *MakeObj<PdfRef>(7, 2);
    EXPECT_EQ(copy.ObjectNumber, 7);
    EXPECT_EQ(copy.Generation, 2);
    EXPECT_EQ(copy.Kind(), PdfKind::Ref);
}

TEST(ObjectsPdfArray, GetAndCount) {
    auto a = ArrayOf({MakeObj<PdfInt>(1), MakeObj<PdfInt>(2)});
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(As<PdfInt>(a->Get(1))->Value, 2);
    // The indices sit on both sides of the valid range 0 to 1: just below it, exactly at the
    // count, and at the smallest int32_t.
    for (int32_t bad : {-1, 2, std::numeric_limits<int32_t>::min()}) {
        try {
            a->Get(bad);
            // Records a failure without leaving the loop, so the remaining indices are still
            // tried.
            ADD_FAILURE() << "no error for index " << bad;
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), u"index");
            EXPECT_EQ(std::string(e.KindName()), "ArgumentOutOfRangeException");
        }
    }
    a->Add(nullptr);  // stored as the PDF null, never as nullptr
    EXPECT_EQ(a->Get(2), PdfNull::Instance());
}

// An array stores pointers, not copies. The key is set on inner after both arrays were built, and
// both must show it; a change through one holder is seen by all the others.
TEST(ObjectsPdfArray, ObjectsAreShared) {
    auto inner = MakeObj<PdfDict>();
    auto a = ArrayOf({inner});
    auto b = ArrayOf({inner});
    inner->Set("K", MakeObj<PdfInt>(1));
    EXPECT_EQ(a->ToPdfString(), "[<</K 1\n>>]");
    EXPECT_EQ(b->ToPdfString(), a->ToPdfString());
}
