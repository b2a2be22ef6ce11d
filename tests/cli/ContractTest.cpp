// The output contract of the executable, command by command: every command
// runs on small fixtures, and its one line of standard output must be the
// envelope with data of the shape tests/cli/contract/shapes.json gives, or
// the error envelope when the call fails.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/contract/ShapeCheck.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

namespace {

namespace Contract = Vorn::Pagewright::Testing::Contract;
using Vorn::Pagewright::Testing::CommandResult;
using Vorn::Pagewright::Testing::RunCommand;
using Vorn::Pagewright::Testing::ShellQuote;
using Vorn::Pagewright::Testing::SourcePath;
using Vorn::Pagewright::Testing::TempDir;

// A fixture path, quoted for the shell.
std::string Fx(const std::string& relative) { return ShellQuote(SourcePath("tests/fixtures/" + relative)); }

// One run of the tool. `form` names the data kind in the schema's "printed"
// table; "{in}" in the arguments is the input document, "{out}" a fresh
// output path and "{dir}" a fresh folder path. `absent` and `present` name
// members of the data that this fixture must leave out or write.
struct ContractCase {
    // The whole text is the key looked up in the schema's printed table, so it may carry a flag
    // after the command name, as "verify --all" does. FormCommand cuts it at the first space when
    // only the command is wanted.
    std::string form;
    // Relative to tests/fixtures. Fx turns it into a quoted path before it replaces "{in}", so the
    // arguments must not put quotes of their own around the placeholder.
    std::string input;
    // All that follows the executable on the command line. The shell reads it, which is why the
    // JSON values stand in single quotes.
    std::string args;
    // A member written as null still counts as written, because Find returns a node for it. For a
    // form without data this list and the next have no effect: the test moves on to the next case
    // before it reads them.
    std::vector<std::string> absent = {};
    std::vector<std::string> present = {};
};

// Both contract tests draw on this table. The shape test needs a case for each command under its
// bare name and for each form of the printed table, so a new command fails there until it has a
// row here. The failure test takes only the first row of a command and puts a missing file in
// place of "{in}", so that row must use "{in}", and its other input files must exist.
std::vector<ContractCase> Cases() {
    const std::string plain = "assembly/plain.pdf";
    const std::string outline = "assembly/outline.pdf";
    const std::string form = "forms/fill_form.pdf";
    const std::string images = "images/images.pdf";
    // Begins with a space and ends without one, so that it can be added straight after "{out}" and
    // be followed by further options.
    const std::string cert = " --cert " + Fx("signatures/signer.p12") + " --cert-password test-pass";
    return {
        {"inspect", "inspect/info_text.pdf", "inspect --input {in}"},
        {"inspect", "contract/bare.pdf", "inspect --input {in}",
         {"title", "author", "producer", "creator", "creationDate", "modificationDate"}},
        {"dump-structure", "contract/undecodable.pdf", "dump-structure --input {in}",
         {"loadError", "encryptionFilterName", "encryptionSubFilter", "encryptionStmF", "encryptionStrF",
          "encryptionEFF"}},
        {"dump-structure", "security/r4.pdf", "dump-structure --input {in}", {"loadError"}},
        // Not a PDF: reported with its load error, the version an empty text.
        {"dump-structure", "images/photo.jpg", "dump-structure --input {in}", {"producer", "creator"},
         {"loadError", "version"}},
        {"analyze-pages", "inspect/classify.pdf", "analyze-pages --input {in}"},
        {"analyze-pages", "contract/empty.pdf", "analyze-pages --input {in}"},
        {"extract-text", plain, "extract-text --input {in} --pages 2,1"},
        {"extract-text", "contract/empty.pdf", "extract-text --input {in}"},
        {"extract-text --structured", plain, "extract-text --input {in} --structured"},
        {"find-replace", plain, "find-replace --input {in} --output {out} --search Plain --replace Fine"},
        {"find-replace", plain,
         "find-replace --input {in} --output {out} --pairs '[{\"search\":\"page\",\"replace\":\"leaf\"}]' "
         "--options '{\"textFitting\":\"FitToPage\"}'"},
        {"merge", plain, "merge --inputs {in} " + Fx(outline) + " --output {out}"},
        {"split", plain, "split --input {in} --output-dir {dir}"},
        {"split --by-bookmarks", outline, "split --input {in} --output-dir {dir} --by-bookmarks --max-depth 2"},
        {"bookmarks", outline, "bookmarks --input {in}"},
        {"bookmarks", plain, "bookmarks --input {in}"},
        {"extract-pages", plain, "extract-pages --input {in} --output {out} --pages 2"},
        {"list-fields", form, "list-fields --input {in}"},
        {"list-fields", plain, "list-fields --input {in}"},
        {"fill-form", form,
         "fill-form --input {in} --output {out} --fields '{\"name\":\"Ada\",\"nobody\":\"x\"}' --flatten"},
        {"redact", "redaction/reportlab.pdf",
         "redact --input {in} --output {out} --redactions "
         "'[{\"text\":\"ACME-SECRET\"},{\"area\":{\"x\":0,\"y\":0,\"width\":40,\"height\":40},\"pageNumber\":1}]'"},
        {"watermark", "marking/plain.pdf", "watermark --input {in} --output {out} --text DRAFT"},
        {"stamp", "marking/plain.pdf",
         "stamp --input {in} --output {out} --stamp " + Fx("marking/stamp.pdf") + " --mode underlay"},
        {"optimize", "optimize/reportlab_uncompressed.pdf", "optimize --input {in} --output {out}"},
        {"encrypt", plain, "encrypt --input {in} --output {out} --user-password u --permissions Print,CopyText"},
        {"decrypt", "security/r4.pdf", "decrypt --input {in} --output {out} --password user-pw"},
        {"rotate", plain, "rotate --input {in} --output {out} --angle 90 --pages 1"},
        {"crop", plain,
         "crop --input {in} --output {out} --rect '{\"x\":10,\"y\":10,\"width\":100,\"height\":100}'"},
        {"reorder", plain, "reorder --input {in} --output {out} --order 2,1"},
        {"delete-pages", plain, "delete-pages --input {in} --output {out} --pages 1"},
        {"insert-blank-pages", plain,
         "insert-blank-pages --input {in} --output {out} --insertions '[{\"afterPage\":1,\"size\":\"A4\"}]'"},
        {"find-images", images, "find-images --input {in}"},
        {"find-images", images, "find-images --input {in} --output-dir {dir}"},
        {"replace-image", images, "replace-image --input {in} --output {out} --image " + Fx("images/photo.jpg")},
        {"bates-stamp", "marking/bates_plain.pdf",
         "bates-stamp --input {in} --output {out} --options '{\"prefix\":\"ABC\",\"digits\":4}'"},
        {"sign", "signatures/plain.pdf", "sign --input {in} --output {out}" + cert + " --reason Approved"},
        {"sign", "signatures/plain.pdf",
         "sign --input {in} --output {out}" + cert +
             " --visible --page 1 --rect '{\"x\":20,\"y\":20,\"width\":120,\"height\":40}'"},
        {"verify", "contract/signed.pdf", "verify --input {in}"},
        {"verify", plain, "verify --input {in}",
         {"signerName", "reason", "location", "signDate", "certificateSubject", "certificateIssuer",
          "certificateSerialNumber", "certificateNotBefore", "certificateNotAfter", "timestampDate"}},
        {"verify --all", "contract/signed.pdf", "verify --input {in} --all"},
        {"pdfa-validate", "pdfa/reportlab_info.pdf", "pdfa-validate --input {in} --level 2u"},
        {"pdfa-convert", "pdfa/reportlab_info.pdf", "pdfa-convert --input {in} --output {out}"},
        {"get-metadata", "metadata/objstm_xmp.pdf", "get-metadata --input {in}"},
        {"get-metadata", "metadata/indirect_info.pdf", "get-metadata --input {in}", {"xmpXml"}},
        {"get-metadata", "contract/bare.pdf", "get-metadata --input {in}", {"xmpXml", "info"}},
        {"set-xmp", plain,
         "set-xmp --input {in} --output {out} --xmp '<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>'"},
        {"set-info", plain,
         "set-info --input {in} --output {out} --info '{\"title\":\"T\",\"custom\":{\"Dept\":\"Q\"}}'"},
        {"remove-xmp", "metadata/objstm_xmp.pdf", "remove-xmp --input {in} --output {out}"},
        {"remove-info", plain, "remove-info --input {in} --output {out}"},
        {"remove-metadata", "metadata/objstm_xmp.pdf", "remove-metadata --input {in} --output {out}"},
    };
}

// Replaces each occurrence from left to right. The search goes on behind the inserted value, so a
// value that contains the key is not expanded again. With "a{in}b" and the value "X" the match is
// at 1, the text becomes "aXb" and the search resumes at 2. The key must not be empty, since an
// empty key is found at each position and the loop would not end.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

// Fills in the placeholders of a case. The input comes already quoted for the shell, from Fx or
// ShellQuote, while the two output paths are quoted here. Only the paths are made: nothing is
// created at out.pdf or files by this function, so that is left to the command.
std::string ArgsOf(const ContractCase& c, const std::string& input) {
    // Asked for once per argument line, because several runs go on at the same time and all of
    // them name their output out.pdf or files.
    const std::string dir = TempDir();
    std::string args = Replace(c.args, "{in}", input);
    args = Replace(args, "{out}", ShellQuote(dir + "/out.pdf"));
    return Replace(args, "{dir}", ShellQuote(dir + "/files"));
}

// Runs the tool once per argument line, a few runs at a time; the results
// in the order of the lines.
std::vector<CommandResult> RunContract(const std::vector<std::string>& argLines) {
    // Given its full size before a thread starts. Each worker then writes only to the elements
    // whose index it drew, nothing is reallocated, and no lock is needed.
    std::vector<CommandResult> results(argLines.size());
    // Hands out the indices. The increment is atomic, so no two workers get the same line, and a
    // slow run holds up only its own worker.
    std::atomic<size_t> next{0};
    auto work = [&] {
        // A worker stops at the first index past the end. With 5 lines the workers share out 0 to
        // 4, and then each of the four draws one index too many, so the counter ends at 9.
        for (size_t i = next++; i < argLines.size(); i = next++) {
            // The result goes to the index of its line, whatever order the runs finish in; the
            // tests rely on this when they pair results[i] with their own entry i.
            results[i] = RunCommand(ShellQuote(VORN_PDF_EXE) + " " + argLines[i]);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);
    // The workers use results, next and argLines by reference, so all must have ended before this
    // function returns. Joining also makes their writes visible to this thread.
    for (std::thread& t : workers) t.join();
    return results;
}

// The one-line rule: exactly one line on standard output, plain ASCII,
// nothing on standard error. Returns the line's envelope, or a fault.
std::string EnvelopeFault(const CommandResult& r, Contract::JsonNode& envelope) {
    // Tested first, so that a run which complains on standard error shows that text as its fault
    // and not some later effect of it.
    if (!r.err.empty()) return "standard error is not empty: " + r.err;
    // The first line feed must also be the last character: in "ab\n" it is found at 2, which is
    // size 3 less 1, while in "a\nb\n" it is found at 1 and not at 3. The test for empty output
    // has to come first, because back() may not be called on an empty string.
    if (r.out.empty() || r.out.back() != '\n' || r.out.find('\n') != r.out.size() - 1) {
        return "standard output is not exactly one line: " + r.out;
    }
    // Read as unsigned char, since a plain char may be signed and a byte from 0x80 up would then
    // be negative and fail the first comparison.
    for (unsigned char c : r.out) {
        // The line feed can be let through here because the check above has shown that it occurs
        // once, at the end.
        if (c >= 0x80 || (c < 0x20 && c != '\n')) return "the line is not plain printable ASCII";
    }
    try {
        // The closing line feed is cut off before parsing. A parse error becomes a fault text, so
        // the calling test can report it together with the case it belongs to.
        envelope = Contract::ParseJsonTree(std::string_view(r.out).substr(0, r.out.size() - 1));
    } catch (const std::exception& e) {
        return std::string("the line is no JSON value: ") + e.what();
    }
    if (envelope.kind != Contract::JsonNode::Kind::Object) return "the line is no JSON object";
    const Contract::JsonNode* success = envelope.Find("success");
    if (!success || success->kind != Contract::JsonNode::Kind::Bool) return "no boolean success member";
    // The names are compared as lists, so a missing, an additional or a swapped member is a fault
    // alike.
    std::vector<std::string> names = envelope.Names();
    if (success->boolean) {
        // Both forms pass here. Whether this command should have printed data is decided by the
        // caller, who knows the form.
        if (names != std::vector<std::string>{"success"} &&
            names != std::vector<std::string>{"success", "data"}) {
            return "a success envelope holds only success and data, in this order";
        }
    } else {
        if (names != std::vector<std::string>{"success", "error", "message"}) {
            return "an error envelope holds success, error and message, in this order";
        }
        for (const char* key : {"error", "message"}) {
            // Find needs no null check, because the list of names has just shown that both members
            // are there.
            if (envelope.Find(key)->kind != Contract::JsonNode::Kind::String) return std::string(key) + " is no string";
        }
    }
    // An empty text means no fault. From here on the caller may use the success member without a
    // null check, and after a failed call the error and message members too.
    return "";
}

// Puts each fault on an indented line of its own. No faults give an empty string, so a test can
// compare the result with "" and still show the whole list when it fails.
std::string Joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults) text += "\n  " + f;
    return text;
}

// For "verify --all" the space is at 6, which leaves "verify". Without a space find gives npos,
// and substr then keeps the whole text.
std::string FormCommand(const std::string& form) { return form.substr(0, form.find(' ')); }

class CliContract : public ::testing::Test {
protected:
    // One schema object serves all calls. The last check of the shape test reads SeenTypes from it
    // after the Check calls of all cases, so a schema loaded anew for each call would not do.
    static Contract::ShapeSchema& Schema() {
        static Contract::ShapeSchema schema =
            Contract::ShapeSchema::Load(SourcePath("tests/cli/contract/shapes.json"));
        return schema;
    }
};

}  // namespace

// All argument lines are built and run before the first result is looked at, which lets the runs
// overlap. The checks then go through the cases in table order.
TEST_F(CliContract, EveryCommandPrintsItsShape) {
    const std::vector<ContractCase> cases = Cases();
    std::vector<std::string> argLines;
    for (const ContractCase& c : cases) argLines.push_back(ArgsOf(c, Fx(c.input)));
    const std::vector<CommandResult> results = RunContract(argLines);

    std::set<std::string> formsRun;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ContractCase& c = cases[i];
        const CommandResult& r = results[i];
        SCOPED_TRACE(c.args);
        formsRun.insert(c.form);
        const Contract::JsonNode* printed = Schema().Printed().Find(c.form);
        // Fails for a case whose form the schema does not know. The loop over the printed table
        // further down tests the other direction, so the two sets of forms have to match.
        ASSERT_NE(printed, nullptr) << "no printed kind for " << c.form;

        Contract::JsonNode envelope;
        const std::string fault = EnvelopeFault(r, envelope);
        // An assertion and not an expectation: the lines below use the members of the envelope
        // without null checks. It ends the whole test, so the coverage checks at the end run only
        // when no assertion has failed.
        ASSERT_EQ(fault, "") << r.out;
        // A well-formed error envelope is no fault to EnvelopeFault, so success has to be asked
        // for separately.
        ASSERT_TRUE(envelope.Find("success")->boolean) << r.out;
        EXPECT_EQ(r.exitCode, 0);

        const Contract::JsonNode* data = envelope.Find("data");
        // A null in the printed table marks a command without data. The line is then compared byte
        // for byte, and the continue keeps the code below from using the data that is not there.
        if (printed->kind == Contract::JsonNode::Kind::Null) {
            EXPECT_EQ(data, nullptr) << "a command without data prints {\"success\":true}: " << r.out;
            EXPECT_EQ(r.out, "{\"success\":true}\n");
            continue;
        }
        ASSERT_NE(data, nullptr) << r.out;
        // The text of the printed entry names the type to check against. "$.data" is the path that
        // the faults start from, so they point to the place inside the envelope.
        EXPECT_EQ(Joined(Schema().Check(printed->text, *data, "$.data")), "") << r.out;
        for (const std::string& name : c.absent) EXPECT_EQ(data->Find(name), nullptr) << name << " in " << r.out;
        for (const std::string& name : c.present) EXPECT_NE(data->Find(name), nullptr) << name << " in " << r.out;
    }

    // Every command, every printed form and every printed shape is met.
    for (const auto& command : Vorn::Pagewright::Cli::Commands()) {
        // The command table holds UTF-16 names, the forms are UTF-8. The name must be met as a
        // whole form: a case for "verify --all" alone would not count as one for "verify".
        const std::string name = Vorn::Pagewright::Text::Utf8Encode(command.name);
        EXPECT_TRUE(formsRun.count(name)) << "no case runs " << name;
    }
    for (const auto& [form, kind] : Schema().Printed().members) EXPECT_TRUE(formsRun.count(form)) << form;
    // The types with defaults are those only read, or never printed.
    for (const std::string& type : Schema().TypeNames()) {
        if (Schema().Defaults().Find(type)) continue;
        EXPECT_TRUE(Schema().SeenTypes().count(type)) << "no case prints a " << type;
    }
}

// Works out two failing calls per command with the exact error and message expected, runs them
// all, and compares. An error for another option or another file therefore does not pass.
TEST_F(CliContract, EveryCommandFailsWithTheErrorEnvelope) {
    // Each command once without options, and once with a missing input file.
    const std::string missing = TempDir() + "/missing.pdf";
    struct Failure {
        std::string args;
        std::string error;
        std::string message;
    };
    std::vector<Failure> failures;
    std::set<std::string> commandsRun;
    for (const ContractCase& c : Cases()) {
        const std::string command = FormCommand(c.form);
        // insert reports false for a command already taken, so "split --by-bookmarks" adds nothing
        // after "split".
        if (!commandsRun.insert(command).second) continue;
        // The command alone, without options. The message names one missing argument only, which
        // for merge is the output, although its inputs are missing as well.
        failures.push_back({command, "ArgumentException",
                            std::string("Missing required argument: --") + (command == "merge" ? "output" : "input")});
        // The argument is quoted for the shell, but the message is expected with the plain path,
        // because the shell removes its quotes before the tool sees them.
        failures.push_back(
            {ArgsOf(c, ShellQuote(missing)), "FileNotFoundException", "Could not find file '" + missing + "'."});
    }
    std::vector<std::string> argLines;
    for (const Failure& f : failures) argLines.push_back(f.args);
    const std::vector<CommandResult> results = RunContract(argLines);
    for (size_t i = 0; i < failures.size(); ++i) {
        const Failure& f = failures[i];
        const CommandResult& r = results[i];
        SCOPED_TRACE(f.args);
        Contract::JsonNode envelope;
        ASSERT_EQ(EnvelopeFault(r, envelope), "") << r.out;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(envelope.Find("success")->boolean) << r.out;
        EXPECT_EQ(envelope.Find("error")->text, f.error) << r.out;
        EXPECT_EQ(envelope.Find("message")->text, f.message) << r.out;
    }
    // Comparing the number is enough here, as the shape test compares the names with the table.
    EXPECT_EQ(commandsRun.size(), Vorn::Pagewright::Cli::Commands().size());
}

// The checker itself: each fault it exists to find is found.
TEST(CliContractCheck, FindsEveryKindOfFault) {
    // A small schema that uses each notation once or more. The cases below show what it means: a
    // plain integer and a list marked "!" must be written, while a string, a date, a colour and an
    // integer marked "?" may be left out. Members must come in the order of the type.
    Contract::ShapeSchema schema(Contract::ParseJsonTree(
        R"({"types":{"T":{"n":"integer","s":"string","l":"string[]!","e":"enum:E","d":"date","o":"U[]!",)"
        R"("q":"integer?","c":"color"},)"
        R"("U":{"x":"number"}},"enums":{"E":["A","B"]},"printed":{},"defaults":{}})"));
    // Some cases mark a limit. 2147483648 is one more than the largest 32-bit integer and is
    // refused. A date needs its time, and its fraction may not end in zero: ".25" passes and ".10"
    // does not.
    struct Case {
        const char* json;
        const char* fault;  // a piece of the first fault, or "" for none
    } cases[] = {
        {R"({"n":1,"s":"a","l":[],"e":"A","d":"2026-01-02T03:04:05Z","o":[{"x":1.5}]})", ""},
        {R"({"n":1,"l":[],"e":"B","d":"2026-01-02T03:04:05.25+01:00","o":[]})", ""},
        {R"({"s":"a","l":[],"e":"A","o":[]})", "$.n: missing"},
        {R"({"n":1,"e":"A","o":[]})", "$.l: missing"},
        {R"({"l":[],"n":1,"e":"A","o":[]})", "$.n: out of order"},
        {R"({"n":1,"l":[],"e":"A","o":[],"z":0})", "$.z: no member"},
        {R"({"n":1,"s":null,"l":[],"e":"A","o":[]})", "$.s: written as null"},
        {R"({"n":1.5,"l":[],"e":"A","o":[]})", "$.n: 1.5 is not a integer"},
        {R"({"n":2147483648,"l":[],"e":"A","o":[]})", "is not a integer"},
        {R"({"n":"1","l":[],"e":"A","o":[]})", "$.n: an integer expected"},
        {R"({"n":1,"l":[2],"e":"A","o":[]})", "$.l[0]: a string expected"},
        {R"({"n":1,"l":[],"e":"a","o":[]})", "'a' is no name of E"},
        {R"({"n":1,"l":[],"e":"A","d":"2026-01-02","o":[]})", "is not a date"},
        {R"({"n":1,"l":[],"e":"A","d":"2026-01-02T03:04:05.10Z","o":[]})", "is not a date"},
        {R"({"n":1,"l":[],"e":"A","o":[{"x":1,"y":2}]})", "$.o[0].y: no member of U"},
        {R"({"n":1,"n":2,"l":[],"e":"A","o":[]})", "$.n: written twice"},
        {R"({"n":1,"l":[],"e":"A","o":[],"q":3,"c":{"R":1,"G":0.5,"B":0}})", ""},
        {R"({"n":1,"l":[],"e":"A","o":[],"q":3.5})", "$.q: 3.5 is not a integer"},
        {R"({"n":1,"l":[],"e":"A","o":[],"c":{"r":1,"g":0,"b":0}})", "$.c: a colour is written as R, G and B"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> faults = schema.Check("T", Contract::ParseJsonTree(cases[i].json), "$");
        // An empty expectation asks for no faults at all; otherwise only the first fault is
        // compared, and others may follow it.
        if (*cases[i].fault == 0) {
            EXPECT_EQ(Joined(faults), "") << "case " << i;
        } else {
            // Must stop the test here, since the next line reads the first element.
            ASSERT_FALSE(faults.empty()) << "case " << i;
            EXPECT_NE(faults[0].find(cases[i].fault), std::string::npos) << "case " << i << Joined(faults);
        }
    }
}
