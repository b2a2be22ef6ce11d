// The report commands against independent tools: pdfinfo and pdffonts for
// inspect, qpdf for dump-structure, pdftotext and pdfimages for what
// analyze-pages classifies, on files that other programs wrote.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/MiniJson.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Bytes;

namespace {

const std::string kExe = ShellQuote(VORN_PDF_EXE);

// Files whose pages and objects every tool reads alike.
const char* kPlainFiles[] = {
    "core/reportlab_classic.pdf",         "core/qpdf_classic_uncompressed.pdf", "core/qpdf_object_streams.pdf",
    "core/qpdf_linearized.pdf",           "core/qpdf_linearized_object_streams.pdf", "core/qpdf_qdf.pdf",
    "core/reportlab_fonts_image.pdf",     "core/ghostscript_pdfwrite.pdf",      "core/mutool_create.pdf",
    "core/prev_chain_3.pdf",              "core/hybrid_xrefstm.pdf",            "core/pages_inherited.pdf",
    "inspect/classify.pdf",               "inspect/classify_gs.pdf",            "inspect/classify_objstm.pdf",
    "inspect/form.pdf",                   "inspect/attachment.pdf",             "inspect/info_text.pdf",
};

// Paths are relative to the fixtures folder. The result is not quoted, because it is used both for
// reading files and for building commands.
std::string Fixture(const std::string& relative) { return SourcePath("tests/fixtures/" + relative); }

// The data member of a successful run.
JsonValue Data(const std::string& command, const std::string& file) {
    // The command gets no password, also for the encrypted files. The checks here do not stop the
    // test, so after a failure the caller goes on with whatever the output parsed to.
    CommandResult r = RunCommand(kExe + " " + command + " --input " + ShellQuote(file));
    EXPECT_EQ(r.exitCode, 0) << command << " " << file << ": " << r.out;
    JsonValue envelope = MiniJsonReader(r.out).Parse();
    EXPECT_TRUE(envelope["success"].boolean) << r.out;
    // Returned by value, since the envelope ends with this function.
    return envelope["data"];
}

// For tools that are expected to succeed. The output comes back even after a failure, so later
// comparisons may fail as well; the first message, with the tool's stderr, is the one to read.
std::string Tool(const std::string& commandLine) {
    CommandResult r = RunCommand(commandLine);
    EXPECT_EQ(r.exitCode, 0) << commandLine << ": " << r.err;
    return r.out;
}

// A key missing from the report comes back as "(absent)", which the metadata comparison below
// relies on.
std::string InfoField(const std::string& report, const std::string& key) { return PdfinfoReportField(report, key); }

// The first and last page are the same, which limits pdffonts to the fonts of that one page. A set
// is enough, as the order of fonts does not matter and one name may be listed more than once.
std::set<std::string> PdffontsNames(const std::string& file, int page) {
    std::istringstream in(Tool("pdffonts -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                               ShellQuote(file)));
    std::string line;
    std::set<std::string> names;
    // The first two lines are the column titles and the rule under them. The name is the first
    // column, so it ends at the first space.
    for (int n = 0; std::getline(in, line); ++n)
        if (n >= 2 && !line.empty()) names.insert(line.substr(0, line.find(' ')));
    return names;
}

// The file is relative to the fixtures folder. The entries are filled by position, so the order of
// file, user password and owner password matters.
struct Encrypted {
    std::string file, user, owner;
};

// One file with two empty passwords, followed by every entry of the manifest, a JSON array whose
// entries name a file and its passwords. A file added to the manifest is picked up by both
// encryption tests.
std::vector<Encrypted> EncryptedFixtures() {
    std::vector<Encrypted> files = {{"core/qpdf_encrypted_rc4.pdf", "", ""}};
    Bytes bytes = ReadFile(Fixture("security/manifest.json"));
    JsonValue manifest = MiniJsonReader(std::string(bytes.begin(), bytes.end())).Parse();
    for (const JsonValue& entry : manifest.items) files.push_back({"security/" + entry["file"].text, entry["user"].text, entry["owner"].text});
    return files;
}

}  // namespace

TEST(CliCommandsInspectOracle, InspectAgreesWithPdfinfo) {
    for (const char* name : kPlainFiles) {
        const std::string file = Fixture(name);
        JsonValue info = Data("inspect", file);
        // -box adds the page boxes, and a last page far beyond the end makes pdfinfo report every
        // page, as it stops at the real page count.
        const std::string report = Tool("pdfinfo -box -f 1 -l 9999 " + ShellQuote(file));
        EXPECT_EQ(InfoField(report, "PDF version"), info["version"].text) << name;
        // MiniJson holds numbers as floating point. The cast makes 3 print as "3", as pdfinfo
        // does, and not as "3.000000".
        EXPECT_EQ(InfoField(report, "Pages"), std::to_string(static_cast<int>(info["pageCount"].number))) << name;
        EXPECT_EQ(InfoField(report, "Encrypted"), "no") << name;
        EXPECT_EQ(InfoField(report, "Form") == "AcroForm", info["hasFormFields"].boolean) << name;
        for (const char* key : {"Title", "Author", "Producer", "Creator"}) {
            // Turns pdfinfo's key into the JSON member by lowering its first letter: for "Title",
            // 'T' - 'A' + 'a' is 't', and key + 1 adds "itle".
            std::string member(1, static_cast<char>(key[0] - 'A' + 'a'));
            member += key + 1;
            const JsonValue& ours = info[member];
            std::string theirs = InfoField(report, key);
            // A null member has to mean that pdfinfo has no such line either. An entry that is
            // present but empty would not pass as null.
            if (ours.IsNull()) {
                EXPECT_EQ(theirs, "(absent)") << name << " " << key;
            } else {
                EXPECT_EQ(theirs, ours.text) << name << " " << key;
            }
        }
        const std::vector<JsonValue>& pages = info["pages"].items;
        // Fatal, so the loop below never runs over a page list that disagrees with the count.
        ASSERT_EQ(pages.size(), static_cast<size_t>(info["pageCount"].number)) << name;
        for (size_t i = 0; i < pages.size(); ++i) {
            std::string number = std::to_string(i + 1);
            // pdfinfo right-aligns the page number in four columns: page 7 is "Page    7
            // MediaBox", with three spaces of padding. The min keeps the unsigned subtraction from
            // wrapping for numbers of more than four digits.
            std::string box = InfoField(report, "Page " + std::string(4 - std::min<size_t>(4, number.size()), ' ') +
                                                    number + " MediaBox");
            // The box is given as two corners, so the size is their difference, also where the
            // origin is not 0. Each printed coordinate can be off by 0.005 from rounding, a
            // difference of two by 0.01, and 0.011 leaves a little room for floating point.
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            ASSERT_EQ(std::sscanf(box.c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4)
                << name << " page " << number << ": " << box;
            // pdfinfo prints two decimals.
            EXPECT_NEAR(pages[i]["widthInPoints"].number, x1 - x0, 0.011) << name << " page " << number;
            EXPECT_NEAR(pages[i]["heightInPoints"].number, y1 - y0, 0.011) << name << " page " << number;
        }
    }
}

// Dates with a time-zone part are reported as the UTC instant pikepdf reads.
TEST(CliCommandsInspectOracle, DatesAreTheUtcInstantPikepdfReads) {
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "no pikepdf";
    const std::string file = Fixture("inspect/info_text.pdf");
    JsonValue info = Data("inspect", file);
    // Prints two lines, the creation date first, each converted to UTC. The getline calls below
    // depend on that order.
    const std::string script =
        "import sys, datetime, pikepdf\n"
        "from pikepdf.models.metadata import decode_pdf_date\n"
        "d = pikepdf.open(sys.argv[1]).docinfo\n"
        "for k in ('/CreationDate', '/ModDate'):\n"
        "    t = decode_pdf_date(str(d[k])).astimezone(datetime.timezone.utc)\n"
        "    print(t.strftime('%Y-%m-%dT%H:%M:%SZ'))\n";
    // Quoting keeps the whole script, line breaks included, as a single argument to -c.
    std::istringstream lines(Tool("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(file)));
    std::string creation, modification;
    std::getline(lines, creation);
    std::getline(lines, modification);
    EXPECT_EQ(info["creationDate"].text, creation);
    EXPECT_EQ(info["modificationDate"].text, modification);
    // Pins the instant itself, so the comparisons above cannot pass merely because both sides are
    // empty.
    EXPECT_EQ(creation, "2024-01-31T22:59:59Z");
}

TEST(CliCommandsInspectOracle, EncryptionAgreesWithPdfinfo) {
    for (const Encrypted& e : EncryptedFixtures()) {
        const std::string file = Fixture(e.file);
        JsonValue info = Data("inspect", file);
        // pdfinfo passes passwords as they are given (no Latin-1 form for
        // revision 4, no cut to 127 bytes): where the user password fails
        // it, the owner password serves.
        CommandResult run = RunCommand("pdfinfo -upw " + ShellQuote(e.user) + " " + ShellQuote(file));
        if (run.exitCode != 0) run = RunCommand("pdfinfo -opw " + ShellQuote(e.owner) + " " + ShellQuote(file));
        ASSERT_EQ(run.exitCode, 0) << e.file << ": " << run.err;
        const std::string& report = run.out;
        // For an encrypted file the field goes on after "yes" with the permissions, so only its
        // start is compared.
        const bool encrypted = InfoField(report, "Encrypted").rfind("yes", 0) == 0;
        EXPECT_EQ(info["isEncrypted"].boolean, encrypted) << e.file;
        EXPECT_EQ(InfoField(report, "PDF version"), info["version"].text) << e.file;
        if (encrypted && e.user.empty()) {
            // Opened with the empty user password: the pages pdfinfo reads.
            EXPECT_EQ(InfoField(report, "Pages"), std::to_string(static_cast<int>(info["pageCount"].number)))
                << e.file;
            EXPECT_EQ(info["pages"].items.size(), static_cast<size_t>(info["pageCount"].number)) << e.file;
        } else if (encrypted) {
            // inspect was given no password and this file needs one. That is not a failure: Data
            // has already checked exit code 0, and the version and the encryption flag are still
            // reported, but no pages.
            EXPECT_EQ(info["pageCount"].number, 0) << e.file;
            EXPECT_TRUE(info["pages"].items.empty()) << e.file;
        }
    }
}

TEST(CliCommandsInspectOracle, FontsAgreeWithPdffonts) {
    for (const char* name : kPlainFiles) {
        const std::string file = Fixture(name);
        JsonValue info = Data("inspect", file);
        const std::vector<JsonValue>& pages = info["pages"].items;
        for (size_t i = 0; i < pages.size(); ++i) {
            std::set<std::string> ours;
            for (const JsonValue& font : pages[i]["fontsUsed"].items) ours.insert(font.text);
            // pdffonts also reads the fonts of annotation appearances (the
            // form's fields), which are no page resources.
            std::set<std::string> theirs = PdffontsNames(file, static_cast<int>(i + 1));
            if (std::string(name) == "inspect/form.pdf") {
                // Checked in one direction only: each font inspect reports must be known to
                // pdffonts, while pdffonts may list more.
                for (const std::string& f : ours) EXPECT_TRUE(theirs.count(f)) << name << " page " << i + 1 << " " << f;
            } else {
                EXPECT_EQ(ours, theirs) << name << " page " << i + 1;
            }
        }
    }
}

TEST(CliCommandsInspectOracle, DumpAgreesWithQpdf) {
    for (const char* name : kPlainFiles) {
        const std::string file = Fixture(name);
        JsonValue dump = Data("dump-structure", file);
        // loadError is a string only when loading failed. This comes first because the counts
        // below mean little for a file that did not load.
        EXPECT_FALSE(dump["loadError"].type == JsonValue::Type::String) << name << ": " << dump["loadError"].text;
        // qpdf prints one line for each object in use, marked "uncompressed" with an offset or
        // "compressed" with its object stream. The word "compressed" is part of both, so the
        // search counts objects of either kind.
        std::istringstream xref(Tool("qpdf --show-xref " + ShellQuote(file)));
        std::string line;
        int inUse = 0;
        while (std::getline(xref, line)) inUse += line.find("compressed") != std::string::npos;
        EXPECT_EQ(dump["totalObjects"].number, inUse) << name;
        EXPECT_EQ(dump["unresolvableObjects"].number, 0) << name;

        std::string json = Tool("qpdf --json --json-key=qpdf " + ShellQuote(file));
        int streams = 0;
        // In qpdf's JSON each stream object has one "stream" member that opens an object, so
        // counting that text counts the streams. Quotes inside string values are escaped and
        // cannot match.
        for (size_t at = json.find("\"stream\": {"); at != std::string::npos; at = json.find("\"stream\": {", at + 1))
            ++streams;
        EXPECT_EQ(dump["streamObjectCount"].number, streams) << name;

        std::string trailer = Tool("qpdf --show-object=trailer " + ShellQuote(file));
        // With a cross-reference stream, the stream's own dictionary serves as the trailer, hence
        // /Type /XRef. A hybrid file keeps a classic trailer that points to its extra stream with
        // /XRefStm; it counts as using them too.
        const bool xrefStreams =
            trailer.find("/Type /XRef") != std::string::npos || trailer.find("/XRefStm") != std::string::npos;
        EXPECT_EQ(dump["usesXrefStreams"].boolean, xrefStreams) << name << ": " << trailer;
        // stod stops at the line break that ends qpdf's output.
        EXPECT_EQ(dump["pageCount"].number, std::stod(Tool("qpdf --show-npages " + ShellQuote(file)))) << name;
    }
    // Embedded files, as qpdf lists them.
    JsonValue attached = Data("dump-structure", Fixture("inspect/attachment.pdf"));
    EXPECT_TRUE(attached["hasEmbeddedFiles"].boolean);
    EXPECT_NE(Tool("qpdf --list-attachments " + ShellQuote(Fixture("inspect/attachment.pdf"))).find("notes.txt"),
              std::string::npos);
    // The counterpart without attachments, so a flag that is simply always true would fail.
    EXPECT_FALSE(Data("dump-structure", Fixture("inspect/classify.pdf"))["hasEmbeddedFiles"].boolean);
}

TEST(CliCommandsInspectOracle, EncryptionParametersAgreeWithQpdf) {
    for (const Encrypted& e : EncryptedFixtures()) {
        const std::string file = Fixture(e.file);
        JsonValue dump = Data("dump-structure", file);
        // qpdf needs the user password to open the file. dump-structure ran without it, so the
        // encryption values have to come from what is readable before decryption.
        std::string pw = e.user.empty() ? "" : " --password=" + ShellQuote(e.user);
        JsonValue q = MiniJsonReader(Tool("qpdf" + pw + " --json --json-key=encrypt " + ShellQuote(file))).Parse();
        const JsonValue& encrypt = q["encrypt"];
        const JsonValue& p = encrypt["parameters"];
        EXPECT_EQ(dump["isEncrypted"].boolean, encrypt["encrypted"].boolean) << e.file;
        // An unencrypted file has no parameters to compare, so only the flag is checked for it.
        if (!encrypt["encrypted"].boolean) continue;
        EXPECT_EQ(dump["encryptionVersion"].number, p["V"].number) << e.file;
        EXPECT_EQ(dump["encryptionRevision"].number, p["R"].number) << e.file;
        EXPECT_EQ(dump["encryptionKeyLengthBits"].number, p["bits"].number) << e.file;
        EXPECT_EQ(dump["encryptionPermissionFlags"].number, p["P"].number) << e.file;
        // "Standard" is the name PDF gives to its password-based security handler.
        EXPECT_EQ(dump["encryptionFilterName"].text, "Standard") << e.file;
        // Crypt filters are named from version 4 on.
        EXPECT_EQ(dump["encryptionStmF"].type == JsonValue::Type::String, p["V"].number >= 4) << e.file;
        EXPECT_TRUE(dump["unsupportedStreams"].items.empty()) << e.file;
        // The same count as for the plain files: the total has to be right even where
        // dump-structure has no password, while qpdf again needs it.
        std::istringstream xref(Tool("qpdf" + pw + " --show-xref " + ShellQuote(file)));
        std::string line;
        int inUse = 0;
        while (std::getline(xref, line)) inUse += line.find("compressed") != std::string::npos;
        EXPECT_EQ(dump["totalObjects"].number, inUse) << e.file;
    }
}

TEST(CliCommandsInspectOracle, AnalyzePagesClassifiesWhatPopplerSees) {
    for (const char* name : {"inspect/classify.pdf", "inspect/classify_gs.pdf", "inspect/classify_objstm.pdf"}) {
        const std::string file = Fixture(name);
        JsonValue pages = Data("analyze-pages", file);
        // The three files hold the same four pages in the same order, so one list serves them all;
        // index i stands for page i + 1.
        const char* expected[] = {"Digital", "Scanned", "AlreadyOcrd", "Empty"};
        // Fatal, because the loop reads pages.items by the index of the expected list.
        ASSERT_EQ(pages.items.size(), std::size(expected)) << name;
        // What the classification rests on: text on pages 1 and 3, an image
        // on pages 2 and 3.
        std::string images = Tool("pdfimages -list " + ShellQuote(file));
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(pages.items[i]["kind"].text, expected[i]) << name << " page " << i + 1;
            std::string page = std::to_string(i + 1);
            CommandResult shown = PdftotextPage(file, static_cast<int>(i + 1), "");
            EXPECT_EQ(shown.exitCode, 0) << "pdftotext page " << page << " of " << file << ": " << shown.err;
            const std::string& text = shown.out;
            // pdftotext ends a page with a form feed even when it has no text, so output of only
            // spaces, line breaks and form feeds counts as empty.
            bool hasText = text.find_first_not_of(" \n\f") != std::string::npos;
            EXPECT_EQ(hasText, i == 0 || i == 2) << name << " page " << i + 1;
            EXPECT_EQ(pages.items[i]["textCharCount"].number > 0, hasText) << name << " page " << i + 1;
            // pdfimages right-aligns the page in the first four columns, so a row for page 2
            // starts with three spaces and "2 ". The leading line break ties the match to the
            // start of a row; without it a number in a later column could match. The fixed padding
            // fits one-digit pages only.
            bool hasImage = images.find("\n   " + page + " ") != std::string::npos;
            EXPECT_EQ(hasImage, i == 1 || i == 2) << name << " page " << i + 1 << "\n" << images;
            // This ties the reported ratio to what pdfimages sees: above 0.4 on the pages with an
            // image, and not above it on the others.
            EXPECT_EQ(pages.items[i]["imageCoverageRatio"].number > 0.4, hasImage) << name << " page " << i + 1;
        }
    }
}
