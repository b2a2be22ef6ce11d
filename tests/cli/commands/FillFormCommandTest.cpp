// fill-form end to end: the printed result, --fields, --align, the split
// flag, --flatten and the error texts.

#include <gtest/gtest.h>

#include <string>

#include "core/document/PdfDocument.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

// The returned path is already shell-quoted, so it goes straight into a command line and must not
// be quoted again. Code that opens a fixture itself, as ReadFile does, needs the bare SourcePath
// instead.
std::string FillFormFixture(const std::string& name) {
    return ShellQuote(SourcePath("tests/fixtures/forms/" + name));
}

// The args text reaches the shell as it stands, so callers do their own quoting. JSON is wrapped
// in single quotes to keep its double quotes from being eaten by the shell.
CommandResult FillForm(const std::string& args) { return RunCommand(ShellQuote(VORN_PDF_EXE) + " fill-form " + args); }

// Built from an iterator pair, so zero bytes in the PDF do not cut the string short. A find on the
// result sees only what the file stores as plain text, not what sits inside compressed streams.
std::string Readable(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(CliCommandsFillForm, PrintsTheResult) {
    const std::string out = TempDir() + "/o.pdf";
    // Three keys, of which two match. The other tests spell the first key in lower case, and the
    // result must echo it as the caller wrote it, here NAME.
    CommandResult r = FillForm("--input " + FillFormFixture("fill_form.pdf") + " --output " + ShellQuote(out) +
                               " --fields '{\"NAME\":\"Ada\",\"subscribe\":\"yes\",\"nosuch\":\"1\"}'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole line is compared, so key order, the order of the names and the final newline are
    // all fixed. An unmatched key is counted and listed, but the run still succeeds with exit code
    // 0.
    EXPECT_EQ(r.out,
              "{\"success\":true,\"data\":{\"fieldsFilled\":2,\"fieldsNotFound\":1,\"filledFieldNames\":[\"NAME\","
              "\"subscribe\"],\"notFoundFieldNames\":[\"nosuch\"],\"warnings\":[]}}\n");
    // Every value got an appearance: viewers are not asked to rebuild them.
    EXPECT_EQ(Readable(out).find("/NeedAppearances true"), std::string::npos);
}

TEST(CliCommandsFillForm, NullFieldsStillWriteTheOutput) {
    const std::string out = TempDir() + "/o.pdf";
    CommandResult r =
        FillForm("--input " + FillFormFixture("fill_form.pdf") + " --output " + ShellQuote(out) + " --fields null");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"success\":true,\"data\":{\"fieldsFilled\":0,\"fieldsNotFound\":0,\"filledFieldNames\":[],"
              "\"notFoundFieldNames\":[],\"warnings\":[]}}\n");
    // With nothing to fill, the output must equal the input byte for byte, so a rewrite that
    // merely keeps the same content would fail here.
    EXPECT_EQ(ReadFile(out), ReadFile(SourcePath("tests/fixtures/forms/fill_form.pdf")));
}

TEST(CliCommandsFillForm, AlignValues) {
    const std::string dir = TempDir();
    struct Case {
        // Numbers select an alignment, not a /Q value: 2 is Center, which is written as /Q 1.
        // Names match in any letter case and with blanks around them; the inner single quotes in '
        // Right ' are for the shell, so that those blanks reach the program.
        std::string align;
        const char* quadding;  // written into the filled field
    } cases[] = {{"center", "/Q 1"}, {"2", "/Q 1"}, {"' Right '", "/Q 2"}, {"LEFT", "/Q 0"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string out = dir + "/o" + std::to_string(i) + ".pdf";
        CommandResult r = FillForm("--input " + FillFormFixture("fill_form.pdf") + " --output " + ShellQuote(out) +
                                   " --fields '{\"name\":\"x\"}' --align " + cases[i].align);
        EXPECT_EQ(r.exitCode, 0) << "case " << i << ": " << r.out;
        const std::string written = Readable(out);
        // The newline after the number makes the match cover the whole value, so /Q 1 cannot be
        // satisfied by a longer number that begins with 1. LEFT must write an explicit /Q 0, which
        // sets it apart from Auto.
        EXPECT_NE(written.find(std::string(cases[i].quadding) + "\n"), std::string::npos) << "case " << i;
    }
    // Auto writes no /Q; so does a number no alignment has, which fills as Auto.
    for (const char* align : {"auto", "7", "-1"}) {
        const std::string autoOut = dir + "/auto" + align + ".pdf";
        CommandResult r = FillForm("--input " + FillFormFixture("fill_form.pdf") + " --output " +
                                   ShellQuote(autoOut) + " --fields '{\"name\":\"x\"}' --align " + align);
        EXPECT_EQ(r.exitCode, 0) << align << ": " << r.out;
        // The search covers the whole file, so it also relies on the fixture carrying no /Q of its
        // own.
        EXPECT_EQ(Readable(autoOut).find("/Q "), std::string::npos) << align;
    }
}

TEST(CliCommandsFillForm, Errors) {
    // Here out is quoted once up front, unlike in the other tests, because it is only ever pasted
    // into command lines and never opened.
    const std::string out = ShellQuote(TempDir() + "/o.pdf");
    const std::string in = "--input " + FillFormFixture("fill_form.pdf");
    struct Case {
        std::string args;
        std::string printed;
    } cases[] = {
        {in + " --output " + out + " --fields '{}' --align middle",
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Invalid --align value \\u0027middle\\u0027 (expected "
         "Auto, Left, Center, or Right).\"}\n"},
        {in + " --output " + out + " --fields '{}' --align ' middle '",
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Invalid --align value \\u0027 middle \\u0027 "
         "(expected Auto, Left, Center, or Right).\"}\n"},
        {in + " --output " + out,
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --fields\"}\n"},
        {in + " --fields '{}'",
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --output\"}\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = FillForm(cases[i].args);
        EXPECT_EQ(r.exitCode, 1) << "case " << i;
        // Errors are printed as JSON on stdout, not stderr, so a caller can parse the same stream
        // whether the command succeeds or fails.
        EXPECT_EQ(r.out, cases[i].printed) << "case " << i;
    }
    // A value that is not a JSON string, and text that is not JSON.
    for (const char* fields : {"'{\"name\":5}'", "'{\"name\":'", "''"}) {
        // The entries bring their own shell quotes. The last one, a pair of single quotes, passes
        // an empty argument, which counts as given and fails as JSON instead of being reported as
        // missing.
        CommandResult r = FillForm(in + " --output " + out + " --fields " + fields);
        EXPECT_EQ(r.exitCode, 1) << fields;
        // Only the start is compared, which fixes the error kind and leaves the parser's wording
        // open.
        EXPECT_TRUE(r.out.starts_with("{\"success\":false,\"error\":\"JsonException\"")) << fields << ": " << r.out;
    }
    // The fields are a valid empty object, so the error can only come from the encrypted input.
    CommandResult encrypted = FillForm("--input " + ShellQuote(SourcePath("tests/fixtures/forms/encrypted_form.pdf")) +
                                       " --output " + out + " --fields '{}'");
    EXPECT_EQ(encrypted.out,
              "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
              "supported. Remove the password protection and try again.\"}\n");
}

TEST(CliCommandsFillForm, SplitFlagAndFlatten) {
    const std::string dir = TempDir();
    // With only the split flag the options exist with Alignment Auto: the
    // split key fills one widget and the result is flattened.
    CommandResult split = FillForm("--input " + FillFormFixture("split_form.pdf") + " --output " +
                                   ShellQuote(dir + "/s.pdf") + " --fields '{\"date_2\":\"B\"}' --split-duplicate-widgets");
    EXPECT_EQ(split.exitCode, 0) << split.out;
    EXPECT_NE(split.out.find("\"filledFieldNames\":[\"date_2\"]"), std::string::npos) << split.out;
    Vorn::Pagewright::Engine::PdfDocument splitDoc(ReadFile(dir + "/s.pdf"));
    splitDoc.Load();
    // ASSERT rather than EXPECT, because the next line indexes the second page and must not run on
    // a shorter document.
    ASSERT_EQ(splitDoc.Pages.size(), 2u);
    const auto content = splitDoc.GetPageContent(splitDoc.Pages[1]);
    // The key date_2 belongs to the widget on the second page. Once flattened, its appearance is
    // painted by the page content itself through the Do operator, so the text is looked for there
    // and not among the annotations.
    EXPECT_NE(std::string(content.begin(), content.end()).find("cm /FltXo0 Do Q"), std::string::npos);
    // The split flag alone must not bring in an alignment, so no /Q may appear.
    EXPECT_EQ(Readable(dir + "/s.pdf").find("/Q "), std::string::npos);

    // Without the flag date_2 is no field.
    CommandResult plain = FillForm("--input " + FillFormFixture("split_form.pdf") + " --output " +
                                   ShellQuote(dir + "/p.pdf") + " --fields '{\"date_2\":\"B\"}'");
    EXPECT_NE(plain.out.find("\"notFoundFieldNames\":[\"date_2\"]"), std::string::npos) << plain.out;

    // --flatten: the fill's result printed, the flattened file written.
    CommandResult flat = FillForm("--input " + FillFormFixture("fill_form.pdf") + " --output " +
                                  ShellQuote(dir + "/f.pdf") + " --fields '{\"name\":\"Ada\"}' --flatten");
    EXPECT_EQ(flat.exitCode, 0) << flat.out;
    EXPECT_NE(flat.out.find("\"fieldsFilled\":1"), std::string::npos) << flat.out;
    Vorn::Pagewright::Engine::PdfDocument doc(ReadFile(dir + "/f.pdf"));
    doc.Load();
    // The catalog is dereferenced below, so a null one has to end the test here.
    ASSERT_TRUE(doc.GetCatalog());
    EXPECT_FALSE(doc.GetCatalog()->ContainsKey("AcroForm"));
    // Flattening has to remove the Annots key itself; an empty array left behind would fail.
    EXPECT_FALSE(doc.Pages.at(0).Dict->ContainsKey("Annots"));
}

TEST(CliCommandsFillForm, SplitFillThatFillsNothing) {
    const std::string dir = TempDir();
    // Both runs share these arguments and differ only in --flatten.
    const std::string fields = " --fields '{\"date_3\":\"x\"}' --split-duplicate-widgets";
    // The printed result is the same with and without --flatten, so only the written files can
    // tell the two runs apart.
    const std::string expected =
        "{\"success\":true,\"data\":{\"fieldsFilled\":0,\"fieldsNotFound\":1,\"filledFieldNames\":[],"
        "\"notFoundFieldNames\":[\"date_3\"],\"warnings\":[\"No field was filled; the split fill changed "
        "nothing.\"]}}\n";
    // Without --flatten the form stays: list-fields still sees both fields.
    CommandResult idle = FillForm("--input " + FillFormFixture("split_form.pdf") + " --output " +
                                  ShellQuote(dir + "/i.pdf") + fields);
    // In the previous test the split flag flattened the output by itself because a widget was
    // filled. Here nothing is filled, so that implied flattening must not happen.
    EXPECT_EQ(idle.out, expected);
    // A second run of the program reads the written file back, which checks the form as a later
    // command would see it.
    CommandResult listed = RunCommand(ShellQuote(VORN_PDF_EXE) + " list-fields --input " + ShellQuote(dir + "/i.pdf"));
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    // The value is still the one from before the fill, so the failed split has not touched the
    // field.
    EXPECT_NE(listed.out.find("{\"name\":\"date\",\"type\":\"Text\",\"value\":\"before\""), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("{\"name\":\"tick\",\"type\":\"Checkbox\""), std::string::npos) << listed.out;

    // --flatten still flattens what the fill left.
    CommandResult flat = FillForm("--input " + FillFormFixture("split_form.pdf") + " --output " +
                                  ShellQuote(dir + "/f.pdf") + fields + " --flatten");
    EXPECT_EQ(flat.out, expected);
    Vorn::Pagewright::Engine::PdfDocument doc(ReadFile(dir + "/f.pdf"));
    doc.Load();
    ASSERT_TRUE(doc.GetCatalog());
    // An explicit --flatten does not depend on the fill: the form goes even though no field was
    // filled.
    EXPECT_FALSE(doc.GetCatalog()->ContainsKey("AcroForm"));
}
