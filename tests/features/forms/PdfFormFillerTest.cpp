// The public listing: type mapping, split entries, refusals.

#include <gtest/gtest.h>

#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "features/forms/FormFieldInfo.h"
#include "features/forms/PdfFormFiller.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Checks the public form listing against PDF files on disk, including how fields are typed,
// labelled, split and refused. Fixtures are found by name through one helper, and the expected
// counts, indexes and labels hold for those files as they stand, so changing a fixture means
// changing the numbers here. The second argument of the listing decides whether a field with
// widgets in several places stays one entry or becomes numbered ones such as pay_1 and pay_2.
std::string FormFixture(const std::string& name) { return SourcePath("tests/fixtures/forms/" + name); }

}  // namespace

// Flags are read according to the type. For "Btn", 0x10000 marks a push button and wins over the
// radio flag 0x8000, so 0x18000 gives Unknown; the same 0x10000 on "Tx" changes nothing. Type
// names are case sensitive.
TEST(PdfFormFiller, MapFieldType) {
    using F = PdfFormFieldType;
    struct Case {
        std::optional<std::string> type;
        int64_t flags;
        F expected;
    } cases[] = {
        {std::nullopt, 0, F::Unknown}, {"Tx", 0x10000, F::Text},       {"Btn", 0x18000, F::Unknown},
        {"Btn", 0x8000, F::Radio},     {"Btn", 0, F::Checkbox},        {"Ch", 0x20000, F::Dropdown},
        {"Ch", 0, F::Listbox},         {"Sig", 0, F::Signature},       {"", 0, F::Unknown},
        {"tx", 0, F::Unknown},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PdfFormFiller::MapFieldType(cases[i].type, cases[i].flags), cases[i].expected) << "case " << i;
}

TEST(PdfFormFiller, ListsAndSplits) {
    auto fields = PdfFormFiller::GetFields(FormFixture("reportlab_form.pdf"), false);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(Text::Utf8Encode(fields[0].DisplayName.value_or(u"")), "Last Name");
    EXPECT_EQ(fields[2].Type, PdfFormFieldType::Radio);
    EXPECT_TRUE(fields[2].HasDuplicateWidgets);
    EXPECT_EQ(fields[7].Type, PdfFormFieldType::Unknown);  // push button
    EXPECT_EQ(Text::Utf8Encode(fields[6].DisplayName.value_or(u"")), "Amount 2");

    auto split = PdfFormFiller::GetFields(FormFixture("reportlab_form.pdf"), true);
    // One more than the 8 unsplit entries: the radio field at index 2 becomes two entries, and
    // those behind it move up by one.
    ASSERT_EQ(split.size(), 9u);
    EXPECT_EQ(Text::Utf8Encode(split[2].Name), "pay_1");
    EXPECT_EQ(Text::Utf8Encode(split[3].Name), "pay_2");
    EXPECT_TRUE(split[3].HasDuplicateWidgets);
    EXPECT_EQ(split[3].Options, split[2].Options);

    // Labelled split entries read "label (k)".
    auto tree = PdfFormFiller::GetFields(FormFixture("tree_form.pdf"), true);
    // Counts by name prefix, so the test does not depend on where the split entries stand in the
    // list.
    size_t copies = 0;
    for (const auto& f : tree) copies += Text::Utf8Encode(f.Name).starts_with("copy_") ? 1 : 0;
    EXPECT_EQ(copies, 2u);
}

TEST(PdfFormFiller, Refusals) {
    EXPECT_THROW(PdfFormFiller::GetFields("", false), ArgumentNullException);
    // The message is part of what is checked, so the exception has to be caught here. FAIL covers
    // the case in which nothing is thrown.
    try {
        PdfFormFiller::GetFields(FormFixture("encrypted_form.pdf"), false);
        FAIL() << "no error";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "Encrypted PDF files are not supported. Remove the password protection and try again.");
    }
}

TEST(PdfFormFiller, LabelsComeFromTheWidgetsOwnPage) {
    // Page 1: "Amount" beside the first box. Page 2: "Balance due" beside a
    // box at the same place, then two boxes captioned "Amount".
    auto fields = PdfFormFiller::GetFields(FormFixture("two_page_form.pdf"), false);
    ASSERT_EQ(fields.size(), 4u);
    // Numbering starts afresh on each page: "Amount" on page 1 does not turn the first "Amount" on
    // page 2 into "Amount 2".
    const char* expected[][2] = {{"first_amount", "Amount"},
                                 {"balance", "Balance due"},
                                 {"second_amount", "Amount"},
                                 {"third_amount", "Amount 2"}};
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(Text::Utf8Encode(fields[i].Name), expected[i][0]);
        EXPECT_EQ(Text::Utf8Encode(fields[i].DisplayName.value_or(u"<none>")), expected[i][1]) << expected[i][0];
    }
}
