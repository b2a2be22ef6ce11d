/*
 * Encrypts and decrypts PDFs with PdfEncryptor and lets outside programs judge the result: qpdf
 * for structure, passwords and permissions, pdftotext for page text, and pikepdf for signature
 * fields. A test writes or picks an input, runs it through Encrypted or PdfEncryptor::Decrypt into
 * a temporary directory, then compares the tools' exit codes and output with the plain reference.
 * Missing tools lead to a skip, not a failure. Output names are reused within a test, so the
 * checks on one file have to finish before the next one is written.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "operations/encrypt/PdfEncryptor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "operations/encrypt/EncryptTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Encrypt;

namespace {


// ExpectSamePageText needs pdftotext and the structural checks need qpdf, so the tests guarded by
// this skip when either one is absent.
bool HaveOracles() { return HaveTool("qpdf") && HaveTool("pdftotext"); }

// Takes the file-based route through PdfEncryptor::Encrypt and returns the path of the result.
// Both passwords are set even when empty, so a caller cannot use this helper to test an option
// left unset.
std::string Encrypted(const std::string& input, const std::string& dir, const std::u16string& user,
                      const std::u16string& owner, PdfPermissions permissions = PdfPermissions::All) {
    PdfEncryptOptions options;
    options.UserPassword = user;
    options.OwnerPassword = owner;
    options.Permissions = permissions;
    // The name is fixed, so a second call with the same directory writes to the same path. A
    // caller has to be done with the earlier file by then, as the loops over permissions and over
    // input files are.
    const std::string out = dir + "/encrypted.pdf";
    PdfEncryptor::Encrypt(input, out, options);
    return out;
}

// Counts pages with the library's own reader, not with an oracle. With no password given it serves
// plain inputs and references as well as decrypted output.
int32_t DecryptedPageCount(const std::string& pdf, const std::optional<std::u16string>& password = {}) {
    return Open(ReadFile(pdf), password)->PageCount();
}

// Page by page, the text pdftotext finds in `pdf` (opened with the options)
// equals that of `reference`.
void ExpectSamePageText(const std::string& pdf, const std::string& options, const std::string& reference,
                        int32_t pages, const std::string& label) {
    // pdftotext numbers pages from 1, so the loop does too. A page count of 0 would compare
    // nothing and pass, which is why some callers check the count separately.
    for (int32_t page = 1; page <= pages; ++page) {
        CommandResult expected = PdftotextPage(reference, page);
        // The options go into the command as they stand, so a caller quotes a password with a
        // space itself, as in -upw 'user pw'.
        CommandResult actual = PdftotextPage(pdf, page, "-q " + options);
        // A fatal assertion leaves only this helper, not the test that called it. It stops the
        // comparison when the reference itself cannot be read, since the remaining pages would
        // then tell nothing about the file under test.
        ASSERT_EQ(expected.exitCode, 0) << label << " reference page " << page;
        EXPECT_EQ(actual.exitCode, 0) << label << " page " << page << ": " << actual.err;
        EXPECT_EQ(actual.out, expected.out) << label << " page " << page;
    }
}

}  // namespace

TEST(OperationsPdfEncryptorOracle, QpdfShowsRevision6AndThePermissionsAsked) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    using P = PdfPermissions;
    // qpdf's lines and the flags that allow each (high-resolution printing
    // needs printing as well); the other three lines come with All alone.
    const std::vector<std::pair<std::string, PdfPermissions>> lines{
        {"print low resolution", P::Print},
        {"print high resolution", P::Print | P::PrintHighQuality},
        {"modify other", P::ModifyContents},
        {"extract for any purpose", P::CopyText},
        {"modify annotations", P::AddAnnotations},
        {"modify forms", P::FillForms},
        {"extract for accessibility", P::All},
        {"modify document assembly", P::All},
        {"modify anything", P::All},
    };
    // The set covers both extremes, single flags and combinations. Print without PrintHighQuality
    // is the case that tells the two printing lines apart.
    const PdfPermissions cases[] = {P::All, P::None, P::Print, P::CopyText | P::FillForms,
                                    P::Print | P::PrintHighQuality | P::AddAnnotations, P::ModifyContents};
    const std::string dir = TempDir();
    WriteFile(dir + "/in.pdf", SamplePdf());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string pdf = Encrypted(dir + "/in.pdf", dir, u"user", u"owner", cases[i]);
        CommandResult r = RunCommand("qpdf --show-encryption --password=user " + ShellQuote(pdf));
        ASSERT_EQ(r.exitCode, 0) << "case " << i << ": " << r.err;
        EXPECT_NE(r.out.find("R = 6\n"), std::string::npos) << "case " << i << r.out;
        // qpdf prints /P as a signed decimal. Print, PrintHighQuality and AddAnnotations add 4,
        // 2048 and 32 to the -3904 of None, so case 4 looks for "P = -1820". The closing newline
        // keeps a short value such as -4 from matching the start of a longer one.
        EXPECT_NE(r.out.find("P = " + std::to_string(PdfEncryptor::ToPdfPermissionBits(cases[i])) + "\n"),
                  std::string::npos)
            << "case " << i << r.out;
        EXPECT_NE(r.out.find("Supplied password is user password"), std::string::npos) << "case " << i;
        // Streams, strings and embedded files each have a method of their own in the encryption
        // dictionary, so all three are checked for AESv3, the AES-256 method.
        for (const char* method : {"stream", "string", "file"})
            EXPECT_NE(r.out.find(std::string(method) + " encryption method: AESv3"), std::string::npos)
                << "case " << i << " " << method;
        for (const auto& [line, needs] : lines) {
            // A line counts as allowed only if the case holds all the flags it needs. For
            // P::Print, low resolution is allowed but high resolution is not, as PrintHighQuality
            // is missing. The ": " before the verdict matters: without it, "allowed" would also be
            // found inside "not allowed".
            const bool allowed = HasPermissions(cases[i], needs);
            EXPECT_NE(r.out.find(line + ": " + (allowed ? "allowed" : "not allowed") + "\n"), std::string::npos)
                << "case " << i << " " << line << "\n" << r.out;
        }
    }
}

TEST(OperationsPdfEncryptorOracle, ReadersOpenTheFileWithEitherPassword) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string dir = TempDir();
    const std::string input = Core("reportlab_classic.pdf");
    // Both passwords contain a space, so the commands below have to quote them. They also differ,
    // which lets qpdf report which of the two it was given.
    const std::string pdf = Encrypted(input, dir, u"user pw", u"owner pw");
    const int32_t pages = DecryptedPageCount(input);

    // With --requires-password, exit code 0 means that the file cannot be opened without a
    // password.
    EXPECT_EQ(RunCommand("qpdf --requires-password " + ShellQuote(pdf)).exitCode, 0);
    CommandResult check = RunCommand("qpdf --check --password='user pw' " + ShellQuote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    CommandResult owner = RunCommand("qpdf --show-encryption --password='owner pw' " + ShellQuote(pdf));
    EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos) << owner.out;
    // The refusals matter as much as the successes: a file that opened with a wrong password, or
    // in pdftotext with none, would pass the text comparisons below just as well.
    EXPECT_NE(RunCommand("qpdf --check --password=wrong " + ShellQuote(pdf)).exitCode, 0);
    EXPECT_NE(Pdftotext(pdf, "-q").exitCode, 0);
    ExpectSamePageText(pdf, "-upw 'user pw'", input, pages, "user password");
    ExpectSamePageText(pdf, "-opw 'owner pw'", input, pages, "owner password");
}

TEST(OperationsPdfEncryptorOracle, EmptyAndLongPasswordsAsReadersTakeThem) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string dir = TempDir();
    WriteFile(dir + "/in.pdf", SamplePdf());

    // Both empty: opens without a password; qpdf says none is required (3).
    const std::string open = Encrypted(dir + "/in.pdf", dir, u"", u"");
    // Exit code 3 differs from 2, which qpdf uses for a file that is not encrypted at all. The
    // check thus shows that encryption took place even though no password is needed.
    EXPECT_EQ(RunCommand("qpdf --requires-password " + ShellQuote(open)).exitCode, 3);
    EXPECT_EQ(QpdfCheck(open).exitCode, 0);
    ExpectSamePageText(open, "", dir + "/in.pdf", 2, "empty passwords");

    // 200 characters: readers cut to the same 127 bytes.
    const std::string longPassword(200, 'k');
    // This overwrites the file that `open` names, so the checks for the empty passwords have to
    // come before it.
    const std::string pdf = Encrypted(dir + "/in.pdf", dir, Text::Utf8Decode(longPassword), u"owner");
    // The full 200 characters and the first 127 both have to open the file, while 126 must fail.
    // The last check pins the cut exactly: an encryptor that cut earlier, say at 100 bytes, would
    // not give the hash that qpdf computes from 127. Each 'k' is one byte in UTF-8, so characters
    // and bytes agree here.
    EXPECT_EQ(RunCommand("qpdf --check --password=" + longPassword + " " + ShellQuote(pdf)).exitCode, 0);
    EXPECT_EQ(RunCommand("qpdf --check --password=" + longPassword.substr(0, 127) + " " + ShellQuote(pdf)).exitCode,
              0);
    EXPECT_NE(RunCommand("qpdf --check --password=" + longPassword.substr(0, 126) + " " + ShellQuote(pdf)).exitCode,
              0);
}

// A direct trailer /Info reaches readers decrypted.
TEST(OperationsPdfEncryptorOracle, ADirectInfoReadsBackInQpdf) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const std::string dir = TempDir();
    // /Info stands in the trailer as a dictionary of its own, not as a reference to a numbered
    // object, which is the less common form.
    WriteFile(dir + "/in.pdf", b.FinishClassic("/Root 1 0 R /Info << /Title (direct title) >>"));
    const std::string pdf = Encrypted(dir + "/in.pdf", dir, u"pw", u"");
    // --qdf makes qpdf write an uncompressed, readable file, so the title can be found by a plain
    // byte search in the output.
    CommandResult r = RunCommand("qpdf --password=pw --decrypt " + ShellQuote(pdf) + " --qdf " +
                                 ShellQuote(dir + "/plain.pdf"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(ReadFile(dir + "/plain.pdf"), "/Title (direct title)"));
}

// qpdf's files of every revision: decrypted with the user and with the owner
// password, the output passes qpdf --check, is not encrypted and shows the
// text of qpdf's own decryption.
TEST(OperationsPdfEncryptorOracle, DecryptedFixturesPassQpdfWithTheirText) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    // Fixtures with an empty user password are still opened with "owner-pw" in the second pass.
    // The literal of the last entry is split before its final "e" because a hex escape takes in
    // every hex digit after it, and "\x9Fe" would be read as one number.
    const struct {
        const char* name;
        const char* user;
    } cases[] = {
        {"r2", "user-pw"}, {"r2-objstm", "user-pw"}, {"r3", "user-pw"}, {"r3-empty-user", ""},
        {"r3-cleartext-metadata-objstm", "user-pw"}, {"r4", "user-pw"}, {"r4-objstm", "user-pw"},
        {"r5", "user-pw"}, {"r5-empty-user", ""}, {"r6", "user-pw"}, {"r6-objstm", "user-pw"},
        {"r6-cleartext-metadata", "user-pw"}, {"r6-unicode-password", "gr\xC3\xBC\xC3\x9F" "e"},
    };
    const std::string dir = TempDir();
    for (const auto& c : cases) {
        const std::string reference = Security(std::string(c.name) + ".decrypted.pdf");
        const int32_t pages = DecryptedPageCount(reference);
        // Both passwords write to the same output path, so all checks on the first result run
        // before the second pass replaces it.
        for (const char* password : {c.user, "owner-pw"}) {
            const std::string label = std::string(c.name) + " with '" + password + "'";
            const std::string out = dir + "/" + c.name + ".pdf";
            PdfEncryptor::Decrypt(Security(std::string(c.name) + ".pdf"), out, Text::Utf8Decode(password));
            CommandResult check = QpdfCheck(out);
            EXPECT_EQ(check.exitCode, 0) << label << ": " << check.out << check.err;
            // Exit code 2 from --is-encrypted means "not encrypted"; 0 would mean that the
            // encryption is still there.
            EXPECT_EQ(RunCommand("qpdf --is-encrypted " + ShellQuote(out)).exitCode, 2) << label;
            EXPECT_EQ(DecryptedPageCount(out), pages) << label;
            ExpectSamePageText(out, "", reference, pages, label);
        }
    }
}

// Encrypt, then decrypt: qpdf accepts both files and every page keeps its
// text, files with object streams and linearised ones included.
TEST(OperationsPdfEncryptorOracle, RoundTripKeepsEveryPagesText) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
    const char* inputs[] = {"reportlab_classic.pdf", "qpdf_object_streams.pdf", "ghostscript_pdfwrite.pdf",
                            "reportlab_fonts_image.pdf", "mutool_create.pdf", "qpdf_linearized_object_streams.pdf"};
    const std::string dir = TempDir();
    for (const char* name : inputs) {
        const std::string input = Core(name);
        const int32_t pages = DecryptedPageCount(input);
        // The encrypted file is checked before it is decrypted, so a failure shows which of the
        // two steps lost the text. The labels "encrypted" and "decrypted" carry that into the
        // message.
        const std::string pdf = Encrypted(input, dir, u"round", u"trip");
        CommandResult check = RunCommand("qpdf --check --password=round " + ShellQuote(pdf));
        EXPECT_EQ(check.exitCode, 0) << name << ": " << check.out << check.err;
        ExpectSamePageText(pdf, "-upw round", input, pages, std::string(name) + " encrypted");

        const std::string plain = dir + "/plain.pdf";
        PdfEncryptor::Decrypt(pdf, plain, u"round");
        CommandResult plainCheck = QpdfCheck(plain);
        EXPECT_EQ(plainCheck.exitCode, 0) << name << ": " << plainCheck.out << plainCheck.err;
        ExpectSamePageText(plain, "", input, pages, std::string(name) + " decrypted");
    }
}

namespace {

// Per signature field of `pdf` (pikepdf, opened with the password): "T:
// /Contents in hex, /Reason or /Name".
std::map<std::string, std::string> SignatureStrings(const std::string& pdf, const std::string& password) {
    // Signatures without a /Reason fall back to /Name, as the timestamp does. Printing /Contents
    // as hex keeps binary data on one line and gives the lower-case digits that the raw file
    // search relies on later.
    const std::string script =
        "import sys, pikepdf\n"
        "p = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
        "for f in p.Root.AcroForm.Fields:\n"
        "    v = f.V\n"
        "    print(str(f.T), bytes(v.Contents).hex(), str(v.get('/Reason', v.get('/Name'))))\n";
    // The script reads sys.argv[2] in every run, so the password has to arrive as an argument even
    // when it is empty.
    CommandResult r = RunCommand("/usr/bin/python3 -W ignore -c " + ShellQuote(script) + " " + ShellQuote(pdf) + " " +
                                 ShellQuote(password));
    EXPECT_EQ(r.exitCode, 0) << pdf << r.err;
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        const size_t space = line.find(' ');
        // Only the first space splits the line, so a field name must not contain one, while the
        // reason may: "Typed <hex> Typed reason" gives the key "Typed" and the rest as value. Two
        // fields of the same name would collapse into one entry, which the size check in the test
        // would notice.
        if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
        start = end + 1;
    }
    return fields;
}

}  // namespace

// Readers never decrypt a signature's /Contents, so an encrypted file holds
// it as signed, and decrypting gives every signature back byte for byte; the
// dictionary's other strings are encrypted like any. qpdf exempts only
// /Type /Sig dictionaries, so it vouches for that one alone.
TEST(OperationsPdfEncryptorOracle, SignatureContentsStayAsSigned) {
    if (!HaveTool("qpdf") || RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0)
        GTEST_SKIP() << "qpdf or pikepdf missing";
    const std::string input = SourcePath("tests/fixtures/security/signatures-plain.pdf");
    const std::string dir = TempDir();
    const std::string encrypted = Encrypted(input, dir, u"user-pw", u"owner-pw");
    const std::string decrypted = dir + "/decrypted.pdf";
    PdfEncryptor::Decrypt(encrypted, decrypted, u"user-pw");
    // Encryption and decryption are crossed between the two programs: qpdf decrypts what
    // PdfEncryptor wrote, and PdfEncryptor decrypts what qpdf wrote. An error made the same way in
    // both directions would cancel out in a round trip through PdfEncryptor alone, but not here.
    const std::string qpdfDecrypted = dir + "/qpdf-decrypted.pdf";
    ASSERT_EQ(RunCommand("qpdf --password=user-pw --decrypt " + ShellQuote(encrypted) + " " +
                         ShellQuote(qpdfDecrypted)).exitCode, 0);
    const std::string qpdfEncrypted = dir + "/qpdf-encrypted.pdf";
    ASSERT_EQ(RunCommand("qpdf --encrypt user-pw owner-pw 256 -- " + ShellQuote(input) + " " +
                         ShellQuote(qpdfEncrypted)).exitCode, 0);
    const std::string ourOfQpdf = dir + "/qpdf-encrypted-decrypted.pdf";
    PdfEncryptor::Decrypt(qpdfEncrypted, ourOfQpdf, u"user-pw");
    for (const std::string& pdf : {encrypted, decrypted, ourOfQpdf})
        EXPECT_EQ(RunCommand("qpdf --check --password=user-pw " + ShellQuote(pdf)).exitCode, 0) << pdf;

    const auto signed_ = SignatureStrings(input, "");
    const auto ours = SignatureStrings(decrypted, "");
    const auto byQpdf = SignatureStrings(qpdfDecrypted, "");
    const auto fromQpdf = SignatureStrings(ourOfQpdf, "");
    // The encrypted file is searched as raw bytes, with no reader in between that could decrypt or
    // alter the strings.
    const std::string raw = Text::BytesToString(ReadFile(encrypted));
    struct Case {
        const char* label;
        const char* field;
        const char* otherString;
        bool qpdfExempts;
    } cases[] = {
        {"/Type /Sig", "Typed", "Typed reason", true},
        {"no /Type, a /ByteRange", "Untyped", "Untyped reason", false},
        {"/Type /DocTimeStamp", "Timestamp", "Timestamp name", false},
    };
    ASSERT_EQ(signed_.size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string& expected = signed_.at(c.field);
        // The value is "<hex> <reason>", so the part before the first space is /Contents. It has
        // to appear in the encrypted file between angle brackets and in lower case, as the search
        // is exact.
        const std::string hex = expected.substr(0, expected.find(' '));
        EXPECT_NE(raw.find("<" + hex + ">"), std::string::npos) << c.label << ": /Contents not as signed";
        // A plain /Reason or /Name in the raw file would mean that the exemption had spread from
        // /Contents to the whole dictionary.
        EXPECT_EQ(raw.find(c.otherString), std::string::npos) << c.label << ": a string left plain";
        EXPECT_EQ(ours.at(c.field), expected) << c.label;
        if (c.qpdfExempts) {
            EXPECT_EQ(byQpdf.at(c.field), expected) << c.label;
            EXPECT_EQ(fromQpdf.at(c.field), expected) << c.label;
        }
    }
}
