// list-fields end to end: the printed shape, the split flag and refusals.

#include <gtest/gtest.h>

#include <string>

#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

// The result is already quoted for the shell, so callers append it to the arguments as it is.
std::string FormFixture(const std::string& name) {
    return ShellQuote(SourcePath("tests/fixtures/forms/" + name));
}

// The arguments are pasted in unquoted, so one string can carry several options. A path inside it
// must be quoted by the caller.
CommandResult ListFields(const std::string& args) { return RunCommand(ShellQuote(VORN_PDF_EXE) + " list-fields " + args); }

}  // namespace

TEST(CliCommandsForms, ListFieldsPrintsFields) {
    CommandResult r = ListFields("--input " + FormFixture("reportlab_form.pdf"));
    EXPECT_EQ(r.exitCode, 0);
    // Only the start of the output is compared. That fixes the order of the members and which
    // field comes first, and the closing comma shows that more fields follow.
    EXPECT_TRUE(r.out.starts_with(
        "{\"success\":true,\"data\":[{\"name\":\"last\",\"displayName\":\"Last Name\",\"type\":\"Text\","
        "\"value\":\"Smith\",\"options\":[],\"isReadOnly\":false,\"hasDuplicateWidgets\":false},"))
        << r.out;
    // No display name, no value: both left out; the options stay.
    EXPECT_NE(r.out.find("{\"name\":\"submit\",\"type\":\"Unknown\",\"options\":[],\"isReadOnly\":false,"
                         "\"hasDuplicateWidgets\":false}]}"),
              std::string::npos)
        << r.out;

    // The same file as above, so the differences in the answer come from the flag alone.
    CommandResult split = ListFields("--input " + FormFixture("reportlab_form.pdf") + " --split-duplicate-widgets");
    EXPECT_EQ(split.exitCode, 0);
    // With the flag the listing has an entry with the numbered name pay_2. It still carries the
    // full option list and hasDuplicateWidgets stays true.
    EXPECT_NE(split.out.find("{\"name\":\"pay_2\",\"type\":\"Radio\",\"value\":\"card\",\"options\":[\"Off\","
                             "\"card\",\"cash\"],\"isReadOnly\":false,\"hasDuplicateWidgets\":true}"),
              std::string::npos)
        << split.out;
}

TEST(CliCommandsForms, ListFieldsErrors) {
    CommandResult encrypted = ListFields("--input " + FormFixture("encrypted_form.pdf"));
    EXPECT_EQ(encrypted.exitCode, 1);
    // Compared whole, with the line break at the end: a refusal prints one line of JSON and
    // nothing else on standard output.
    EXPECT_EQ(encrypted.out,
              "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
              "supported. Remove the password protection and try again.\"}\n");
    // No --input at all. Only the failure and the exit code are checked, not the wording.
    CommandResult missing = ListFields("");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("\"success\":false"), std::string::npos);

    // A document without a form: an empty array.
    const std::string dir = TempDir();
    // The catalog has no /AcroForm entry and the page tree is empty, which is still a valid
    // question to ask: the answer is success, not an error.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    WriteFile(dir + "/plain.pdf", b.FinishClassic("/Root 1 0 R"));
    CommandResult plain = ListFields("--input " + ShellQuote(dir + "/plain.pdf"));
    EXPECT_EQ(plain.out, "{\"success\":true,\"data\":[]}\n") << plain.out;
}

TEST(CliCommandsForms, ListFieldsHostileInput) {
    // Not a PDF: the error envelope, exit 1.
    const std::string dir = TempDir();
    // The header line is right but no object, cross-reference table or trailer follows, so the
    // failure has to come from loading and not from the header.
    WriteFile(dir + "/junk.pdf", std::string("%PDF-1.7\nnot really a document\n"));
    CommandResult junk = ListFields("--input " + ShellQuote(dir + "/junk.pdf"));
    EXPECT_EQ(junk.exitCode, 1);
    EXPECT_TRUE(junk.out.starts_with("{\"success\":false,\"error\":")) << junk.out;
    // A cyclic field tree and one that names a kid 30 times per level: listed
    // without hanging.
    CommandResult cyclic = ListFields("--input " + FormFixture("cyclic_form.pdf"));
    // The cycle is no error: the command still succeeds and lists what it reached. The name "a.c"
    // joins the partial names of parent and kid with a dot.
    EXPECT_EQ(cyclic.exitCode, 0);
    // A failure prints just the first 200 characters, since the list may be long.
    EXPECT_TRUE(cyclic.out.starts_with("{\"success\":true,\"data\":[{\"name\":\"a.c\",")) << cyclic.out.substr(0, 200);
}
