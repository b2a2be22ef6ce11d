/*
 * Checks the encrypt and decrypt commands: how permissions are parsed, how passwords are chosen
 * from options and environment variables, and which errors are printed. Encryption is verified
 * from the stored entries: ReadStored takes them from the written file, and HashMatches recomputes
 * the hash from the expected password. Commands run through RunSecurity, which clears the password
 * variables first, so a case sees the ones it sets itself. Parsing and the options' JSON shape are
 * tested by direct calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/SecurityCommands.h"
#include "cli/shapes/SecurityShapes.h"
#include "core/document/PdfDocument.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Text.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;
using Engine::PdfDict;
using Engine::PdfDocument;
using Engine::PdfStr;
using Engine::StandardSecurityHandler;

namespace {

// The variables cleared first, so the runner's environment plays no part.
const std::string kRun = "env -u VORN_PDF_PASSWORD -u VORN_PDF_USER_PASSWORD -u VORN_PDF_OWNER_PASSWORD ";

// The assignments in env follow the -u switches, so a case can set a variable again that was just
// cleared. They reach the shell unquoted, so a value must not contain spaces.
CommandResult RunSecurity(const std::string& env, const std::string& args) {
    return RunCommand(kRun + env + " " + ShellQuote(VORN_PDF_EXE) + " " + args);
}

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/security/" + name); }

// A small one-page file without encryption; encrypt refuses input that is already encrypted.
Bytes PlainPdf() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.Stream(4, "", "BT (command line) Tj ET");
    return b.FinishClassic("/Root 1 0 R");
}

// /U, /O and /P of a file as stored.
struct Stored {
    Bytes U, O;
    int64_t P = 0;
};

// No password is given: the entries are read as they stand in the dictionary. Without a reference
// to an encryption dictionary the result stays empty, and HashMatches then fails on the length of
// the entry.
Stored ReadStored(const std::string& path) {
    PdfDocument doc(ReadFile(path));
    doc.Load();
    Stored s;
    auto ref = doc.Trailer()->GetRef("Encrypt");
    auto dict = ref ? As<PdfDict>(doc.ResolveObject(*ref)) : nullptr;
    if (!dict) return s;
    if (auto u = As<PdfStr>(dict->Get("U"))) s.U = u->GetBytes();
    if (auto o = As<PdfStr>(dict->Get("O"))) s.O = o->GetBytes();
    dict->TryGetInt("P", s.P);
    return s;
}

// An entry holds a 32-byte hash, then the 8-byte salt used here at offsets 32 to 39, then 8 more
// bytes, hence the minimum of 48. For the owner entry, userKey has to be the complete /U of the
// same file, because it goes into the hash; for the user entry it is empty.
bool HashMatches(const Bytes& entry, const std::string& utf8Password, const std::optional<Bytes>& userKey) {
    if (entry.size() < 48) return false;
    const Bytes salt(entry.begin() + 32, entry.begin() + 40);
    const Bytes hash = StandardSecurityHandler::Hash2B(
        StandardSecurityHandler::Aes256PasswordBytes(Text::Utf8Decode(utf8Password)), salt, userKey);
    return std::equal(hash.begin(), hash.end(), entry.begin());
}

const std::string kOkLine = "{\"success\":true}\n";

}  // namespace

TEST(CliCommandsSecurity, PermissionPieces) {
    using P = PdfPermissions;
    // Names and numbers may be mixed, and the pieces are combined by OR: 4 is CopyText and 1 is
    // Print, so "4, , 1" gives both. Spaces and letter case do not matter, and "none" adds nothing
    // to the pieces beside it.
    const struct {
        std::u16string text;
        PdfPermissions expected;
    } cases[] = {
        {u"print, CopyText", P::Print | P::CopyText},
        {u"", P::None},
        {u",,", P::None},
        {u"4, , 1", P::Print | P::CopyText},  // a blank piece adds nothing
        {u"all", P::All},
        {u" FILLFORMS ", P::FillForms},
        {u"none,printhighquality", P::PrintHighQuality},
    };
    // Both sides are cast to integers so that a failure prints the bits as numbers.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(static_cast<int32_t>(ParsePermissions(cases[i].text)), static_cast<int32_t>(cases[i].expected))
            << "case " << i;
    // A piece that is neither a name nor a number is refused, named.
    const std::string accepted =
        "' (expected None, Print, ModifyContents, CopyText, AddAnnotations, FillForms, PrintHighQuality, or All, "
        "separated by commas).";
    // The comma is the one separator, so "Print|CopyText" is refused as a single piece. The
    // message names the trimmed piece, not the whole value, and 2147483648 is one more than a
    // signed 32-bit integer can hold.
    const struct {
        std::u16string text;
        std::string piece;
    } refused[] = {
        {u"Print,Copytxt", "Copytxt"},
        {u"Print|CopyText", "Print|CopyText"},
        {u"4, junk ,1", "junk"},
        {u"2147483648, 8", "2147483648"},  // out of the 32-bit range
    };
    for (const auto& r : refused) {
        try {
            ParsePermissions(r.text);
            // Reached when nothing was thrown; without it an accepted value would pass unnoticed.
            ADD_FAILURE() << r.piece;
        } catch (const ArgumentException& e) {
            EXPECT_EQ(std::string(e.KindName()), "ArgumentException");
            EXPECT_EQ(std::string(e.what()), "Invalid --permissions value '" + r.piece + accepted);
        }
    }
}

TEST(CliCommandsSecurity, EncryptOptionsShape) {
    PdfEncryptOptions options;
    EXPECT_EQ(CliJsonContext::Serialize(options), "{\"userPassword\":\"\",\"ownerPassword\":\"\",\"permissions\":\"All\"}");
    // An empty password and an absent one differ: "" is written as an empty string, while nullopt
    // leaves the key out.
    options.UserPassword = std::nullopt;
    options.Permissions = PdfPermissions::Print | PdfPermissions::CopyText;
    EXPECT_EQ(CliJsonContext::Serialize(options), "{\"ownerPassword\":\"\",\"permissions\":\"Print, CopyText\"}");
    options.Permissions = PdfPermissions::None;
    EXPECT_EQ(CliJsonContext::Serialize(options), "{\"ownerPassword\":\"\",\"permissions\":\"None\"}");

    // Keys and permission names match in any case. The owner password is not mentioned and keeps
    // its default, the empty string.
    std::optional<PdfEncryptOptions> read =
        CliJsonContext::Deserialize<PdfEncryptOptions>(u"{\"USERPASSWORD\":\"u\",\"permissions\":\"print, fillForms\"}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->UserPassword, u"u");
    EXPECT_EQ(read->OwnerPassword, u"");
    EXPECT_EQ(read->Permissions, PdfPermissions::Print | PdfPermissions::FillForms);
    // Permissions may also be a number: 36 is 4 + 32, CopyText and PrintHighQuality. An explicit
    // null clears the owner password, unlike a missing key.
    read = CliJsonContext::Deserialize<PdfEncryptOptions>(u"{\"permissions\":36,\"ownerPassword\":null}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Permissions, PdfPermissions::CopyText | PdfPermissions::PrintHighQuality);
    EXPECT_FALSE(read->OwnerPassword);
}

// Which passwords and permissions the file gets from the options and the
// environment variables (an option, even empty, wins over its variable).
TEST(CliCommandsSecurity, EncryptPasswordsAndPermissions) {
    const std::string dir = TempDir();
    const std::string input = dir + "/in.pdf";
    WriteFile(input, PlainPdf());
    // If no owner password is given by option or variable, the user password serves for both, so
    // "--user-password u" expects u twice. The reverse does not hold: an owner password alone
    // leaves the user password empty. VORN_PDF_PASSWORD has no effect on encrypt.
    const struct {
        std::string env;
        std::string args;
        // The passwords that must open the file, in UTF-8. In the non-ASCII case the literal is
        // split before "e", because that letter is a hex digit and would otherwise be read as part
        // of the \x9F escape.
        std::string user, owner;
        // The signed /P value. Without permissions it is -3904, and granted ones add their bits:
        // Print 4 and CopyText 16 give -3884, while Print 4 and PrintHighQuality 2048 give -1852.
        // With the default, All, it is -4. These bits differ from the numbers that --permissions
        // takes, where 32 means PrintHighQuality.
        int64_t p;
    } cases[] = {
        {"", "", "", "", -4},
        {"", "--user-password u", "u", "u", -4},
        {"", "--user-password u --owner-password o", "u", "o", -4},
        {"", "--owner-password o", "", "o", -4},
        {"VORN_PDF_USER_PASSWORD=eu", "", "eu", "eu", -4},
        {"VORN_PDF_USER_PASSWORD=eu VORN_PDF_OWNER_PASSWORD=eo", "", "eu", "eo", -4},
        {"VORN_PDF_USER_PASSWORD=eu", "--user-password u", "u", "u", -4},
        {"VORN_PDF_USER_PASSWORD=eu", "--user-password ''", "", "", -4},
        {"VORN_PDF_OWNER_PASSWORD=eo", "--user-password u", "u", "eo", -4},
        {"VORN_PDF_PASSWORD=x", "", "", "", -4},
        {"VORN_PDF_USER_PASSWORD=gr\xC3\xBC\xC3\x9F" "e", "", "gr\xC3\xBC\xC3\x9F" "e", "gr\xC3\xBC\xC3\x9F" "e",
         -4},
        {"", "--permissions 'print, CopyText'", "", "", -3884},
        {"", "--permissions ''", "", "", -3904},
        {"", "--PERMISSIONS 32,print", "", "", -1852},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new output name for each case, so a file left by an earlier one cannot satisfy the
        // checks.
        const std::string output = dir + "/out" + std::to_string(i) + ".pdf";
        CommandResult r = RunSecurity(cases[i].env, "encrypt --input " + ShellQuote(input) + " --output " +
                                                        ShellQuote(output) + " " + cases[i].args);
        // Stops the test here, since without a written file there would be nothing to read back.
        ASSERT_EQ(r.exitCode, 0) << "case " << i << ": " << r.out << r.err;
        EXPECT_EQ(r.out, kOkLine) << "case " << i;
        const Stored s = ReadStored(output);
        EXPECT_TRUE(HashMatches(s.U, cases[i].user, std::nullopt)) << "case " << i;
        // The owner hash depends on the user entry, so the /U just read from this file is passed
        // along.
        EXPECT_TRUE(HashMatches(s.O, cases[i].owner, s.U)) << "case " << i;
        EXPECT_EQ(s.P, cases[i].p) << "case " << i;
    }
}

TEST(CliCommandsSecurity, DecryptPasswordsAndErrors) {
    const std::string dir = TempDir();
    const std::string output = dir + "/out.pdf";
    const std::string io = "--input " + ShellQuote(Fixture("r6.pdf")) + " --output " + ShellQuote(output);

    // The password comes from the environment alone; the written file is then reopened without
    // one.
    CommandResult fromEnv = RunSecurity("VORN_PDF_PASSWORD=user-pw", "decrypt " + io);
    EXPECT_EQ(fromEnv.out, kOkLine) << fromEnv.err;
    {
        PdfDocument doc(ReadFile(output));
        doc.Load();
        EXPECT_FALSE(doc.IsEncrypted);
        EXPECT_EQ(doc.PageCount(), 2);
    }
    // The next run starts without an output file.
    std::filesystem::remove(output);
    // The option wins over the variable.
    EXPECT_EQ(RunSecurity("VORN_PDF_PASSWORD=wrong", "decrypt " + io + " --password owner-pw").out, kOkLine);

    const std::string wrong =
        "{\"success\":false,\"error\":\"InvalidOperationException\",\"message\":\"Failed to decrypt PDF. "
        "Incorrect password.\"}\n";
    // The previous run succeeded and wrote this file; it has to go, or the checks that no output
    // exists would fail.
    std::filesystem::remove(output);
    // An empty --password counts as given: it is tried and found incorrect, not reported as
    // missing.
    for (const std::string& run : {std::string("decrypt ") + io + " --password s3cr3t-guess",
                                   std::string("decrypt ") + io + " --password ''"}) {
        CommandResult r = RunSecurity("", run);
        EXPECT_EQ(r.exitCode, 1) << run;
        EXPECT_EQ(r.out, wrong) << run;
        // The password that was tried must not appear in the printed error.
        EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(output)) << run;
    }
    EXPECT_EQ(RunSecurity("VORN_PDF_PASSWORD=s3cr3t-guess", "decrypt " + io).out, wrong);

    const std::string missing =
        "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --password\"}\n";
    // Decrypt does not fall back to VORN_PDF_USER_PASSWORD, although the value would be the right
    // one.
    EXPECT_EQ(RunSecurity("VORN_PDF_USER_PASSWORD=user-pw", "decrypt " + io).out, missing);
    EXPECT_EQ(RunSecurity("", "decrypt " + io + " --password").out, missing);  // given last
    // The missing input is reported although the other two options are present.
    EXPECT_EQ(RunSecurity("", "decrypt --output x.pdf --password p").out,
              "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: "
              "--input\"}\n");

    // The input is the encrypted fixture, so encrypt refuses it and leaves no output file.
    CommandResult twice = RunSecurity("", "encrypt " + io + " --user-password s3cr3t");
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(twice.out,
              "{\"success\":false,\"error\":\"InvalidOperationException\",\"message\":\"PDF is already "
              "encrypted.\"}\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A misspelt permission is refused, naming it, before anything is written.
TEST(CliCommandsSecurity, UnknownPermissionIsRefused) {
    const std::string dir = TempDir();
    const std::string input = dir + "/in.pdf";
    const std::string output = dir + "/out.pdf";
    WriteFile(input, PlainPdf());
    // The second value brings its own quotes, because the shell would otherwise take the bar as a
    // pipe. The first needs none.
    for (const std::string& value : {std::string("Print,Copytxt"), std::string("'Print|CopyText'")}) {
        CommandResult r = RunSecurity("", "encrypt --input " + ShellQuote(input) + " --output " + ShellQuote(output) +
                                              " --permissions " + value);
        EXPECT_EQ(r.exitCode, 1) << value;
        // The expected message names the faulty piece: "Print" is valid and drops out of the first
        // value, while the second has no comma and is named whole.
        const std::string piece = value == "Print,Copytxt" ? "Copytxt" : "Print|CopyText";
        EXPECT_EQ(r.out, "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Invalid --permissions "
                         "value \\u0027" + piece + "\\u0027 (expected None, Print, ModifyContents, CopyText, AddAnnotations, "
                         "FillForms, PrintHighQuality, or All, separated by commas).\"}\n")
            << value;
        EXPECT_FALSE(std::filesystem::exists(output)) << value;
    }
}
