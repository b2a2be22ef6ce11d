// The test files PdfBuilder writes, checked by qpdf: a base section and an
// appended update, with classic tables and with cross-reference and object
// streams, read without a warning and with the update's objects in force.

#include <gtest/gtest.h>

#include <string>

#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing {
namespace {

TEST(PdfBuilderOracle, BaseAndUpdateSectionsReadCleanly) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    struct Case {
        const char* label;
        bool xrefStream;
    } cases[] = {{"classic tables", false}, {"cross-reference and object streams", true}};
    for (const Case& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Extra 4 0 R >>");
        if (c.xrefStream) {
            // Object 4 goes inside object stream 5 here, so the update below has to override a
            // compressed object with a plain one. The classic branch writes the same object
            // directly, since classic tables cannot point into an object stream.
            b.ObjectStream(5, {{4, "<< /V (old) >>"}});
            b.FinishXrefStream(6, "/Root 1 0 R");
        } else {
            b.Object(4, "<< /V (old) >>");
            b.FinishClassic("/Root 1 0 R");
        }
        const std::string base = TempDir() + "/base.pdf";
        // The base is saved before the update begins. The same builder then carries on, so the
        // second Build gives the base and the update together.
        WriteFile(base, b.Build());

        b.BeginUpdate();
        // Number 4 is redefined and 9 is new, so the update both replaces an entry and adds one.
        b.Object(4, "<< /V (new) /W 9 0 R >>");
        b.Stream(9, "", "abc");
        if (c.xrefStream)
            b.FinishXrefStream(10, "/Root 1 0 R");
        else
            b.FinishClassic("/Root 1 0 R");
        const std::string updated = TempDir() + "/updated.pdf";
        WriteFile(updated, b.Build());

        for (const std::string& file : {base, updated}) {
            CommandResult check = QpdfCheck(file);
            EXPECT_EQ(check.exitCode, 0) << c.label << " " << file << "\n" << check.out << check.err;
            // Both output streams are searched, so a file that qpdf reads but complains about
            // fails as well.
            EXPECT_EQ((check.out + check.err).find("WARNING"), std::string::npos) << c.label << "\n" << check.out;
        }
        EXPECT_NE(RunCommand("qpdf --show-object=4 " + ShellQuote(base)).out.find("(old)"), std::string::npos)
            << c.label;
        // The updated file has both values of object 4 to choose from; seeing the new one shows
        // that the later section is in force.
        EXPECT_NE(RunCommand("qpdf --show-object=4 " + ShellQuote(updated)).out.find("(new)"), std::string::npos)
            << c.label;
        // The stream has no filter, so its raw data is the three bytes as given.
        EXPECT_NE(RunCommand("qpdf --show-object=9 --raw-stream-data " + ShellQuote(updated)).out.find("abc"),
                  std::string::npos)
            << c.label;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Testing
