// The field reader over reportlab and pikepdf trees (see
// fixtures/make_form_fixtures.py) and over hand-made hostile trees.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/FormTestPages.h"
#include "support/CpuClock.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

std::vector<FormFieldInfo> ReadFixture(const std::string& name, std::unique_ptr<PdfDocument>& doc) {
    doc = OpenBytes(ReadFile(SourcePath("tests/fixtures/forms/" + name)));
    return FormFieldReader::GetFields(*doc);
}

std::string U8(const std::u16string& s) { return Text::Utf8Encode(s); }

struct ExpectedField {
    const char* name;
    const char* type;
    const char* value;  // nullptr: none
    std::vector<std::string> options;
    int64_t flags;
};

void ExpectFields(const std::vector<FormFieldInfo>& fields, const std::vector<ExpectedField>& expected) {
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& f = fields[i];
        const auto& e = expected[i];
        EXPECT_EQ(U8(f.Name), e.name) << "field " << i;
        EXPECT_EQ(f.FieldType, e.type) << "field " << i;
        EXPECT_EQ(f.Value.has_value(), e.value != nullptr) << "field " << i;
        if (f.Value && e.value) {
            EXPECT_EQ(U8(*f.Value), e.value) << "field " << i;
        }
        std::vector<std::string> options;
        for (const auto& o : f.Options) options.push_back(U8(o));
        EXPECT_EQ(options, e.options) << "field " << i;
        EXPECT_EQ(f.Flags, e.flags) << "field " << i;
        EXPECT_EQ(f.IsReadOnly, (e.flags & 1) != 0) << "field " << i;
    }
}

}  // namespace

TEST(FormFieldReader, ReportlabForm) {
    std::unique_ptr<PdfDocument> doc;
    auto fields = ReadFixture("reportlab_form.pdf", doc);
    ExpectFields(fields, {
                             {"last", "Tx", "Smith", {}, 0},
                             {"agree", "Btn", "Yes", {"Off", "Yes"}, 2},
                             {"pay", "Btn", "card", {"Off", "card", "cash"}, 49154},
                             {"colour", "Ch", "Green", {"Red", "Green", "Blue export"}, 131072},
                             {"sizes", "Ch", "Small", {"Small", "Large"}, 0},
                             {"amount1", "Tx", "", {}, 0},
                             {"amount2", "Tx", "", {}, 0},
                             {"submit", "Btn", nullptr, {}, 65536},
                         });
    EXPECT_EQ(fields[0].Reference, PdfRef(7, 0));
    // The dictionary is the document's own object.
    EXPECT_EQ(fields[0].Dictionary.get(), As<PdfDict>(doc->ResolveObject(PdfRef(7, 0))).get());
}

TEST(FormFieldReader, PikepdfTree) {
    std::unique_ptr<PdfDocument> doc;
    auto fields = ReadFixture("tree_form.pdf", doc);
    ExpectFields(fields, {
                             // /FT inherited, /Ff never; the kid without /T takes the parent's name.
                             {"person.first", "Tx", "Ann", {}, 1},
                             {"person.last", "Tx", "Lee", {}, 0},
                             {"person", "Tx", nullptr, {}, 0},
                             {"grp.opt", "Btn", "Yes", {"Off", "Yes"}, 0},
                             {"copy", "Btn", nullptr, {"Off", "On"}, 0},
                             {"same", "Tx", nullptr, {}, 0},
                             {"loose", "Tx", nullptr, {}, 0},
                             // /V an array of selections: none; /Opt pairs give their second text.
                             {"choix \xC3\xA9\xE4\xB8\xAD", "Ch", nullptr, {"Shown one", "plain", "only export"}, 131072},
                             {"sig", "Sig", nullptr, {}, 0},
                             {"odd", "Zz", "Chosen", {}, 0},
                         });
}

TEST(FormFieldReader, DepthLimitAndHostileTrees) {
    std::unique_ptr<PdfDocument> doc;
    // The leaf at depth 50 is listed, the one at depth 51 is not.
    auto deep = ReadFixture("depth_form.pdf", doc);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_TRUE(U8(deep[0].Name).starts_with("n49.")) << U8(deep[0].Name);

    // A /Kids cycle and a node naming its kid 30 times per level, 40 levels
    // deep: the walk skips the cycle and stops at its visit budget (a bound
    // on CPU time, which a loaded machine does not stretch).
    const auto start = CpuClock::now();
    auto hostile = ReadFixture("cyclic_form.pdf", doc);
    EXPECT_LT(CpuClock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(hostile.empty());
    EXPECT_EQ(U8(hostile[0].Name), "a.c");
    EXPECT_LE(static_cast<int64_t>(hostile.size()), FormFieldReader::kMaxVisits);
}

TEST(FormFieldReader, MissingFormsAndOddEntries) {
    // No /AcroForm; a catalog stored directly in the trailer.
    {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        auto doc = OpenBytes(b.FinishClassic("/Root 1 0 R"));
        EXPECT_TRUE(FormFieldReader::GetFields(*doc).empty());
        EXPECT_EQ(FormFieldReader::GetAcroForm(*doc), nullptr);
    }
    // A direct /AcroForm has no reference; a shared sub-tree is listed once
    // per path; /T of another type counts as absent; /Ff as a reference is 0.
    Bytes file = FormPage("", {{10, "<< /T (p) /FT /Tx /Kids [11 0 R 11 0 R] >>", false},
                               {11, "<< /T 5 /Ff 12 0 R /V /N1 >>", false},
                               {12, "1", false}},
                          "10 0 R 4 0 R (junk)");
    auto doc = OpenBytes(file);
    EXPECT_FALSE(FormFieldReader::GetAcroFormReference(*doc).has_value());
    auto fields = FormFieldReader::GetFields(*doc);
    // 11 has a /T (of the wrong type) so 10 is not terminal: 11 is listed
    // twice under the parent's name.
    ASSERT_EQ(fields.size(), 2u);
    for (const auto& f : fields) {
        EXPECT_EQ(U8(f.Name), "p");
        EXPECT_EQ(f.Flags, 0);
        EXPECT_EQ(f.Reference, PdfRef(11, 0));
        ASSERT_TRUE(f.Value.has_value());
        EXPECT_EQ(U8(*f.Value), "N1");
    }
}

TEST(FormFieldReader, AppearanceStreamsAndStoredReferences) {
    std::unique_ptr<PdfDocument> doc;
    auto fields = ReadFixture("states_form.pdf", doc);
    ExpectFields(fields, {
                             // /AP /N a single stream: no state names.
                             {"single", "Btn", "Yes", {}, 0},
                             // The widget with a state dictionary gives its names; the one
                             // with a single stream adds none.
                             {"mixed", "Btn", "Off", {"Off", "Yes"}, 0},
                             // /V stored as a reference and /Ff as a real: no value, no flags.
                             {"indirect", "Tx", nullptr, {}, 0},
                             // /Opt by reference is resolved; a one-item pair adds nothing.
                             {"menu", "Ch", "North", {"North", "West"}, 0x20000},
                         });
}
