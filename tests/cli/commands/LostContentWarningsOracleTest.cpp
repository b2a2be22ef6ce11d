// Commands that copy pages into a new file say what they could not carry
// over: references to objects found nowhere are written as null and named
// in a warning; without losses the answer keeps its usual shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

// Standard error must stay empty on each run, since warnings belong in the JSON answer. The exit
// code is not looked at here; callers recognise success by the text of the returned line.
// EXPECT_EQ does not stop the run, so the caller's own comparison still takes place.
std::string LostVorn(const std::string& args) {
    CommandResult r = RunCommand(ShellQuote(VORN_PDF_EXE) + " " + args);
    EXPECT_EQ(r.err, "") << args;
    return !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
}

std::string DamagedInput(const std::string& name) { return SourcePath("tests/fixtures/damaged/" + name); }

}  // namespace

// Runs each command on one input with 2 unreadable references and on another with 13, to pin both
// the full and the shortened form of the warning.
TEST(LostContentWarningsOracle, CopiesNameTheObjectsWrittenAsNull) {
    const std::string dir = TempDir();
    const std::string out = ShellQuote(dir + "/out.pdf");
    const std::string two = "2 object(s) could not be read and were written as null: 12 0 R, 15 0 R";
    // Only the first ten references are named, from 12 0 R to 28 0 R, and the ellipsis stands for
    // the other three. The number at the front still gives the full 13.
    const std::string many = "13 object(s) could not be read and were written as null: 12 0 R, 20 0 R, 21 0 R, "
                             "22 0 R, 23 0 R, 24 0 R, 25 0 R, 26 0 R, 27 0 R, 28 0 R, \\u2026";  // "…" as JSON escapes it
    // Without a warning these commands print no data property at all, not an empty list.
    const std::string none = "{\"success\":true}";
    // fewLine belongs to the input with 2 lost references and manyLine to the one with 13. The
    // references hang on page 1, so extracting page 2 or deleting page 1 expects no warning, while
    // deleting page 2 does. merge adds "(input 2)" to say which source is meant, but leaves it off
    // when there is a single input.
    struct Case {
        const char* label;
        std::string args;  // {in} stands for the input
        std::string fewLine;
        std::string manyLine;
    } cases[] = {
        {"extract-pages", "extract-pages --input {in} --output " + out + " --pages 1,2",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"extract the sound page", "extract-pages --input {in} --output " + out + " --pages 2", none, none},
        {"reorder", "reorder --input {in} --output " + out + " --order 2,1",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"delete-pages", "delete-pages --input {in} --output " + out + " --pages 2",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"delete the damaged page", "delete-pages --input {in} --output " + out + " --pages 1", none, none},
        {"insert-blank-pages", "insert-blank-pages --input {in} --output " + out +
                                   " --insertions '[{\"afterPage\":1}]'",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"merge", "merge --inputs " + ShellQuote(SourcePath("tests/fixtures/assembly/plain.pdf")) + " {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + " (input 2)\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + " (input 2)\"]}}"},
        {"encrypt", "encrypt --input {in} --output " + out + " --user-password u --owner-password o",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"decrypt", "decrypt --input {in} --output " + out + " --password u",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"remove-metadata", "remove-metadata --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"remove-info", "remove-info --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
        {"remove-xmp without a packet copies the input", "remove-xmp --input {in} --output " + out, none, none},
        {"merge alone", "merge --inputs {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[\"" + two + "\"]}}",
         "{\"success\":true,\"data\":{\"warnings\":[\"" + many + "\"]}}"},
    };
    for (const Case& c : cases) {
        for (const char* input : {"dangling_refs.pdf", "dangling_refs_many.pdf"}) {
            std::string args = c.args;
            // The template is copied because it serves both inputs. Each args must contain {in}:
            // without it find returns npos and replace throws. The 4 is the length of that marker,
            // and only its first occurrence is replaced.
            args.replace(args.find("{in}"), 4, ShellQuote(DamagedInput(input)));
            const std::string expected = std::string(input) == "dangling_refs.pdf" ? c.fewLine : c.manyLine;
            EXPECT_EQ(LostVorn(args), expected) << c.label << " " << input;
            // The password is needed for the output of the encrypt case and is passed for all
            // cases to keep one command line. qpdf returns a nonzero code for warnings as well as
            // errors, so 0 means it had no complaint about the structure.
            CommandResult check = RunCommand("qpdf --check --password=u " + ShellQuote(dir + "/out.pdf"));
            EXPECT_EQ(check.exitCode, 0) << c.label << " " << input << check.out;
        }
    }

    // Rotation and cropping update the file in place (nothing is lost);
    // a repaired file is written whole, without the objects found nowhere.
    const std::string leftOut = "2 object(s) could not be read and were left out: 12 0 R, 15 0 R";
    // Both edits change two pages of either input, so pagesModified is 2 throughout and the
    // warning is the only difference between the expected lines. That ties the warning to the way
    // the file is written and not to the edit.
    for (const std::string& edit : {std::string("rotate --angle 90"),
                                   std::string("crop --rect '{\"x\":0,\"y\":0,\"width\":250,\"height\":190}'")}) {
        EXPECT_EQ(LostVorn(edit + " --input " + ShellQuote(DamagedInput("dangling_refs.pdf")) + " --output " + out),
                  "{\"success\":true,\"data\":{\"pagesModified\":2}}") << edit;
        EXPECT_EQ(LostVorn(edit + " --input " + ShellQuote(DamagedInput("dangling_refs_no_startxref.pdf")) +
                           " --output " + out),
                  "{\"success\":true,\"data\":{\"pagesModified\":2,\"warnings\":[\"" + leftOut + "\"]}}")
            << edit;
        // Both runs write to the same path, so this checks the output of the second one, made from
        // the repaired file.
        EXPECT_EQ(QpdfCheck(dir + "/out.pdf").exitCode, 0) << edit;
    }

    // optimize writes every object it can read; the warning ends its result.
    const std::string optimized =
        LostVorn("optimize --input " + ShellQuote(DamagedInput("dangling_refs.pdf")) + " --output " + out);
    // Only the end is compared, which leaves the figures before it free to change but fixes
    // warnings as the last property.
    EXPECT_TRUE(optimized.ends_with(",\"imagesDownsampled\":0,\"warnings\":[\"" + leftOut + "\"]}}")) << optimized;
    EXPECT_EQ(QpdfCheck(dir + "/out.pdf").exitCode, 0);
    const std::string clean = LostVorn("optimize --input " + ShellQuote(DamagedInput("objects_past_table.pdf")) +
                                       " --output " + out);
    // The braces follow imagesDownsampled directly, so a warning of any kind for this input would
    // fail the test.
    EXPECT_TRUE(clean.ends_with(",\"imagesDownsampled\":0}}")) << clean;

    // Split: the warning joins the result; each reference counted once.
    const std::string split = LostVorn("split --input " + ShellQuote(DamagedInput("dangling_refs.pdf")) +
                                       " --output-dir " + ShellQuote(dir + "/parts"));
    // The closing brackets are part of the search text, so the list must hold this one message and
    // nothing else. The parts are new files made by copying pages, hence the wording "written as
    // null".
    EXPECT_NE(split.find(",\"warnings\":[\"" + two + "\"]}}"), std::string::npos) << split;
    const std::string sound = LostVorn("split --input " + ShellQuote(SourcePath("tests/fixtures/assembly/plain.pdf")) +
                                       " --output-dir " + ShellQuote(dir + "/plain"));
    // The word itself must be absent; an empty warnings list would fail too.
    EXPECT_EQ(sound.find("warnings"), std::string::npos) << sound;
}

// Commands that append an update write a repaired file whole instead; the
// references it names but nobody could read are left out and named. A sound
// file is still updated in place: every input byte stays, nothing is named.
TEST(LostContentWarningsOracle, UpdatesWrittenWholeNameTheObjectsLeftOut) {
    const std::string dir = TempDir();
    const std::string outPath = dir + "/out.pdf";
    const std::string out = ShellQuote(outPath);
    // The JSON quotes are part of this string, unlike in the test above, so the cases put it
    // straight between the list brackets.
    const std::string leftOut = "\"2 object(s) could not be read and were left out: 12 0 R, 15 0 R\"";
    // Shared by both expected lines of the find-replace case. One hit on each of two pages gives
    // totalReplacements 2, and each detail shows the surrounding text, "Hello World" to "Howdy
    // World", not just the word searched for.
    const std::string replaced = "\"totalReplacements\":2,\"pagesModified\":2,\"pagesSearched\":2,\"details\":["
                                 "{\"pageNumber\":1,\"originalText\":\"Hello World\",\"replacementText\":\"Howdy World\"},"
                                 "{\"pageNumber\":2,\"originalText\":\"Hello Again\",\"replacementText\":\"Howdy Again\"}]";
    // The two lines show what a command prints when there is nothing to warn about. watermark and
    // stamp drop the warnings property, and set-info, set-xmp and sign drop data as a whole.
    // bates-stamp and find-replace have a warnings list of their own, which stays as [] and takes
    // the message when there is one. In find-replace that list is followed by
    // invisibleTextLayerPages, so it does not end the result.
    struct Case {
        const char* label;
        std::string args;  // {in} stands for the input
        std::string repairedLine;
        std::string soundLine;
        const char* kept;  // text pdftotext finds in the output
    } cases[] = {
        {"watermark", "watermark --text DRAFT --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"pagesWatermarked\":2,\"totalPages\":2,\"warnings\":[" + leftOut + "]}}",
         "{\"success\":true,\"data\":{\"pagesWatermarked\":2,\"totalPages\":2}}", "Hello Again"},
        {"stamp", "stamp --stamp " + ShellQuote(SourcePath("tests/fixtures/assembly/plain.pdf")) +
                      " --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"pagesStamped\":2,\"warnings\":[" + leftOut + "]}}",
         "{\"success\":true,\"data\":{\"pagesStamped\":2}}", "Hello Again"},
        {"bates-stamp appends to its warnings", "bates-stamp --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"firstNumber\":1,\"lastNumber\":2,\"pagesStamped\":2,\"digitsUsed\":6,"
         "\"warnings\":[" + leftOut + "]}}",
         "{\"success\":true,\"data\":{\"firstNumber\":1,\"lastNumber\":2,\"pagesStamped\":2,\"digitsUsed\":6,"
         "\"warnings\":[]}}",
         "000002"},
        {"set-info", "set-info --info '{\"Title\":\"New\"}' --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[" + leftOut + "]}}", "{\"success\":true}", "Hello Again"},
        {"set-xmp", "set-xmp --xmp '<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>' --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[" + leftOut + "]}}", "{\"success\":true}", "Hello Again"},
        {"find-replace appends to its warnings", "find-replace --search Hello --replace Howdy --input {in} --output " + out,
         "{\"success\":true,\"data\":{" + replaced + ",\"warnings\":[" + leftOut + "],\"invisibleTextLayerPages\":[]}}",
         "{\"success\":true,\"data\":{" + replaced + ",\"warnings\":[],\"invisibleTextLayerPages\":[]}}",
         "Howdy Again"},
        {"sign", "sign --cert " + ShellQuote(SourcePath("tests/fixtures/signatures/signer.p12")) +
                     " --cert-password test-pass --input {in} --output " + out,
         "{\"success\":true,\"data\":{\"warnings\":[" + leftOut + "]}}", "{\"success\":true}", "Hello Again"},
    };
    const std::string repaired = DamagedInput("dangling_refs_no_startxref.pdf");
    const std::string sound = DamagedInput("dangling_refs.pdf");
    for (const Case& c : cases) {
        // The expected line is chosen by comparing the path text, so the two inputs must have
        // different names. Both are written to the same output, which is why all checks on a
        // result stand inside this loop.
        for (const std::string& input : {repaired, sound}) {
            std::string args = c.args;
            args.replace(args.find("{in}"), 4, ShellQuote(input));
            EXPECT_EQ(LostVorn(args), input == repaired ? c.repairedLine : c.soundLine) << c.label << " " << input;
            EXPECT_EQ(QpdfCheck(outPath).exitCode, 0) << c.label << " " << input;
            // For most cases the text is original content of page 2, which shows that the page
            // survived. For bates-stamp it is the new stamp, number 2 padded to six digits, and
            // for find-replace the new wording. The -q option keeps pdftotext from printing
            // messages.
            EXPECT_NE(Pdftotext(outPath, "-q").out.find(c.kept), std::string::npos) << c.label << " " << input;
            if (input == sound) {
                const Bytes before = ReadFile(sound);
                const Bytes after = ReadFile(outPath);
                // std::equal below takes only a start for the second range and reads as many bytes
                // as the input has, so a shorter output would be read past its end. ASSERT_GT
                // leaves the test before that can happen. Strictly greater also demands that
                // something was appended.
                ASSERT_GT(after.size(), before.size()) << c.label;
                EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << c.label << ": not an update";
            }
        }
    }
}

// A form in a repaired file: the fill writes it whole; with --flatten the
// flattening does when the fill changed nothing. The warning ends the
// fill's result either way, once.
TEST(LostContentWarningsOracle, FormFillOfARepairedFileNamesTheObjectsLeftOut) {
    const std::string dir = TempDir();
    const std::string outPath = dir + "/out.pdf";
    const std::string in = ShellQuote(DamagedInput("dangling_refs_form_no_startxref.pdf"));
    const std::string leftOut = "\"2 object(s) could not be read and were left out: 12 0 R, 15 0 R\"";
    // Shared by the first two cases, since flattening after a successful fill must not alter the
    // counts or names it reports.
    const std::string filled = "\"fieldsFilled\":1,\"fieldsNotFound\":0,\"filledFieldNames\":[\"name\"],"
                               "\"notFoundFieldNames\":[]";
    // filled says whether "Ann" can be read from the pages, formKept whether the output still has
    // a form. Flattening separates the two: in the second case the value stays as page text
    // although the form is gone. In the third no field is called nobody, so the name is listed as
    // not found, yet the form is still flattened and the command succeeds.
    struct Case {
        const char* label;
        const char* options;
        std::string line;
        bool filled;
        bool formKept;
    } cases[] = {
        {"fill", "--fields '{\"name\":\"Ann\"}'", "{\"success\":true,\"data\":{" + filled + ",\"warnings\":[" + leftOut + "]}}",
         true, true},
        {"fill and flatten", "--fields '{\"name\":\"Ann\"}' --flatten",
         "{\"success\":true,\"data\":{" + filled + ",\"warnings\":[" + leftOut + "]}}", true, false},
        {"flatten after a fill that matched nothing", "--fields '{\"nobody\":\"Ann\"}' --flatten",
         "{\"success\":true,\"data\":{\"fieldsFilled\":0,\"fieldsNotFound\":1,\"filledFieldNames\":[],"
         "\"notFoundFieldNames\":[\"nobody\"],\"warnings\":[" + leftOut + "]}}",
         false, false},
    };
    for (const Case& c : cases) {
        // The whole line is compared, so a message given by both the fill and the flattening would
        // show up as a second entry and fail.
        EXPECT_EQ(LostVorn("fill-form --input " + in + " --output " + ShellQuote(outPath) + " " + c.options), c.line)
            << c.label;
        EXPECT_EQ(QpdfCheck(outPath).exitCode, 0) << c.label;
        const std::string text = Pdftotext(outPath, "-q").out;
        EXPECT_NE(text.find("Hello Again"), std::string::npos) << c.label;
        // Comparing two truth values checks both directions: the text must be there after a fill
        // and must not be there when no field matched.
        EXPECT_EQ(text.find("Ann") != std::string::npos, c.filled) << c.label << text;
        // qpdf gives a reading of the form that does not depend on the program under test. The
        // search text includes the space qpdf prints after the colon.
        CommandResult form = RunCommand("qpdf --json --json-key=acroform " + ShellQuote(outPath));
        EXPECT_EQ(form.out.find("\"hasacroform\": true") != std::string::npos, c.formKept) << c.label << form.out;
    }
}

// Redaction and PDF/A conversion rewrite the whole file, sound or repaired:
// their results end with what the rewrite could not read.
TEST(LostContentWarningsOracle, WholeRewritesNameWhatTheyCouldNotRead) {
    const std::string outPath = TempDir() + "/out.pdf";
    // The two rewrites treat lost references differently: redact writes them as null and uses this
    // wording, while pdfa-convert leaves them out and uses the next one.
    const std::string asNull = "\"2 object(s) could not be read and were written as null: 12 0 R, 15 0 R\"";
    const std::string leftOut = "\"2 object(s) could not be read and were left out: 12 0 R, 15 0 R\"";
    // Only the end of the line is fixed, so the figures each command reports before it are not
    // pinned here. The kept text fits the edit: redacting "Hello" on page 1 must leave "Hello
    // Again" on page 2 readable, while the conversion must still have the "Hello World" of page 1.
    struct Case {
        const char* label;
        std::string args;
        std::string ending;  // the end of the line
        const char* kept;    // text pdftotext still finds
    } cases[] = {
        {"redact", "redact --redactions '[{\"pageNumber\":1,\"text\":\"Hello\"}]'",
         ",\"warnings\":[" + asNull + "]}}", "Hello Again"},
        {"pdfa-convert", "pdfa-convert", ",\"isCompliant\":false,\"warnings\":[" + leftOut + "]}}", "Hello World"},
    };
    for (const Case& c : cases) {
        // The ending is the same for both inputs, unlike with the commands that append an update,
        // where the file that needs no repair gives no warning.
        for (const char* input : {"dangling_refs.pdf", "dangling_refs_no_startxref.pdf"}) {
            const std::string line = LostVorn(c.args + " --input " + ShellQuote(DamagedInput(input)) + " --output " +
                                              ShellQuote(outPath));
            EXPECT_TRUE(line.ends_with(c.ending)) << c.label << " " << input << ": " << line;
            EXPECT_EQ(QpdfCheck(outPath).exitCode, 0) << c.label << " " << input;
            EXPECT_NE(Pdftotext(outPath, "-q").out.find(c.kept), std::string::npos) << c.label << " " << input;
        }
    }
    // A sound file gives the result as before.
    const std::string sound = LostVorn("pdfa-convert --input " + ShellQuote(SourcePath("tests/fixtures/assembly/plain.pdf")) +
                                       " --output " + ShellQuote(outPath));
    // This input has no lost references, so even a full rewrite must not add the property, not
    // even as an empty list.
    EXPECT_EQ(sound.find("warnings"), std::string::npos) << sound;
}
