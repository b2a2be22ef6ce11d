// The forms a page names: told from images by their dictionaries alone.

#include <gtest/gtest.h>

#include <string>

#include "core/document/PdfDocument.h"
#include "text/extract/PageForms.h"
#include "text/extract/TextTestPdf.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

TEST(PageForms, ListsFormsLeavesImagesUnread) {
    TestPdf pdf;
    const int32_t image = pdf.Stream("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>", "xyz");
    const int32_t form = pdf.Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "0 0 m");
    const int32_t other = pdf.Stream("<< /Subtype /PS >>", "%");
    const int32_t notStream = pdf.Object("<< /Subtype /Form >>");
    const int32_t second = pdf.Stream("<< /Subtype /Form >>", "");
    pdf.Page("/Resources << /XObject << /Im1 " + TestPdf::Ref(image) + " /Fm1 " + TestPdf::Ref(form) +
                 " /P " + TestPdf::Ref(other) + " /D " + TestPdf::Ref(notStream) + " /Missing 99 0 R /Fm2 " +
                 TestPdf::Ref(second) + " /Again " + TestPdf::Ref(form) + " >> >>",
             "q Q");
    auto doc = pdf.Load();
    ASSERT_EQ(doc->PageCount(), 1);
    const PageForms forms = PageForms::Of(*doc, doc->Pages[0]);
    ASSERT_EQ(forms.Listed.size(), 3u);
    EXPECT_EQ(forms.Listed[0], doc->ResolveObject(form));
    EXPECT_EQ(forms.Listed[1], doc->ResolveObject(second));
    EXPECT_EQ(forms.Listed[2], doc->ResolveObject(form));
    EXPECT_EQ(forms.Named.size(), 2u);
    // The image and the other stream were looked at, not resolved.
    EXPECT_FALSE(doc->ObjectCache().Contains(image));
    EXPECT_FALSE(doc->ObjectCache().Contains(other));
    // Resolved later, the image still reads whole.
    auto stream = As<PdfStream>(doc->ResolveObject(image));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(stream->Data.begin(), stream->Data.end()), "xyz");
}

TEST(PageForms, ResolvedImagesAndDirectStreams) {
    // An image already resolved is told by its own dictionary; a form reached
    // through the cache is listed as before.
    TestPdf pdf;
    const int32_t image = pdf.Stream("<< /Subtype /Image >>", "i");
    const int32_t form = pdf.Stream("<< /Subtype /Form >>", "");
    pdf.Page("/Resources << /XObject << /I " + TestPdf::Ref(image) + " /F " + TestPdf::Ref(form) + " >> >>", "q Q");
    auto doc = pdf.Load();
    const PdfObjPtr resolved = doc->ResolveObject(image);
    const PageForms forms = PageForms::Of(*doc, doc->Pages[0]);
    ASSERT_EQ(forms.Listed.size(), 1u);
    EXPECT_EQ(forms.Listed[0], doc->ResolveObject(form));
    EXPECT_EQ(doc->ResolveObject(image), resolved);
}
