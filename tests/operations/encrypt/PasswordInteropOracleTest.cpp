// Passwords other readers match: our revision 6 files open in PDFBox (which
// SASLprep's the password it is given) with the password as typed, and in
// qpdf (which does not) with its prepared form; the revision 2 to 4 files
// qpdf makes from non-Latin passwords decrypt into sound files.

#include <gtest/gtest.h>

#include <string>

#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "operations/encrypt/PdfEncryptor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// PDFBox is run from these four jars, which together form the class path of the Java command
// below.
const char* const kPdfboxJars[] = {"/usr/share/java/pdfbox2-tools.jar", "/usr/share/java/pdfbox2.jar",
                                   "/usr/share/java/fontbox2.jar", "/usr/share/java/commons-logging.jar"};

// True only when Java and every one of the jars are present, since the tool could not start with a
// part of its class path missing.
bool HavePdfbox() {
    if (!HaveTool("java")) return false;
    for (const char* jar : kPdfboxJars)
        if (!FileIO::FileExists(jar)) return false;
    return true;
}

std::string PasswordFixture(const std::string& name) {
    return SourcePath("tests/fixtures/security/passwords/" + name);
}

std::string Utf8(const std::u16string& text) { return Text::Utf8Encode(text); }

}  // namespace

TEST(PasswordInteropOracle, Revision6PasswordsArePrepared) {
    const bool pdfbox = HavePdfbox();
    const bool qpdf = HaveTool("qpdf");
    // One reader is enough to run the test; each case then makes only the checks of the tools that
    // are there.
    if (!pdfbox && !qpdf) GTEST_SKIP() << "neither PDFBox nor qpdf";
    std::string classPath;
    // Joins the jars with ':' and puts none before the first, as an empty entry would add the
    // current directory to the class path.
    for (const char* jar : kPdfboxJars) classPath += (classPath.empty() ? "" : ":") + std::string(jar);
    // SASLprep turns each typed form into the prepared one: e with a combining acute accent
    // becomes a single character, a no-break space becomes a plain space, the fi ligature becomes
    // two letters, and a soft hyphen disappears.
    const struct {
        std::u16string typed, prepared;
    } cases[] = {
        {u"cafe\u0301", u"caf\u00e9"},
        {u"a\u00a0b", u"a b"},
        {u"\ufb01le", u"file"},
        {u"pa\u00adss", u"pass"},
    };
    const std::string dir = TempDir();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string pdf = dir + "/enc" + std::to_string(i) + ".pdf";
        PdfEncryptOptions options;
        options.UserPassword = cases[i].typed;
        // Differs from every user password in the table, so a match reported by qpdf can only come
        // from the prepared user password.
        options.OwnerPassword = u"owner-pw";
        PdfEncryptor::Encrypt(PasswordFixture("source.pdf"), pdf, options);
        if (qpdf) {
            CommandResult r =
                RunCommand("qpdf --show-encryption --password=" + ShellQuote(Utf8(cases[i].prepared)) + " " + ShellQuote(pdf));
            EXPECT_NE(r.out.find("Supplied password is user password"), std::string::npos) << "case " << i << r.out;
        }
        if (pdfbox) {
            const std::string plain = dir + "/plain" + std::to_string(i) + ".pdf";
            CommandResult r = RunCommand(JavaCommand() + " -cp " + classPath + " org.apache.pdfbox.tools.Decrypt -password " +
                                         ShellQuote(Utf8(cases[i].typed)) + " " + ShellQuote(pdf) + " " +
                                         ShellQuote(plain));
            EXPECT_EQ(r.exitCode, 0) << "case " << i << ": " << r.out << r.err;
            EXPECT_TRUE(FileIO::FileExists(plain)) << "case " << i;
            // The file PDFBox decrypted is checked further only if qpdf is installed and the file
            // was really written; its absence has already been reported just above.
            if (qpdf && FileIO::FileExists(plain)) {
                CommandResult check = QpdfCheck(plain);
                EXPECT_EQ(check.exitCode, 0) << "case " << i << ": " << check.out;
            }
        }
    }
}

// Decrypting the files of other writers with the password as typed gives a
// file qpdf checks and whose text is the source's.
TEST(PasswordInteropOracle, OtherWritersFilesDecrypt) {
    // Both tools are needed here: qpdf checks the structure of the decrypted file and pdftotext
    // reads its text.
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    const struct {
        const char* file;
        std::u16string password;
    } cases[] = {
        {"r2-euro.pdf", u"\u20acuro-pw"},
        {"r3-oe.pdf", u"\u2014owner\u2122"},
        {"r4-dash.pdf", u"em\u2014dash"},
        {"r4-trade.pdf", u"Trade\u2122 \ufb01le"},
        {"r4-cjk.pdf", u"\u65e5\u672c\u8a9e"},
        {"r3-latin1.pdf", u"a\u00a0b"},
        {"r6-pdfbox-ligature.pdf", u"\ufb01le"},
    };
    const std::string dir = TempDir();
    const std::string expected = PlainText(PasswordFixture("source.pdf"));
    // Two empty texts would compare equal below, so an extraction that yields nothing must stop
    // the test here.
    ASSERT_FALSE(expected.empty());
    for (const auto& c : cases) {
        // The output keeps the fixture's name but goes to the temporary directory, so the fixture
        // itself is not overwritten.
        const std::string out = dir + "/" + c.file;
        PdfEncryptor::Decrypt(PasswordFixture(c.file), out, c.password);
        CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << c.file << ": " << check.out;
        EXPECT_EQ(PlainText(out), expected) << c.file;
    }
}
