/*
 * Runs the command line tool through the shell and checks signing and verifying by what comes out:
 * exit code, printed JSON and the file written. RunTool starts the tool with a controlled password
 * variable, SignArgs builds a sign command on the fixture plain.pdf, and WidgetRect reopens a
 * signed file with the PDF engine to read back the signature's rectangle. The tests go from
 * signing and verifying, with and without a trusted root, to the rectangle options, and then to
 * failures that must leave no output file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/shapes/SignatureShapes.h"
#include "core/document/PdfDocument.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;

namespace {

// The password variable cleared first, so the runner's environment plays no part.
CommandResult RunTool(const std::string& env, const std::string& args) {
    // env handles -u before the assignments that follow it, so a case that sets the password
    // variable itself still gets its value. Both env and args enter the command line unquoted, so
    // callers must quote paths and JSON themselves.
    return RunCommand("env -u VORN_PDF_CERT_PASSWORD " + env + " " + ShellQuote(VORN_PDF_EXE) + " " + args);
}

// The result is already quoted for the shell: splice it into a command, do not hand it to a file
// function.
std::string SigFixture(const std::string& name) {
    return ShellQuote(SourcePath("tests/fixtures/signatures/" + name));
}

// Takes output as a plain path and quotes it here; extra goes in raw at the end.
std::string SignArgs(const std::string& output, const std::string& cert, const std::string& extra = "") {
    return "sign --input " + SigFixture("plain.pdf") + " --output " + ShellQuote(output) + " --cert " +
           SigFixture(cert) + " " + extra;
}

// Walks the cross-reference table and answers with the Rect, as PDF text, of the widget that has
// the highest object number. With none found, highest stays 0, the number PDF reserves for the
// head of the free list.
std::string WidgetRect(const std::string& pdf) {
    Engine::PdfDocument doc(ReadFile(pdf));
    doc.Load();
    int32_t highest = 0;
    for (const auto& [n, e] : doc.Xref())
        if (e.Offset > 0 && n > highest && Engine::As<Engine::PdfDict>(doc.ResolveObject(n)) &&
            Engine::As<Engine::PdfDict>(doc.ResolveObject(n))->GetName("Subtype") == "Widget")
            highest = n;
    auto widget = Engine::As<Engine::PdfDict>(doc.ResolveObject(highest));
    return widget ? widget->Get("Rect")->ToPdfString() : "(no widget)";
}

}  // namespace

TEST(CliSignatureCommands, SignThenVerifyOneOrAll) {
    const std::string out = TempDir() + "/signed.pdf";
    const CommandResult sign = RunTool("VORN_PDF_CERT_PASSWORD=test-pass",
                                       SignArgs(out, "signer.p12", "--reason Checked --signer-name Ada"));
    EXPECT_EQ(sign.exitCode, 0) << sign.out;
    EXPECT_EQ(sign.out, "{\"success\":true}\n");

    const CommandResult one = RunTool("", "verify --input " + ShellQuote(out));
    EXPECT_EQ(one.exitCode, 0);
    // rfind with start 0 is a starts-with test. The expected text stops where the sign date
    // begins, since that changes from run to run.
    EXPECT_EQ(one.out.rfind("{\"success\":true,\"data\":{\"isSigned\":true,\"signerName\":\"Ada\",\"reason\":"
                            "\"Checked\",\"signDate\":\"",
                            0),
              0u)
        << one.out;
    // Without the fixture CA as trust root, isValid is still true and the message carries the
    // reservation.
    EXPECT_NE(one.out.find("\"isValid\":true,\"validationMessage\":\"Signature is cryptographically valid, but"),
              std::string::npos);
    // In DER an integer whose first byte is 80 or more gets a 00 byte in front to stay positive;
    // the printed serial number keeps it.
    EXPECT_NE(one.out.find("\"certificateSerialNumber\":\"0080A1B2C3\""), std::string::npos);
    EXPECT_NE(one.out.find("\"hasTimestamp\":false,\"coversWholeDocument\":true,\"laterRevisions\":0}}"),
              std::string::npos)
        << one.out;

    // With the fixture CA as trust root the same file gets a message without reservation, and
    // --all wraps the result in an array.
    const CommandResult trusted =
        RunTool("SSL_CERT_FILE=" + SigFixture("ca.pem"), "verify --all --input " + ShellQuote(out));
    EXPECT_EQ(trusted.out.rfind("{\"success\":true,\"data\":[{\"isSigned\":true,", 0), 0u) << trusted.out;
    EXPECT_NE(trusted.out.find("\"validationMessage\":\"Signature is valid.\""), std::string::npos) << trusted.out;
    EXPECT_EQ(trusted.out.substr(trusted.out.size() - 4), "}]}\n");

    // An unsigned file counts as a successful run; signer, reason and date are left out rather
    // than written as null.
    const CommandResult unsignedFile = RunTool("", "verify --input " + SigFixture("plain.pdf"));
    EXPECT_EQ(unsignedFile.out,
              "{\"success\":true,\"data\":{\"isSigned\":false,\"isValid\":false,\"validationMessage\":\"No digital "
              "signature found in the document.\",\"hasTimestamp\":false,\"coversWholeDocument\":false,"
              "\"laterRevisions\":0}}\n");
}

TEST(CliSignatureCommands, RectangleAndPageOnlyWithVisible) {
    const std::string dir = TempDir();
    struct Case {
        std::string extra;
        std::string rect;
    };
    // Position and size become two corners: x 10 and width 100 give 110, y 20 and height 40 give
    // 60. Without --visible a given rectangle has no effect, and a null one means the default.
    const std::vector<Case> cases = {
        {"--page 2 --rect '{\"x\":10,\"y\":20,\"width\":100,\"height\":40}'", "[0 0 0 0]"},
        {"--visible", "[36.0 36.0 236.0 96.0]"},
        {"--visible --rect null", "[36.0 36.0 236.0 96.0]"},
        {"--visible --page 2 --rect '{\"x\":10,\"y\":20,\"width\":100,\"height\":40}'", "[10.0 20.0 110.0 60.0]"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string out = dir + "/s" + std::to_string(i) + ".pdf";
        const CommandResult r = RunTool("", SignArgs(out, "empty-password.p12", cases[i].extra));
        // Stops the test on failure, because WidgetRect needs the written file.
        ASSERT_EQ(r.exitCode, 0) << cases[i].extra << "\n" << r.out;
        EXPECT_EQ(WidgetRect(out), cases[i].rect) << cases[i].extra;
    }
}

TEST(CliSignatureCommands, Errors) {
    const std::string kWrongPassword =
        "The certificate password is incorrect, or the file is not a PKCS#12 certificate.";
    const std::string dir = TempDir();
    const std::string out = dir + "/never.pdf";
    // An empty message means that just the kind is checked.
    struct Case {
        std::string env, args, kind, message;
    };
    const std::vector<Case> cases = {
        {"", "sign --input " + SigFixture("plain.pdf") + " --output " + ShellQuote(out), "ArgumentException",
         "Missing required argument: --cert"},
        {"", SignArgs(out, "missing.p12"), "FileNotFoundException", ""},
        // A wrong password fails before the other options are read.
        {"", SignArgs(out, "signer.p12", "--cert-password Sekrit-42 --visible --page x"), "CryptographicException",
         kWrongPassword},
        {"VORN_PDF_CERT_PASSWORD=Sekrit-42", SignArgs(out, "signer.p12"), "CryptographicException", kWrongPassword},
        {"", SignArgs(out, "signer.der"), "ArgumentException",
         "The certificate must include a private key for signing. (Parameter \\u0027Certificate\\u0027)"},
        {"VORN_PDF_CERT_PASSWORD=test-pass", SignArgs(out, "signer.p12", "--visible --page x"), "FormatException",
         ""},
        {"VORN_PDF_CERT_PASSWORD=test-pass", SignArgs(out, "signer.p12", "--visible --rect '{\"x\":'"),
         "JsonException", ""},
        {"", "verify", "ArgumentException", "Missing required argument: --input"},
    };
    for (const Case& c : cases) {
        const CommandResult r = RunTool(c.env, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_EQ(r.out.rfind("{\"success\":false,\"error\":\"" + c.kind + "\",\"message\":\"", 0), 0u)
            << c.args << "\n" << r.out;
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find("\"message\":\"" + c.message + "\""), std::string::npos) << r.out;
        }
        // Sekrit-42 is passed once as an option and once through the environment, so both routes
        // are covered.
        EXPECT_EQ(r.out.find("Sekrit"), std::string::npos) << "a password never shows";
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
}
