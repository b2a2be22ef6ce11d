// The metadata commands end to end: options, envelopes, round trips through
// get-metadata, and the bytes each writer leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Bytes;

namespace {

const std::string kVorn = ShellQuote(VORN_PDF_EXE);

std::string MetaFile(const std::string& relative) { return SourcePath("tests/fixtures/" + relative); }

// The env text goes before the program as a shell assignment, as in TZ=EST5, and so holds for this
// one run only. It is not quoted here, so the caller must pass it ready for the shell.
CommandResult RunMeta(const std::string& args, const std::string& env = "") {
    return RunCommand(env + (env.empty() ? "" : " ") + kVorn + " " + args);
}

// Takes off one line feed at most, so a second one would still show up in a comparison. Empty
// output stays empty.
std::string OutLine(const CommandResult& r) {
    return !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
}

std::string Q(const std::string& s) { return ShellQuote(s); }

// The writers report success without a data member, unlike get-metadata.
const std::string kOk = "{\"success\":true}";

// The writers and the options they require, in reading order.
const char* kWriters[] = {"set-xmp", "set-info", "remove-xmp", "remove-info", "remove-metadata"};

}  // namespace

TEST(CliCommandsMetadata, GetMetadataPrintsInfoAndXmp) {
    CommandResult r = RunMeta("get-metadata --input " + Q(MetaFile("metadata/indirect_info.pdf")));
    EXPECT_EQ(r.exitCode, 0);
    // The whole line is compared, which also pins the member order. Characters outside ASCII are
    // printed as escapes with capital hex digits, and a key without a member of its own, such as
    // Dept, goes under custom.
    EXPECT_EQ(OutLine(r),
              "{\"success\":true,\"data\":{\"hasXmp\":false,\"xmpByteSize\":0,\"hasInfo\":true,\"info\":{\"title\":"
              "\"Indirect old title\",\"author\":\"\\u00C5sa \\u2192 indirect\",\"creationDate\":"
              "\"2024-01-31T12:00:00Z\",\"modificationDate\":\"2024-01-31T12:00:00Z\",\"custom\":{\"Dept\":\"Old "
              "department\"}}}}");

    // An encrypted file: no Info; a file that is no PDF: nothing at all.
    CommandResult encrypted = RunMeta("get-metadata --input " + Q(MetaFile("core/qpdf_encrypted_rc4.pdf")));
    // Reading metadata from an encrypted file is no error, while the writers refuse the same file.
    EXPECT_EQ(encrypted.exitCode, 0);
    EXPECT_EQ(OutLine(encrypted).find("\"info\""), std::string::npos) << encrypted.out;
    const std::string dir = TempDir();
    WriteFile(dir + "/plain.pdf", std::string("plain text\n"));
    EXPECT_EQ(OutLine(RunMeta("get-metadata --input " + Q(dir + "/plain.pdf"))),
              "{\"success\":true,\"data\":{\"hasXmp\":false,\"xmpByteSize\":0,\"hasInfo\":false}}");
}

// Every case starts from the same input and is read back with get-metadata. The info given
// replaces the old dictionary and is not merged into it, so printed lists all that may remain.
TEST(CliCommandsMetadata, SetInfoRoundTrips) {
    const std::string dir = TempDir(), in = MetaFile("metadata/xmp_utf16.pdf"), out = dir + "/out.pdf";
    struct Case {
        std::string info;
        std::string env;
        // In the first case the Title under custom wins over the title member, the null entry is
        // dropped and the empty keywords string is kept. AUTHOR shows that names match in any
        // case.
        std::string printed;  // the info member get-metadata prints afterwards
    } cases[] = {
        {"{\"title\":\"R\\u00e9sum\\u00e9 \\u03b1\",\"AUTHOR\":\"A\\u00a0B\",\"keywords\":\"\",\"custom\":{\"Dept\":"
         "\"\\u00c9quipe\",\"Skip\":null,\"Title\":\"From custom\"},\"creationDate\":\"2024-01-31T12:00:00Z\"}",
         "",
         "{\"title\":\"From custom\",\"author\":\"A\\u00A0B\",\"keywords\":\"\",\"creationDate\":"
         "\"2024-01-31T12:00:00Z\",\"custom\":{\"Dept\":\"\\u00C9quipe\"}}"},
        // A local time is written with the zone's offset and read back as UTC.
        {"{\"modificationDate\":\"2024-01-31T13:00:00\"}", "TZ=CET-1",
         "{\"modificationDate\":\"2024-01-31T12:00:00Z\",\"custom\":{}}"},
        {"{\"creationDate\":\"2024-07-01T09:00:00\"}", "TZ=EST5",
         "{\"creationDate\":\"2024-07-01T14:00:00Z\",\"custom\":{}}"},
        // The JSON null and an empty object empty the dictionary.
        {"null", "", "{\"custom\":{}}"},
        {"{}", "", "{\"custom\":{}}"},
        {"{\"custom\":{},\"producer\":\"P\"}", "", "{\"producer\":\"P\",\"custom\":{}}"},
    };
    // In a POSIX TZ value the offset is what must be added to local time to reach UTC. CET-1 turns
    // 13:00 into 12:00Z, and EST5 turns 09:00 into 14:00Z, in July too, as it names no summer
    // time. The zone is set for the writing run only.
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult set =
            RunMeta("set-info --input " + Q(in) + " --output " + Q(out) + " --info " + Q(cases[i].info), cases[i].env);
        ASSERT_EQ(OutLine(set), kOk) << "case " << i;
        CommandResult get = RunMeta("get-metadata --input " + Q(out));
        const std::string line = OutLine(get);
        const size_t at = line.find(",\"info\":");
        ASSERT_NE(at, std::string::npos) << line;
        // Cuts out the value of info: 8 is the length of the marker searched for above, and 2
        // stands for the braces that close data and the envelope. This works only while info is
        // the last member of data.
        EXPECT_EQ(line.substr(at + 8, line.size() - at - 8 - 2), cases[i].printed) << "case " << i;
        // The XMP packet stays; the input is the start of the output.
        EXPECT_NE(line.find("\"hasXmp\":true"), std::string::npos) << "case " << i;
        const Bytes input = ReadFile(in), output = ReadFile(out);
        // The size is compared first because std::equal with three iterators reads as many bytes
        // from the output as the input has, and would run past the end of a shorter one.
        EXPECT_TRUE(output.size() > input.size() && std::equal(input.begin(), input.end(), output.begin()))
            << "case " << i;
    }
}

// The input has Info but no XMP, so set-xmp first builds x.pdf, which holds both. Each removal
// then starts from that file and has something to remove.
TEST(CliCommandsMetadata, SetXmpAndRemovals) {
    const std::string dir = TempDir(), in = MetaFile("metadata/indirect_info.pdf");
    // Without --xmp: the empty packet.
    ASSERT_EQ(OutLine(RunMeta("set-xmp --input " + Q(in) + " --output " + Q(dir + "/x.pdf"))), kOk);
    // The size counts UTF-8 bytes, not characters: the packet has 198 characters, and the byte
    // order mark in begin takes 3 bytes, which gives 200.
    EXPECT_NE(OutLine(RunMeta("get-metadata --input " + Q(dir + "/x.pdf")))
                  .find("\"hasXmp\":true,\"xmpXml\":\"\\u003C?xpacket begin=\\u0022\\uFEFF\\u0022 "
                        "id=\\u0022W5M0MpCehiHzreSzNTczkc9d\\u0022?\\u003E\\n\\u003Cx:xmpmeta "
                        "xmlns:x=\\u0022adobe:ns:meta/\\u0022\\u003E\\n\\u003Crdf:RDF xmlns:rdf="
                        "\\u0022http://www.w3.org/1999/02/22-rdf-syntax-ns#\\u0022\\u003E\\n\\u003C/rdf:RDF\\u003E\\n"
                        "\\u003C/x:xmpmeta\\u003E\\n\\u003C?xpacket end=\\u0022w\\u0022?\\u003E\",\"xmpByteSize\":"
                        "200,"),
              std::string::npos);

    // The first two rows check that the other kind of metadata survives. After remove-metadata
    // hasInfo is false, yet an info member with an empty custom is still printed, unlike for a
    // file that is no PDF, where info is absent.
    struct Case {
        const char* command;
        const char* after;  // get-metadata's data afterwards, from hasXmp to info
    } cases[] = {
        {"remove-xmp", "\"hasXmp\":false,\"xmpByteSize\":0,\"hasInfo\":true,"},
        {"remove-info", "\"hasXmp\":true,"},
        {"remove-metadata", "\"hasXmp\":false,\"xmpByteSize\":0,\"hasInfo\":false,\"info\":{\"custom\":{}}}}"},
    };
    // Each command writes a file of its own from x.pdf, so no removal builds on another. The qpdf
    // check shows that the file is still sound after the change.
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.command + ".pdf";
        CommandResult r = RunMeta(std::string(c.command) + " --input " + Q(dir + "/x.pdf") + " --output " + Q(out));
        EXPECT_EQ(r.exitCode, 0) << c.command;
        EXPECT_EQ(OutLine(r), kOk) << c.command;
        EXPECT_NE(OutLine(RunMeta("get-metadata --input " + Q(out))).find(c.after), std::string::npos) << c.command;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.command;
    }
    // Nothing to remove: the output is the input.
    const std::string same = dir + "/same.pdf";
    // This input has no XMP, as the first test shows, so remove-xmp must copy it byte for byte and
    // not append an update.
    ASSERT_EQ(OutLine(RunMeta("remove-xmp --input " + Q(in) + " --output " + Q(same))), kOk);
    EXPECT_EQ(ReadFile(same), ReadFile(in));
}

TEST(CliCommandsMetadata, OptionErrors) {
    const std::string dir = TempDir(), in = MetaFile("metadata/indirect_info.pdf");
    // Builds the full envelope for an option that was not given; the name comes without its
    // dashes.
    auto missing = [](const char* name) {
        return "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --" +
               std::string(name) + "\"}";
    };
    EXPECT_EQ(OutLine(RunMeta("get-metadata")), missing("input"));
    // Every writer gets --info {}, though only set-info requires it. Without it set-info could
    // stop at the missing option and not reach the error under test.
    for (const char* command : kWriters) {
        EXPECT_EQ(OutLine(RunMeta(std::string(command) + " --output x.pdf")), missing("input")) << command;
        EXPECT_EQ(OutLine(RunMeta(std::string(command) + " --input " + Q(in))), missing("output")) << command;
        // The input is read before anything is written.
        const std::string absent = dir + "/none.pdf";
        CommandResult r = RunMeta(std::string(command) + " --input " + Q(absent) + " --output " + Q(dir + "/o.pdf") +
                               " --info {}");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(OutLine(r), "{\"success\":false,\"error\":\"FileNotFoundException\",\"message\":\"Could not find "
                              "file \\u0027" + absent + "\\u0027.\"}")
            << command;
        // Encrypted input is refused.
        CommandResult enc = RunMeta(std::string(command) + " --input " + Q(MetaFile("core/qpdf_encrypted_rc4.pdf")) +
                                 " --output " + Q(dir + "/e.pdf") + " --info {}");
        EXPECT_EQ(OutLine(enc),
                  "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
                  "supported. Remove the password protection and try again.\"}")
            << command;
        EXPECT_FALSE(std::filesystem::exists(dir + "/e.pdf")) << command << ": nothing is written on error";
    }
    // Input and output are valid from here on, so the errors that follow come from --info alone.
    const std::string setInfo = "set-info --input " + Q(in) + " --output " + Q(dir + "/i.pdf");
    EXPECT_EQ(OutLine(RunMeta(setInfo)), missing("info"));
    // An empty value is a JSON error here, and so is a null custom, although a null for the whole
    // info is accepted. The messages differ, so only the start of the line is compared; rfind with
    // position 0 matches nowhere else.
    for (const char* bad : {"''", "'{'", "'{\"title\":1}'", "'[]'", "'{\"custom\":{\"a\":1}}'", "'{\"custom\":null}'"}) {
        CommandResult r = RunMeta(setInfo + " --info " + bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_EQ(r.out.rfind("{\"success\":false,\"error\":\"JsonException\",\"message\":", 0), 0u)
            << bad << ": " << r.out;
    }
    CommandResult wide = RunMeta(setInfo + " --info '{\"custom\":{\"\\u03ba\":\"v\"}}'");
    EXPECT_EQ(OutLine(wide),
              "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Custom Info key \\u0027\\u03BA\\u0027 "
              "cannot be written: a PDF name holds characters up to U\\u002B00FF only. (Parameter \\u0027info\\u0027)\"}");
    // A file without an indirect /Info gets a new Info dictionary.
    CommandResult noInfo = RunMeta("set-info --input " + Q(MetaFile("core/mutool_create.pdf")) + " --output " +
                                Q(dir + "/n.pdf") + " --info '{\"title\":\"Fresh\"}'");
    EXPECT_EQ(OutLine(noInfo), kOk);
    // Reads the new file back, since the success line alone would not show that the title was
    // stored.
    const std::string got = OutLine(RunMeta("get-metadata --input " + Q(dir + "/n.pdf")));
    EXPECT_NE(got.find("\"hasInfo\":true,\"info\":{\"title\":\"Fresh\""), std::string::npos) << got;
}

// What a writer makes of a damaged file is left open: success and refusal both pass. Fixed are the
// exit code, 0 or 1, an empty error stream and a single JSON line.
TEST(CliCommandsMetadata, DamagedInputsGiveTheEnvelope) {
    const std::string dir = TempDir();
    Bytes good = ReadFile(MetaFile("metadata/xmp_utf16.pdf"));
    std::string text(good.begin(), good.end());
    // Half of a file loses its tail, where a PDF keeps the pointer to its cross-reference data.
    WriteFile(dir + "/half.pdf", text.substr(0, text.size() / 2));
    WriteFile(dir + "/empty.pdf", std::string());
    std::vector<std::string> files{dir + "/half.pdf", dir + "/empty.pdf"};
    for (const char* name : {"truncated.pdf", "prev_loop.pdf", "pages_cycle.pdf", "objstm_self_filter.pdf",
                             "length_too_large.pdf", "trailer_malformed.pdf", "xref_offsets_shifted.pdf"})
        files.push_back(MetaFile(std::string("core/") + name));
    for (const std::string& file : files) {
        // Reading is held to more than writing: get-metadata must succeed on every one of these
        // files, even the empty one.
        CommandResult get = RunMeta("get-metadata --input " + Q(file));
        EXPECT_EQ(get.exitCode, 0) << file << ": " << get.out;
        for (const char* command : kWriters) {
            const std::string out = dir + "/out.pdf";
            // One command line serves all writers: set-info needs --info, set-xmp takes --xmp, and
            // the others run with both as extra options.
            CommandResult r = RunMeta(std::string(command) + " --input " + Q(file) + " --output " + Q(out) +
                                   " --info '{\"title\":\"t\"}' --xmp '<a/>'");
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << command << " " << file;
            EXPECT_EQ(r.err, "") << command << " " << file;
            // The first line feed must also be the last character, so there is exactly one line.
            // The test for the prefix has to stay: on empty output find gives npos and size() - 1
            // wraps to the same value, so the second half alone would pass.
            EXPECT_TRUE(r.out.rfind("{\"success\":", 0) == 0 && r.out.find('\n') == r.out.size() - 1)
                << command << " " << file << ": " << r.out;
            // A refused run may have left no file, hence -f. Removing it keeps one writer's output
            // from being there for the next.
            RunCommand("rm -f " + Q(out));
        }
    }
}
