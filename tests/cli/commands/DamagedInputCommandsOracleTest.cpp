// Commands over damaged inputs (tables that had to be rebuilt or mended,
// stream lengths that end elsewhere, bytes before the header, a page that
// cannot be decoded): the outputs are sound for qpdf and keep the text
// pdftotext reads in the input.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kDamagedExe = ShellQuote(VORN_PDF_EXE);

std::string Damaged(const std::string& name) { return SourcePath("tests/fixtures/damaged/" + name); }

// Checks that standard error is empty but does not look at the exit code, so callers judge success
// by the returned JSON line. Tests that need the exit code call RunCommand themselves.
std::string RunVorn(const std::string& args) {
    CommandResult r = RunCommand(kDamagedExe + " " + args);
    EXPECT_EQ(r.err, "") << args;
    return !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
}

// pdftotext's words, one blank between them.
std::string Words(const std::string& pdf) {
    const std::string text = PlainText(pdf);
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\f' || c == '\r' || c == '\t') {
            // A blank is only remembered here and written before the next word. Leading white
            // space leaves no gap because out is still empty, and trailing white space is never
            // written: "\nHello  World\n\f" gives "Hello World".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

bool StartsWith(const Bytes& data, const Bytes& prefix) {
    // The size is compared first, so std::equal never reads past the end of data that is shorter
    // than the prefix.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

// Crosses seven damaged inputs with nine commands, 63 outputs in all. Each output must pass qpdf,
// must not begin with the bytes of its input, and must hold the words that the command should
// leave.
TEST(DamagedInputCommandsOracle, UpdatesOfRepairedFilesAreWrittenWhole) {
    struct Input {
        const char* file;
        const char* words;  // pdftotext of the input
    };
    const Input inputs[] = {
        {"no_startxref.pdf", "Hello World"},
        {"no_startxref_no_table.pdf", "Hello World"},
        {"wrong_startxref.pdf", "Hello World"},
        {"xref_offsets_off.pdf", "Hello World"},
        {"objects_past_table.pdf", "Hello World Hello Again"},
        {"font_offset_wrong.pdf", "Hello World"},
        {"junk_before_header_v20.pdf", "Hello World Hello Again"},
    };
    const std::string stamp = SourcePath("tests/fixtures/marking/plain.pdf");
    // The two flags pick the text check. With both false the words must equal the input's exactly,
    // except for redact, which is recognized by its label further down.
    struct Command {
        const char* label;    // the command
        std::string args;     // its options after --input and --output
        bool replaces;        // "Hello" becomes "Howdy"
        bool addsWords;       // the command adds text of its own
    };
    const Command commands[] = {
        {"rotate", "--angle 90", false, false},
        {"crop", "--rect '{\"x\":0,\"y\":0,\"width\":250,\"height\":190}'", false, false},
        {"watermark", "--text DRAFT", false, true},
        {"stamp", "--stamp " + ShellQuote(stamp), false, true},
        {"find-replace", "--search Hello --replace Howdy", true, false},
        {"set-info", "--info '{\"Title\":\"Mended\"}'", false, false},
        {"bates-stamp", "", false, true},
        {"remove-info", "", false, false},
        {"redact", "--redactions '[{\"text\":\"World\"}]'", false, false},
    };
    for (const Input& in : inputs) {
        // An incremental update keeps the old bytes and appends to them. An output that starts
        // with exactly these bytes would therefore still depend on the damaged table.
        const Bytes input = ReadFile(Damaged(in.file));
        for (const Command& c : commands) {
            const std::string label = std::string(c.label) + " of " + in.file;
            // The name holds both the command and the input, so no combination overwrites the
            // output of another.
            const std::string out = TempDir() + "/damaged-" + c.label + "-" + in.file;
            const std::string line = RunVorn(std::string(c.label) + " --input " + ShellQuote(Damaged(in.file)) +
                                         " --output " + ShellQuote(out) + " " + c.args);
            ASSERT_TRUE(line.starts_with("{\"success\":true")) << label << ": " << line;
            const CommandResult check = QpdfCheck(out);
            EXPECT_EQ(check.exitCode, 0) << label << ": " << check.out << check.err;
            // Written whole: not an update chained to the damaged table.
            EXPECT_FALSE(StartsWith(ReadFile(out), input)) << label;
            std::string expected = in.words;
            if (c.replaces) {
                // The search resumes where the replacement was just put. "Howdy" does not contain
                // "Hello", so the loop moves on and ends: "Hello World Hello Again" becomes "Howdy
                // World Howdy Again".
                for (size_t at = expected.find("Hello"); at != std::string::npos; at = expected.find("Hello", at))
                    expected.replace(at, 5, "Howdy");
            }
            const std::string words = Words(out);
            // Redaction is checked from both sides: the word asked for is gone, and its neighbor
            // on the same line is still there, so the whole line was not simply dropped.
            if (std::string(c.label) == "redact") {
                EXPECT_EQ(words.find("World"), std::string::npos) << label << ": " << words;
                EXPECT_NE(words.find("Hello"), std::string::npos) << label << ": " << words;
            } else if (c.addsWords) {
                // The added text may fall anywhere in the order pdftotext reads the page, so the
                // original words are looked for one by one and not compared as a whole.
                for (const char* word : {"Hello", "World"})
                    EXPECT_NE(words.find(word), std::string::npos) << label << ": " << words;
            } else {
                EXPECT_EQ(words, expected) << label;
            }
        }
    }
}

TEST(DamagedInputCommandsOracle, ObjectsTheTableMissesAreKept) {
    // Page 2 and the font are not in the table (objects_past_table.pdf); the
    // font's entry points into another object (font_offset_wrong.pdf).
    const std::string out = TempDir() + "/damaged-opt.pdf";
    // Both rounds write to the same output path, so each result is checked before the next round
    // replaces it.
    for (const char* file : {"objects_past_table.pdf", "font_offset_wrong.pdf"}) {
        ASSERT_TRUE(RunVorn("optimize --input " + ShellQuote(Damaged(file)) + " --output " + ShellQuote(out))
                        .starts_with("{\"success\":true"))
            << file;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << file;
        // The expected words come from pdftotext reading the damaged input itself, so a page or
        // font lost in the rewrite shows up as missing words.
        EXPECT_EQ(Words(out), Words(Damaged(file))) << file;
    }
    const std::string merged = TempDir() + "/damaged-merge.pdf";
    const std::string in = ShellQuote(Damaged("objects_past_table.pdf"));
    // The same two-page file is given twice, which must add up to four pages with the text
    // repeated in order, although both inputs use the same object numbers.
    EXPECT_EQ(RunVorn("merge --inputs " + in + " " + in + " --output " + ShellQuote(merged)), "{\"success\":true}");
    EXPECT_EQ(QpdfCheck(merged).exitCode, 0);
    EXPECT_EQ(PdfinfoPageCount(merged), 4);
    EXPECT_EQ(Words(merged), "Hello World Hello Again Hello World Hello Again");
}

TEST(DamagedInputCommandsOracle, StreamDataRunsToEndstream) {
    // /Length ends after the first of four lines (also in a file without a
    // table), or runs into the next object: pdftotext reads four lines.
    const std::string four = "Hello World Hello World Hello World Hello World";
    for (const char* file : {"length_short.pdf", "length_long.pdf", "no_startxref_length_short.pdf"}) {
        // Confirms first that pdftotext recovers all four lines from the damaged input. The checks
        // below measure the commands against that reading.
        ASSERT_EQ(Words(Damaged(file)), four) << file;
        const std::string line = RunVorn("extract-text --input " + ShellQuote(Damaged(file)));
        // The line is JSON text, so the line breaks between the four lines appear as a backslash
        // and an n, not as real line feeds.
        EXPECT_NE(line.find("\"fullText\":\"Hello World\\nHello World\\nHello World\\nHello World\""),
                  std::string::npos)
            << file << ": " << line;
        // Encryption copies the recovered data, not the declared length.
        const std::string encrypted = TempDir() + "/damaged-enc.pdf";
        ASSERT_EQ(RunVorn("encrypt --input " + ShellQuote(Damaged(file)) + " --output " + ShellQuote(encrypted) +
                      " --user-password u --owner-password o"),
                  "{\"success\":true}")
            << file;
        const std::string plain = TempDir() + "/damaged-dec.pdf";
        // qpdf does the decrypting, so the encrypted file is judged by an independent reader. It
        // exits with 3 when it has only warnings, so requiring 0 rules those out as well.
        ASSERT_EQ(RunCommand("qpdf --password=u --decrypt " + ShellQuote(encrypted) + " " + ShellQuote(plain)).exitCode,
                  0)
            << file;
        // Had encryption stopped at a too short /Length, only the first of the four lines would
        // come back here.
        EXPECT_EQ(Words(plain), four) << file;
    }
}

TEST(DamagedInputCommandsOracle, BytesBeforeTheHeader) {
    // qpdf-made files with bytes put before "%PDF-": the version pdfinfo
    // reports, and the encrypted one refused like any encrypted file.
    const std::string v20 = Damaged("junk_before_header_v20.pdf");
    CommandResult info = RunCommand("pdfinfo " + ShellQuote(v20));
    // Fixes the version that pdfinfo sees before the inspect result is compared with it, so both
    // readers must agree despite the bytes before the header.
    ASSERT_EQ(PdfinfoReportField(info.out, "PDF version"), "2.0") << info.out;
    EXPECT_TRUE(RunVorn("inspect --input " + ShellQuote(v20)).starts_with("{\"success\":true,\"data\":{\"version\":\"2.0\""));

    // Also an encrypted file whose table offsets miss their objects (its
    // /Encrypt resolves only once the table is rebuilt).
    for (const char* file : {"junk_before_header_encrypted.pdf", "encrypted_offsets_off.pdf"}) {
        // Each file is used twice: reading it without a password must be refused as encrypted, not
        // as damaged, and decrypting it with the password must give a sound file with the full
        // text.
        const std::string enc = ShellQuote(Damaged(file));
        EXPECT_EQ(RunVorn("extract-text --input " + enc),
                  "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
                  "supported.\"}")
            << file;
        const std::string out = TempDir() + "/damaged-dec-" + file;
        EXPECT_EQ(RunVorn("decrypt --input " + enc + " --output " + ShellQuote(out) + " --password user"),
                  "{\"success\":true}")
            << file;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << file;
        EXPECT_EQ(Words(out), "Hello World Hello Again") << file;
    }
}

TEST(DamagedInputCommandsOracle, FindReplaceSkipsAnUndecodablePage) {
    const std::string out = TempDir() + "/damaged-undecodable.pdf";
    // An undecodable page does not fail the command. Page 2 still counts among the 3 pages
    // searched, but only pages 1 and 3 are modified, and the warning names the skipped page with
    // the reason.
    const std::string line = RunVorn("find-replace --input " + ShellQuote(Damaged("undecodable_page.pdf")) +
                                 " --output " + ShellQuote(out) + " --search Hello --replace Howdy");
    EXPECT_EQ(line,
              "{\"success\":true,\"data\":{\"totalReplacements\":2,\"pagesModified\":2,\"pagesSearched\":3,"
              "\"details\":[{\"pageNumber\":1,\"originalText\":\"Hello World\",\"replacementText\":\"Howdy "
              "World\"},{\"pageNumber\":3,\"originalText\":\"Hello World\",\"replacementText\":\"Howdy World\"}],"
              "\"warnings\":[\"Page 2: content stream cannot be decoded, skipped (The archive entry was compressed "
              "using an unsupported compression method.)\"],\"invisibleTextLayerPages\":[]}}");
    // The pages on both sides of the skipped one are read back from the file, so the reported
    // replacements must really have been written.
    EXPECT_EQ(PdftotextPage(out, 1).out.find("Howdy World") != std::string::npos, true);
    EXPECT_EQ(PdftotextPage(out, 3).out.find("Howdy World") != std::string::npos, true);
}

TEST(DamagedInputCommandsOracle, SigningARepairedFileSignsItWrittenWhole) {
    // The signed update is appended to the file written whole, so qpdf
    // reads the signed revision without reconstructing anything.
    const std::string cert = ShellQuote(SourcePath("tests/fixtures/signatures/signer.p12"));
    for (const char* file : {"no_startxref.pdf", "objects_past_table.pdf", "xref_offsets_off.pdf"}) {
        const std::string out = TempDir() + "/damaged-signed-" + file;
        // The certificate password is handed over in the environment of this one process. The env
        // prefix has to stand before the executable, which RunVorn puts first, so the command line
        // is built here.
        const CommandResult sign =
            RunCommand("env VORN_PDF_CERT_PASSWORD=test-pass " + kDamagedExe + " sign --input " +
                       ShellQuote(Damaged(file)) + " --output " + ShellQuote(out) + " --cert " + cert);
        ASSERT_EQ(sign.out, "{\"success\":true}\n") << file << sign.err;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << file;
        // Signing must not change what the pages say: the words are compared with those of the
        // damaged input.
        EXPECT_EQ(Words(out), Words(Damaged(file))) << file;
        // The signature is looked for twice, by the program's own verify command and by pdfsig, so
        // a signature that only its writer can find would not pass.
        const std::string verify = RunVorn("verify --input " + ShellQuote(out));
        EXPECT_NE(verify.find("\"isSigned\":true"), std::string::npos) << file << ": " << verify;
        EXPECT_NE(Pdfsig(out).out.find("Signature #1"), std::string::npos) << file;
    }
}

// A trailer naming no readable catalog: qpdf cannot open the file, and no
// command answers success for it (nor writes an output qpdf would refuse).
TEST(DamagedInputCommandsOracle, InputsWithoutACatalogAreRefused) {
    const std::string input = SourcePath("tests/fixtures/catalog/root-not-dict.pdf");
    // Establishes that qpdf rejects the input, and for the reason meant here, before the commands
    // are held to the same refusal.
    const CommandResult theirs = QpdfCheck(input);
    EXPECT_NE(theirs.exitCode, 0);
    EXPECT_NE((theirs.out + theirs.err).find("unable to find /Root dictionary"), std::string::npos);
    const std::string dir = TempDir();
    const std::string out = dir + "/never.pdf";
    const std::string in = "--input " + ShellQuote(input);
    // Commands that only read take the input options alone; those that write a file also get the
    // shared output path. Merge and split build their own arguments because their option names
    // differ.
    const std::string io = in + " --output " + ShellQuote(out);
    const std::string refused =
        "{\"success\":false,\"error\":\"InvalidDataException\",\"message\":\"PDF has no readable catalog.\"}";
    // The expected line is kept per case because optimize words its refusal differently; the other
    // commands share one message.
    struct Case {
        const char* label;
        std::string args;
        std::string line;
    } cases[] = {
        {"pdfa-convert", "pdfa-convert " + io, refused},
        {"set-info", "set-info " + io + " --info '{\"Title\":\"x\"}'", refused},
        {"set-xmp", "set-xmp " + io + " --xmp '<x/>'", refused},
        {"optimize", "optimize " + io,
         "{\"success\":false,\"error\":\"InvalidDataException\",\"message\":\"PDF has no readable catalog; nothing "
         "was optimized.\"}"},
        {"merge", "merge --inputs " + ShellQuote(input) + " --output " + ShellQuote(out), refused},
        {"rotate", "rotate " + io + " --angle 90", refused},
        {"watermark", "watermark " + io + " --text X", refused},
        {"extract-pages", "extract-pages " + io + " --pages 1", refused},
        {"split", "split " + in + " --output-dir " + ShellQuote(dir + "/parts"), refused},
        {"inspect", "inspect " + in, refused},
        {"extract-text", "extract-text " + in, refused},
        {"find-images", "find-images " + in, refused},
    };
    for (const Case& c : cases) {
        // Adds the label to every failure reported in this round, so the checks below need no
        // message of their own.
        SCOPED_TRACE(c.label);
        CommandResult r = RunCommand(kDamagedExe + " " + c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.line + "\n");
        // All cases share this path, so a file written by one command would also fail the cases
        // after it; the first label reported is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Page-tree kids without /Type /Page that hold page keys are pages, as
// qpdf, pdfinfo and mutool count them; a page list naming a page past them
// is refused as qpdf refuses it.
TEST(DamagedInputCommandsOracle, UntypedPagesArePages) {
    const std::string input = SourcePath("tests/fixtures/catalog/untyped-pages.pdf");
    // If pdfinfo did not count two pages here, the page numbers used below would have no basis, so
    // the test stops at once.
    ASSERT_EQ(PdfinfoPageCount(input), 2);
    EXPECT_NE(RunVorn("inspect --input " + ShellQuote(input)).find("\"pageCount\":2,"), std::string::npos);
    const std::string out = TempDir() + "/second.pdf";
    EXPECT_EQ(RunVorn("extract-pages --input " + ShellQuote(input) + " --output " + ShellQuote(out) + " --pages 2"),
              "{\"success\":true}");
    ExpectSoundFile(out, "second page");
    // Only the second page's word may appear. "Potato" from the first page would mean that the
    // wrong page or both pages were taken.
    EXPECT_EQ(Words(out), "Turnip");
    // Standard error is joined to standard output, so the page count is found on either stream and
    // a failure shows everything mutool printed.
    const std::string mutool = RunCommand("mutool info " + ShellQuote(out) + " 2>&1").out;
    EXPECT_NE(mutool.find("Pages: 1"), std::string::npos) << mutool;
    const std::string rotated = TempDir() + "/rotated.pdf";
    // Only page 2 is rotated, hence a count of 1, but the output keeps both pages, as the words
    // checked next show.
    EXPECT_EQ(RunVorn("rotate --input " + ShellQuote(input) + " --output " + ShellQuote(rotated) +
                      " --angle 90 --pages 2"),
              "{\"success\":true,\"data\":{\"pagesModified\":1}}");
    EXPECT_EQ(Words(rotated), "Potato Turnip");
    // Page 3 is not there: qpdf refuses to take it, and so do we.
    EXPECT_EQ(RunCommand("qpdf " + ShellQuote(input) + " --pages . 3 -- " + ShellQuote(TempDir() + "/q.pdf")).exitCode,
              2);
    // With two pages, 3 is the first number past the end. The refusal names both the page asked
    // for and the real count, and the untyped pages are included in that count.
    EXPECT_EQ(RunVorn("rotate --input " + ShellQuote(input) + " --output " + ShellQuote(rotated) +
                      " --angle 90 --pages 3"),
              "{\"success\":false,\"error\":\"ArgumentOutOfRangeException\",\"message\":\"Page number 3 is out of "
              "range. Document has 2 pages. (Parameter \\u0027pageNumbers\\u0027)\"}");
}
