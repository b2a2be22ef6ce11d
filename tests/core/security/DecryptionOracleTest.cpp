// The fixtures against qpdf run live: every object as qpdf decrypts it (read
// by number through pikepdf), the reference written by qpdf --decrypt, and
// the encryption parameters of qpdf --json.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "ObjectGraph.h"
#include "SecurityTestUtil.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Numbers.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::HaveTool;
using Testing::ReadFile;
using Testing::RunCommand;
using Testing::ShellQuote;
using Testing::SourcePath;
using Testing::TempDir;
using Testing::Security::FixturePath;
using Testing::Security::LoadBytes;
using Testing::Security::ObjectGraphComparer;
using Testing::Security::ParseText;
using Testing::Security::ToHex;

struct OracleCase {
    const char* name;
    // Goes to the command line as these bytes and through Utf8Decode to the loader, so both sides
    // get the same text.
    const char* user;  // UTF-8
};

// The last escape of the unicode passwords ends its own literal: a hexadecimal escape takes in all
// hex digits after it, so \x9F followed directly by e would be read as the one value 0x9FE.
const OracleCase kCases[] = {
    {"r2", "user-pw"},
    {"r2-empty-user", ""},
    {"r2-objstm", "user-pw"},
    {"r3", "user-pw"},
    {"r3-cleartext-metadata", "user-pw"},
    {"r3-empty-user", ""},
    {"r3-objstm", "user-pw"},
    {"r3-cleartext-metadata-objstm", "user-pw"},
    {"r4", "user-pw"},
    {"r4-cleartext-metadata", "user-pw"},
    {"r4-empty-user", ""},
    {"r4-objstm", "user-pw"},
    {"r4-cleartext-metadata-objstm", "user-pw"},
    {"r5", "user-pw"},
    {"r5-cleartext-metadata", "user-pw"},
    {"r5-empty-user", ""},
    {"r5-objstm", "user-pw"},
    {"r5-cleartext-metadata-objstm", "user-pw"},
    {"r6", "user-pw"},
    {"r6-cleartext-metadata", "user-pw"},
    {"r6-empty-user", ""},
    {"r6-objstm", "user-pw"},
    {"r6-cleartext-metadata-objstm", "user-pw"},
    {"r4-unicode-password", "gr\xC3\xBC\xC3\x9F" "e"},
    {"r6-unicode-password", "gr\xC3\xBC\xC3\x9F" "e"},
    {"r2-signature", "user-pw"},
    {"r4-signature", "user-pw"},
    {"r6-signature", "user-pw"},
    {"r3-40bit-standard", "user-pw"},
    {"r3-40bit-truncated-rounds", "user-pw"},
};

// Asks the same interpreter that later runs the dump script; another python3 on the path could
// have other packages installed.
bool HavePikepdf() {
    return RunCommand("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").exitCode == 0;
}

// Compares two objects without following references.
std::string Same(const PdfObjPtr& x, const PdfObjPtr& y, const std::string& path) {
    if (!x || !y) return x == y ? "" : path + ": missing on one side";
    if (x->Kind() != y->Kind()) return path + ": kinds differ";
    switch (x->Kind()) {
        case PdfKind::Str:
            // Compares bytes, not notation: decryption turns a hexadecimal string into a literal
            // one, so <41> and (A) must count as equal.
            return As<PdfStr>(x)->GetBytes() == As<PdfStr>(y)->GetBytes()
                       ? ""
                       : path + ": " + ToHex(As<PdfStr>(x)->GetBytes()) + " vs " + ToHex(As<PdfStr>(y)->GetBytes());
        case PdfKind::Array: {
            auto a = As<PdfArray>(x);
            auto b = As<PdfArray>(y);
            // Also keeps b->Items[i] in range, since the loop counts by a.
            if (a->Count() != b->Count()) return path + ": lengths differ";
            for (int32_t i = 0; i < a->Count(); ++i) {
                std::string d = Same(a->Items[i], b->Items[i], path + "[" + Numbers::FormatInt(i) + "]");
                if (!d.empty()) return d;
            }
            return "";
        }
        case PdfKind::Dict: {
            auto a = As<PdfDict>(x);
            auto b = As<PdfDict>(y);
            // Equal counts plus a match for each key of a mean equal key sets, so keys that only b
            // has need no second loop. The order of the entries plays no part.
            if (a->Count() != b->Count()) return path + ": entry counts differ";
            for (const auto& [k, v] : a->Entries) {
                std::string d = Same(v, b->Get(k), path + "/" + k);
                if (!d.empty()) return d;
            }
            return "";
        }
        // The remaining kinds are equal when written alike. A reference is compared as its text
        // and not resolved, so cycles in the document cannot make this recursion endless.
        default:
            return x->ToPdfString() == y->ToPdfString() ? "" : path + ": " + x->ToPdfString() + " vs " + y->ToPdfString();
    }
}

struct QpdfObject {
    PdfObjPtr object;  // the dictionary for a stream
    // Has no value for an object that is no stream; a stream of length zero holds an empty Bytes
    // instead.
    std::optional<Bytes> data;
};

// Reads the dump of dump_with_pikepdf.py.
std::map<std::pair<int32_t, int32_t>, QpdfObject> ReadDump(const Bytes& dump) {
    // The dump is a run of records: a head line, as many payload bytes as the head says, and a
    // newline. OBJ carries number, generation and length, DATA only a length. Since payloads are
    // taken by length, newlines in them do no harm. Traced: "OBJ 4 0 3" fills bytes 0 to 8, the
    // payload starts at 10 and the next head at 14.
    std::map<std::pair<int32_t, int32_t>, QpdfObject> out;
    size_t at = 0;
    auto line = [&]() {
        size_t end = at;
        while (end < dump.size() && dump[end] != '\n') ++end;
        std::string s(dump.begin() + at, dump.begin() + end);
        at = end + 1;
        return s;
    };
    // Index 0 is the tag itself, so field("OBJ 12 0 345", 3) gives 345. For the last field find
    // returns npos, and substr then takes the rest of the line.
    auto field = [](const std::string& s, int index) {
        size_t start = 0;
        for (int i = 0; i < index; ++i) start = s.find(' ', start) + 1;
        return Numbers::ParseInt64(s.substr(start, s.find(' ', start) - start));
    };
    // A DATA record names no object and belongs to the OBJ record before it, remembered here.
    std::pair<int32_t, int32_t> last{0, 0};
    while (at < dump.size()) {
        std::string head = line();
        size_t n = 0;
        if (head.rfind("OBJ ", 0) == 0) {
            last = {static_cast<int32_t>(field(head, 1)), static_cast<int32_t>(field(head, 2))};
            n = static_cast<size_t>(field(head, 3));
            out[last].object = ParseText(std::string(dump.begin() + at, dump.begin() + at + n));
        } else if (head.rfind("DATA ", 0) == 0) {
            n = static_cast<size_t>(field(head, 1));
            out[last].data = Bytes(dump.begin() + at, dump.begin() + at + n);
        } else {
            // Without a known length the next head cannot be found, so reading stops here and the
            // objects read so far are returned.
            ADD_FAILURE() << "bad dump line " << head;
            break;
        }
        at += n + 1;
    }
    return out;
}

TEST(SecurityOracle, EveryObjectAsQpdfDecryptsIt) {
    if (!HavePikepdf()) GTEST_SKIP() << "pikepdf missing";
    const std::string dir = TempDir();
    for (const OracleCase& c : kCases) {
        const std::string file = FixturePath(std::string(c.name) + ".pdf");
        const std::string dumpPath = dir + "/" + c.name + ".dump";
        auto run = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/core/security/dump_with_pikepdf.py")) +
                              " " + ShellQuote(file) + " " + ShellQuote(c.user) + " " + ShellQuote(dumpPath));
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        auto qpdf = ReadDump(ReadFile(dumpPath));
        auto doc = LoadBytes(ReadFile(file), Text::Utf8Decode(c.user));
        ASSERT_FALSE(doc->IsEncrypted) << c.name;

        int compared = 0;
        for (const auto& [number, entry] : doc->Xref()) {
            // Free entries hold no object, and number 0 is the head of the free list.
            if (!entry.InUse || number == 0) continue;
            auto it = qpdf.find({number, entry.Generation});
            ASSERT_NE(it, qpdf.end()) << c.name << " object " << number;
            // Each entry counted here matched a different dump key, so equal totals at the end
            // prove that qpdf has no object beyond ours.
            ++compared;
            PdfObjPtr ours = doc->ResolveObject(number, entry.Generation);
            const std::string path = std::string(c.name) + " " + Numbers::FormatInt(number);
            if (auto stream = As<PdfStream>(ours)) {
                ASSERT_TRUE(it->second.data.has_value()) << path;
                EXPECT_EQ(Same(stream->Dict, it->second.object, path), "") << path;
                EXPECT_TRUE(stream->Data == *it->second.data) << path << ": stream data differ";
            } else {
                auto dict = As<PdfDict>(ours);
                std::string d = Same(ours, it->second.object, path);
                // qpdf takes only /Type /Sig dictionaries for signatures and
                // decrypts a typeless one's /Contents, which was never
                // encrypted: the one known difference.
                if (dict && !dict->ContainsKey("Type") && dict->ContainsKey("ByteRange")) {
                    // The difference is demanded, not just allowed: an empty d fails here, so the
                    // test reports it if qpdf starts to keep this /Contents.
                    EXPECT_NE(d.find("/Contents"), std::string::npos) << path << ": " << d;
                    continue;
                }
                EXPECT_EQ(d, "") << path;
            }
        }
        // The same set of objects on both sides.
        EXPECT_EQ(static_cast<size_t>(compared), qpdf.size()) << c.name;
    }
}

TEST(SecurityOracle, QpdfDecryptReferenceWithBothPasswords) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string dir = TempDir();
    for (const OracleCase& c : kCases) {
        const std::string file = FixturePath(std::string(c.name) + ".pdf");
        const std::string out = dir + "/" + c.name + ".pdf";
        // Preserving stream data keeps qpdf from recoding the streams, so their filters and stored
        // bytes stay those of the fixture apart from the encryption.
        auto run = RunCommand("qpdf --password=" + ShellQuote(c.user) + " --decrypt --stream-data=preserve " +
                              ShellQuote(file) + " " + ShellQuote(out));
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        auto reference = LoadBytes(ReadFile(out));
        for (const std::u16string& password : {Text::Utf8Decode(c.user), std::u16string(u"owner-pw")}) {
            auto doc = LoadBytes(ReadFile(file), password);
            ASSERT_FALSE(doc->IsEncrypted) << c.name;
            EXPECT_EQ(doc->PageCount(), reference->PageCount()) << c.name;
            ObjectGraphComparer comparer(*doc, *reference);
            if (std::string(c.name).find("40bit") != std::string::npos)
                comparer.Ignore("/Root(1 0 R)/VornTest(7 1 R)/Contents");
            EXPECT_EQ(comparer.CompareFromTrailer(), "") << c.name;
        }
    }
}

// The integer after "\"key\": " in qpdf's JSON.
int64_t JsonInt(const std::string& json, const std::string& key) {
    // The quotes are part of the search, so P does not match inside a longer key; the first hit in
    // the text counts.
    size_t at = json.find("\"" + key + "\": ");
    // Since /P is negative in the fixtures, -1 could pass for a real value; this number turns a
    // missing key into a failed comparison.
    if (at == std::string::npos) return -999999;
    // Skips two quotes, a colon and a space: for bits that is 4 + 4 = 8 characters, up to the
    // start of the number.
    at += key.size() + 4;
    size_t end = json.find_first_of(",\n}", at);
    return Numbers::ParseInt64(json.substr(at, end - at));
}

// qpdf gets the user password to open the file, while our side is loaded without one and must
// report the same four numbers from the still encrypted document.
TEST(SecurityOracle, EncryptionInfoAsQpdfReportsIt) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    for (const OracleCase& c : kCases) {
        const std::string file = FixturePath(std::string(c.name) + ".pdf");
        auto run = RunCommand("qpdf --json --json-key=encrypt --password=" + ShellQuote(c.user) + " " + ShellQuote(file));
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        auto doc = LoadBytes(ReadFile(file));
        PdfEncryptionInfo info = PdfDecryptor::GetEncryptionInfo(*doc);
        EXPECT_TRUE(info.IsEncrypted) << c.name;
        EXPECT_EQ(info.Version, JsonInt(run.out, "V")) << c.name;
        EXPECT_EQ(info.Revision, JsonInt(run.out, "R")) << c.name;
        EXPECT_EQ(info.KeyLengthBits, JsonInt(run.out, "bits")) << c.name;
        EXPECT_EQ(info.PermissionFlags, JsonInt(run.out, "P")) << c.name;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
