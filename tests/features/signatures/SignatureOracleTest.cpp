#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "features/signatures/SignatureEngine.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/Oracles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Signatures;

namespace {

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
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << label << "\n" << sig.out;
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
    for (const std::string input : {"plain.pdf", "objstm.pdf", "form.pdf"}) {
        for (bool visible : {false, true}) {
            PdfSignOptions options = Options();
            options.Visible = visible;
            options.PageNumber = 2;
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
    for (const Case& c : {Case{"signer.p12", u"test-pass"}, Case{"signer-legacy.p12", u"test-pass"},
                          Case{"empty-password.p12", u""}, Case{"self-signed.p12", u"test-pass"}}) {
        const Bytes file = PdfSigner::SignCore(ReadFile(Fixture("plain.pdf")), Options(Cert(c.p12, c.password)));
        ExpectAcceptedSignature(file, c.p12);
    }
}

TEST(SignatureOracle, ResignedAndTamperedFiles) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfsig, qpdf";
    const Bytes once = PdfSigner::SignCore(ReadFile(Fixture("objstm.pdf")), Options());
    const Bytes twice = PdfSigner::SignCore(once, Options(Cert("self-signed.p12")));
    const std::string dir = TempDir();
    WriteFile(dir + "/twice.pdf", twice);
    const CommandResult sig = Pdfsig(dir + "/twice.pdf");
    EXPECT_EQ(Count(sig.out, "Signature Validation: Signature is Valid."), 2u) << sig.out;
    EXPECT_NE(sig.out.find("Signature Field Name: Signature2"), std::string::npos) << sig.out;
    EXPECT_EQ(QpdfCheck(dir + "/twice.pdf").exitCode, 0);

    Bytes tampered = once;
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
    const std::string db = "sql:" + dir;
    const CommandResult made = RunCommand(
        "certutil -N -d " + ShellQuote(db) + " --empty-password && pk12util -i " +
        ShellQuote(Fixture("signer.p12")) + " -d " + ShellQuote(db) + " -W test-pass >/dev/null && " +
        "pdfsig -add-signature -nssdir " + ShellQuote(db) + " -nick 'Vorn Test Signer' -reason 'By pdfsig' " +
        ShellQuote(Fixture("plain.pdf")) + " " + ShellQuote(dir + "/nss.pdf"));
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const Bytes file = ReadFile(dir + "/nss.pdf");
    const auto r = Engine::SignatureEngine::Verify(file);
    EXPECT_TRUE(r.IsValid) << Text::Utf8Encode(r.ValidationMessage.value_or(u""));
    EXPECT_EQ(r.Reason, u"By pdfsig");
    EXPECT_EQ(r.CertificateSubject, u"CN=Vorn Test Signer, O=Vorn Test, C=US");
    setenv("SSL_CERT_FILE", Fixture("ca.pem").c_str(), 1);
    const auto trusted = Engine::SignatureEngine::Verify(file);
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(trusted.ValidationMessage, u"Signature is valid.");
}
