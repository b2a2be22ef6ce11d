/*
 * Holds the signer and the verifier against independent programs: files from PdfSigner go to
 * pdfsig, qpdf and OpenSSL, and a file signed by pdfsig goes to SignatureEngine. A further test
 * updates signed files and expects pdfsig and SignatureEngine to agree on what each signature
 * still covers. The programs read paths, so each test writes its files to a temporary directory
 * and parses the text or exit code that comes back. A test skips when a program it needs is
 * absent. Checks on program output match fixed English phrases, upper and lower case included.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "features/forms/PdfFormFiller.h"
#include "features/marking/PdfWatermarker.h"
#include "features/signatures/SignatureEngine.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/Oracles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Signatures;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// pdfsig and qpdf take the signed file; OpenSSL verifies the extracted
// signature over the two ranges.
void ExpectAcceptedSignature(const Bytes& file, const std::string& label) {
    const std::string dir = TempDir();
    const std::string pdf = dir + "/signed.pdf";
    WriteFile(pdf, file);
    const CommandResult sig = Pdfsig(pdf);
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << label << "\n" << sig.out;
    // The capital T matters: pdfsig writes "Not total document signed" for partial coverage, and
    // that line does not contain this phrase.
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << label << "\n" << sig.out;
    // SignatureOf drops the zero padding after the DER value, and SignedContentOf joins the bytes
    // on both sides of the /Contents gap. The signature is detached, so OpenSSL needs both files.
    // Both helpers read the last /ByteRange, so in a file with several signatures this checks the
    // one written last.
    WriteFile(dir + "/sig.der", SignatureOf(file));
    WriteFile(dir + "/content.bin", SignedContentOf(file));
    const CommandResult cms = OpensslCmsVerify(dir + "/sig.der", dir + "/content.bin");
    EXPECT_EQ(cms.exitCode, 0) << label << "\n" << cms.err;
    const CommandResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.exitCode, 0) << label << "\n" << check.out << check.err;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << label << "\n" << check.out;
}

}  // namespace

TEST(SignatureOracle, ClassicAndStreamInputsVisibleAndInvisible) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf") || !HaveTool("openssl")) GTEST_SKIP() << "pdfsig, qpdf, openssl";
    // The loop variable is a std::string, not the literal's pointer, so that the label below can
    // be built with +. Three inputs, each invisible and visible, give six signed files.
    for (const std::string input : {"plain.pdf", "objstm.pdf", "form.pdf"}) {
        for (bool visible : {false, true}) {
            PdfSignOptions options = Options();
            options.Visible = visible;
            options.PageNumber = 2;
            // Parentheses delimit PDF literal strings and the u with umlaut lies outside ASCII, so
            // these two values put the signer's string writing to the test as well.
            options.Reason = u"Approved (final)";
            options.Location = u"Z\u00fcrich";
            const Bytes file = PdfSigner::SignCore(ReadFile(Fixture(input)), options);
            ExpectAcceptedSignature(file, input + (visible ? " visible" : " invisible"));
        }
    }
}

TEST(SignatureOracle, ContainerForms) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf") || !HaveTool("openssl")) GTEST_SKIP() << "pdfsig, qpdf, openssl";
    struct Case {
        std::string p12;
        std::u16string password;
    };
    // The input PDF stays the same throughout, so a failure points at the key container named in
    // the label. Cert caches by name and password together, which gives each pair its own slot.
    for (const Case& c : {Case{"signer.p12", u"test-pass"}, Case{"signer-legacy.p12", u"test-pass"},
                          Case{"empty-password.p12", u""}, Case{"self-signed.p12", u"test-pass"}}) {
        const Bytes file = PdfSigner::SignCore(ReadFile(Fixture("plain.pdf")), Options(Cert(c.p12, c.password)));
        ExpectAcceptedSignature(file, c.p12);
    }
}

TEST(SignatureOracle, ResignedAndTamperedFiles) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfsig, qpdf";
    const Bytes once = PdfSigner::SignCore(ReadFile(Fixture("objstm.pdf")), Options());
    // The second signing takes the first signed file as its input. The first signature can stay
    // valid only if the bytes in its range are kept as they are and the new one is appended.
    const Bytes twice = PdfSigner::SignCore(once, Options(Cert("self-signed.p12")));
    const std::string dir = TempDir();
    WriteFile(dir + "/twice.pdf", twice);
    const CommandResult sig = Pdfsig(dir + "/twice.pdf");
    // A plain find would be satisfied by one valid signature; the count shows that the second
    // signing did not break the first.
    EXPECT_EQ(Count(sig.out, "Signature Validation: Signature is Valid."), 2u) << sig.out;
    EXPECT_NE(sig.out.find("Signature Field Name: Signature2"), std::string::npos) << sig.out;
    EXPECT_EQ(QpdfCheck(dir + "/twice.pdf").exitCode, 0);

    Bytes tampered = once;
    // XOR with 1 is sure to change the byte and keeps the file's length, so the offsets in the
    // file, /ByteRange among them, still point where they did.
    tampered[100] ^= 0x01;
    WriteFile(dir + "/tampered.pdf", tampered);
    const CommandResult bad = Pdfsig(dir + "/tampered.pdf");
    EXPECT_EQ(bad.out.find("Signature is Valid."), std::string::npos) << bad.out;
    EXPECT_FALSE(Engine::SignatureEngine::Verify(tampered).IsValid);
}

TEST(SignatureOracle, VerifiesASignatureMadeByPdfsig) {
    if (!HaveTool("pdfsig") || !HaveTool("certutil") || !HaveTool("pk12util"))
        GTEST_SKIP() << "pdfsig and the NSS tools (libnss3-tools)";
    const std::string dir = TempDir();
    // The sql: prefix selects the SQLite form of the NSS database; certutil, pk12util and pdfsig
    // must all be given the same one.
    const std::string db = "sql:" + dir;
    // The && chain stops at the first command that fails, so the one exit code covers creating the
    // database, importing the key and signing. The nickname must match the one the imported key
    // gets in the database.
    const CommandResult made = RunCommand(
        "certutil -N -d " + ShellQuote(db) + " --empty-password && pk12util -i " +
        ShellQuote(Fixture("signer.p12")) + " -d " + ShellQuote(db) + " -W test-pass >/dev/null && " +
        "pdfsig -add-signature -nssdir " + ShellQuote(db) + " -nick 'Vorn Test Signer' -reason 'By pdfsig' " +
        ShellQuote(Fixture("plain.pdf")) + " " + ShellQuote(dir + "/nss.pdf"));
    // Fatal, because the rest of the test reads the file this command writes.
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const Bytes file = ReadFile(dir + "/nss.pdf");
    const auto r = Engine::SignatureEngine::Verify(file);
    EXPECT_TRUE(r.IsValid) << Text::Utf8Encode(r.ValidationMessage.value_or(u""));
    EXPECT_EQ(r.Reason, u"By pdfsig");
    EXPECT_EQ(r.CertificateSubject, u"CN=Vorn Test Signer, O=Vorn Test, C=US");
    // OpenSSL takes its default trusted roots from SSL_CERT_FILE. The first Verify has to report a
    // valid signature without it; with the test root named, the message must be the bare sentence
    // with no note behind it. The variable belongs to the whole process, so it is removed before
    // later tests run.
    setenv("SSL_CERT_FILE", Fixture("ca.pem").c_str(), 1);
    const auto trusted = Engine::SignatureEngine::Verify(file);
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(trusted.ValidationMessage, u"Signature is valid.");
}

namespace {

// Probes the same interpreter path that AppendWithScript runs, since another python3 on the PATH
// could have different modules.
bool HavePikepdf() { return RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode == 0; }

// The signed file changed by the update script (an independent writer).
void AppendWithScript(const std::string& mode, const std::string& in, const std::string& out) {
    // The mode goes into the command unquoted, so it must stay a plain word such as content or
    // form-value.
    const CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(Fixture("append_update.py")) + " " + mode +
                                       " " + ShellQuote(in) + " " + ShellQuote(out));
    // A failed ASSERT leaves this helper only; the calling test goes on to its next statement.
    ASSERT_EQ(r.exitCode, 0) << mode << ": " << r.err;
}

}  // namespace

TEST(SignatureOracle, LaterRevisionsAgreeWithPdfsig) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf") || !HavePikepdf()) GTEST_SKIP() << "pdfsig, qpdf, pikepdf";
    const std::string dir = TempDir();
    const std::string plain = dir + "/plain.pdf", form = dir + "/form.pdf";
    // Both files are signed once and shared. Each case writes to its own output path and leaves
    // these alone, which the closing check on the plain file relies on.
    WriteFile(plain, PdfSigner::SignCore(ReadFile(Fixture("plain.pdf")), Options()));
    WriteFile(form, PdfSigner::SignCore(ReadFile(Fixture("form.pdf")), Options()));
    const std::string changed = "; the document was changed after signing (1 later revision(s)).";
    const std::string added = "; signatures or form values were added after signing (1 later revision(s)).";
    struct Case {
        std::string label;
        std::function<void(const std::string& out)> make;
        std::string note;
    };
    // The lambdas capture the paths by reference, so they may run only while this test's locals
    // live. Each one appends a single revision, hence the 1 in both notes.
    const std::vector<Case> cases = {
        {"new page content by hand over pikepdf",
         [&](const std::string& out) { AppendWithScript("content", plain, out); }, changed},
        {"watermarked by us",
         [&](const std::string& out) { PdfWatermarker::AddWatermark(plain, out, u"DRAFT", nullptr); }, changed},
        {"signed twice",
         [&](const std::string& out) {
             WriteFile(out, PdfSigner::SignCore(ReadFile(plain), Options(Cert("self-signed.p12"))));
         },
         added},
        {"a form value by hand over pikepdf",
         [&](const std::string& out) { AppendWithScript("form-value", form, out); }, added},
        {"a form value filled by us",
         [&](const std::string& out) {
             PdfFormFieldValues values;
             values.Set(u"Name", u"Grace");
             PdfFormFiller::FillFields(form, out, &values, nullptr);
         },
         added},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string out = dir + "/case-" + std::to_string(i) + ".pdf";
        c.make(out);
        const CommandResult sig = Pdfsig(out);
        // pdfsig lists the first signature first.
        const size_t first = sig.out.find("Signature #1");
        // Not found when the file holds one signature; the first block then runs to the end of the
        // output. The cut keeps the second signature's "Total document signed" out of the checks
        // on the first.
        const size_t second = sig.out.find("Signature #2");
        const std::string one = sig.out.substr(first, second == std::string::npos ? std::string::npos : second - first);
        EXPECT_NE(one.find("Not total document signed"), std::string::npos) << c.label << "\n" << sig.out;
        EXPECT_NE(one.find("Signature is Valid."), std::string::npos) << c.label << "\n" << sig.out;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;
        // VerifyAll is expected in the same order as pdfsig: index 0 is the original signature,
        // index 1 the later one.
        const std::vector<Engine::SignatureVerificationResult> all = Engine::SignatureEngine::VerifyAll(ReadFile(out));
        ASSERT_FALSE(all.empty()) << c.label;
        EXPECT_TRUE(all[0].IsValid) << c.label;
        EXPECT_FALSE(all[0].CoversWholeDocument) << c.label;
        EXPECT_EQ(all[0].LaterRevisions, 1) << c.label;
        const std::string message = Text::Utf8Encode(all[0].ValidationMessage.value_or(u""));
        // Must be fatal: with a shorter message the unsigned subtraction below would wrap and
        // substr would throw. Only the end of the message is compared; what precedes the note is
        // left open.
        ASSERT_GE(message.size(), c.note.size()) << c.label;
        EXPECT_EQ(message.substr(message.size() - c.note.size()), c.note) << c.label << ": " << message;
        if (second != std::string::npos) {
            // The later signature covers the whole file, for both readers.
            EXPECT_NE(sig.out.find("Total document signed", second), std::string::npos) << c.label << "\n" << sig.out;
            // Guards the access to all[1].
            ASSERT_EQ(all.size(), 2u) << c.label;
            EXPECT_TRUE(all[1].CoversWholeDocument) << c.label;
            EXPECT_EQ(all[1].LaterRevisions, 0) << c.label;
        }
    }
    // Unchanged after signing: both readers say the whole document.
    const CommandResult sig = Pdfsig(plain);
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << sig.out;
    EXPECT_EQ(sig.out.find("Not total"), std::string::npos) << sig.out;
    EXPECT_TRUE(Engine::SignatureEngine::Verify(ReadFile(plain)).CoversWholeDocument);
}

TEST(SignatureOracle, SignatureAfterSharedUnnamedFieldsVerifiesWithOpenssl) {
    if (!HaveTool("openssl") || !HaveTool("qpdf")) GTEST_SKIP() << "openssl, qpdf";
    // A tree of unnamed fields each naming its kid twice (2^20 paths), as in
    // qpdf's shared-unnamed-field.pdf; pdfsig walks every path, so OpenSSL
    // checks the signature over the byte range instead.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.Object(4, "<< /Fields [5 0 R] /NeedAppearances true >>");
    // Objects 5 to 24 make twenty levels, and the last of them names object 25 twice. A walk that
    // does not remember visited nodes reaches that leaf 1,048,576 times, though the tree has just
    // 21 objects.
    for (int n = 5; n < 25; ++n)
        b.Object(n, "<< /Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R] >>");
    b.Object(25, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Rect [0 0 1 1] /Parent 24 0 R >>");
    const Bytes file = PdfSigner::SignCore(b.FinishClassic("/Root 1 0 R"), Options());
    const auto r = Engine::SignatureEngine::Verify(file);
    // Checked apart from IsValid, so a failure tells a signature that was not found from one that
    // was not accepted.
    EXPECT_TRUE(r.IsSigned) << Text::Utf8Encode(r.ValidationMessage.value_or(u""));
    EXPECT_TRUE(r.IsValid) << Text::Utf8Encode(r.ValidationMessage.value_or(u""));
    const std::string dir = TempDir();
    WriteFile(dir + "/signed.pdf", file);
    WriteFile(dir + "/sig.der", SignatureOf(file));
    WriteFile(dir + "/content.bin", SignedContentOf(file));
    const CommandResult cms = OpensslCmsVerify(dir + "/sig.der", dir + "/content.bin");
    EXPECT_EQ(cms.exitCode, 0) << cms.err;
    EXPECT_EQ(QpdfCheck(dir + "/signed.pdf").exitCode, 0);
}
