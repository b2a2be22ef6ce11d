// The loader over the committed fixture corpus (tests/fixtures/core, with
// expectations in manifest.json), and a mutation run over the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "core/document/MiniJson.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Ends with a slash because the manifest's file names are appended to it directly.
const std::string kFolder = "tests/fixtures/core/";

// The reader works on a view of the bytes just read, so the buffer has to stay alive until Parse
// returns.
JsonValue ReadManifest() {
    Bytes text = ReadFile(SourcePath(kFolder + "manifest.json"));
    return MiniJsonReader(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())).Parse();
}

// Resolves every in-use object in ascending number order; returns the
// numbers that gave none.
std::vector<int32_t> Unresolvable(PdfDocument& doc) {
    std::vector<int32_t> numbers;
    // Free rows are left out here. They are expected to resolve to nothing and would drown the
    // numbers that matter.
    for (const auto& [n, e] : doc.Xref())
        if (e.InUse) numbers.push_back(n);
    // The table iterates in the order its rows were read, not by number. Sorting fixes both the
    // order of resolution and the order of the result, which the caller compares element by
    // element with the manifest.
    std::sort(numbers.begin(), numbers.end());
    std::vector<int32_t> missing;
    for (int32_t n : numbers)
        if (!doc.ResolveObject(PdfRef(n, 0))) missing.push_back(n);
    return missing;
}

// The cast cuts fractions, so the manifest has to hold whole numbers within the int32 range.
std::vector<int32_t> Ints(const JsonValue& v) {
    std::vector<int32_t> out;
    for (const JsonValue& i : v.items) out.push_back(static_cast<int32_t>(i.number));
    return out;
}

// Everything a feature may do with a loaded document, with our errors caught.
void Exercise(PdfDocument& doc, size_t& sink) {
    // The numbers are copied out first, so the loop does not depend on the table staying unchanged
    // while objects are resolved. Free entries are included, unlike in Unresolvable.
    std::vector<int32_t> numbers = doc.Xref().Keys();
    for (int32_t n : numbers) {
        // Resolution stands outside the try: an exception from it leaves this function and fails
        // the test, while a decoding error further down is an accepted outcome for damaged data.
        PdfObjPtr obj = doc.ResolveObject(PdfRef(n, 0));
        if (auto s = As<PdfStream>(obj)) {
            try {
                // The try sits inside the loop, so one stream that cannot be decoded does not keep
                // the later ones from being tried.
                sink += s->GetDecodedData().size();
            } catch (const Exception&) {
            } catch (const std::exception&) {
            }
        }
    }
    // The first use of the page list walks the tree, also outside any try, so a damaged tree has
    // to give a short or empty list and not an exception.
    for (const PdfPage& page : doc.Pages) {
        try {
            sink += doc.GetPageContent(page).size();
        } catch (const Exception&) {
        } catch (const std::exception&) {
        }
        // These lookups have no try either: on a page with broken resources or contents they have
        // to answer with nothing.
        sink += doc.GetPageFontNames(page).size();
        sink += doc.GetPageContentRef(page).has_value();
        sink += doc.GetInheritedAttribute(page.Dict, "Resources") != nullptr;
    }
    if (auto info = doc.GetInfo()) {
        // An entry's value may be a reference, so it is resolved before the string test. Each
        // string goes through the date parser, whatever its key, which feeds the parser malformed
        // text as well.
        for (const auto& [key, value] : info->Entries)
            if (auto s = As<PdfStr>(doc.Resolve(value))) sink += PdfDocument::ParsePdfDate(s->Value).has_value();
    }
    sink += doc.GetCatalog() != nullptr;
}

}  // namespace

// Each manifest entry takes one of three paths: an expected error, an encrypted file checked
// without a password, or a full check of pages, sizes, contents and unresolvable objects. The
// label names the entry in every failure.
TEST(DocumentCorpus, ManifestEntriesLoadAsExpected) {
    JsonValue manifest = ReadManifest();
    ASSERT_EQ(manifest.type, JsonValue::Type::Array);
    // With an empty manifest the loop would check nothing and the test would still pass.
    ASSERT_GT(manifest.items.size(), 0u);
    for (size_t i = 0; i < manifest.items.size(); ++i) {
        const JsonValue& m = manifest.items[i];
        const std::string file = m["file"].text;
        const std::string label = "case " + std::to_string(i) + " (" + file + ")";
        auto doc = std::make_unique<PdfDocument>(ReadFile(SourcePath(kFolder + file)));

        if (!m["expectError"].IsNull()) {
            // Both strings stay empty when Load succeeds, so the comparison with the expected kind
            // then fails. An exception of another type is not caught here and fails the test.
            std::string kind, message;
            try {
                doc->Load();
            } catch (const Exception& e) {
                kind = e.KindName();
                message = Text::Utf8Encode(e.Message());
            }
            EXPECT_EQ(kind, m["expectError"].text) << label;
            // The message is optional; an entry may fix the kind of error alone.
            if (!m["errorMessage"].IsNull()) {
                EXPECT_EQ(message, m["errorMessage"].text) << label;
            }
            continue;
        }

        auto start = std::chrono::steady_clock::now();
        // An assertion, not an expectation: nothing below makes sense on a document that failed to
        // load, and the whole test ends here.
        ASSERT_NO_THROW(doc->Load()) << label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << label;
        EXPECT_EQ(doc->Version, m["version"].text) << label;
        EXPECT_EQ(doc->UsesXrefStream, m["usesXrefStream"].boolean) << label;
        EXPECT_EQ(doc->IsEncrypted, m["encrypted"].boolean) << label;
        size_t inUse = 0;
        // InUse counts as 0 or 1 in the sum, so free rows add nothing.
        for (const auto& [n, e] : doc->Xref()) inUse += e.InUse;
        EXPECT_EQ(static_cast<double>(inUse), m["objects"].number) << label;

        if (m["encrypted"].boolean) {
            // Without a password: no pages, the map and the trailer stay.
            EXPECT_EQ(doc->PageCount(), 0) << label;
            EXPECT_TRUE(doc->Trailer()->ContainsKey("Encrypt")) << label;
            continue;
        }

        if (m["pages"].IsNull()) {
            // Not fixed (a tree that multiplies): bounded by the visit budget.
            EXPECT_GT(doc->PageCount(), 0) << label;
            EXPECT_LE(static_cast<size_t>(doc->PageCount()), doc->Data.size()) << label;
        } else {
            // Asserted, since the checks below pair pages with manifest rows by index.
            ASSERT_EQ(static_cast<double>(doc->PageCount()), m["pages"].number) << label;
            const JsonValue& sizes = m["pageSizes"];
            // Each row is a width and height pair. The loop ends at the shorter of the two lists,
            // so a shorter manifest list checks just the leading pages.
            for (size_t p = 0; p < sizes.items.size() && p < doc->Pages.size(); ++p) {
                EXPECT_NEAR(doc->Pages[p].Width, sizes.items[p].items[0].number, 1e-6) << label << " page " << p + 1;
                EXPECT_NEAR(doc->Pages[p].Height, sizes.items[p].items[1].number, 1e-6) << label << " page " << p + 1;
                EXPECT_EQ(doc->Pages[p].PageNumber, static_cast<int32_t>(p + 1)) << label;
            }
            // A page written directly inside /Kids has no object number and carries the reference
            // 0 0; these are collected by page number.
            std::vector<int32_t> direct;
            for (const PdfPage& page : doc->Pages)
                if (page.Ref.ObjectNumber == 0 && page.Ref.Generation == 0) direct.push_back(page.PageNumber);
            if (!m["directPages"].IsNull()) {
                EXPECT_EQ(direct, Ints(m["directPages"])) << label;
            }
            const JsonValue& lengths = m["contentLengths"];
            for (size_t p = 0; p < lengths.items.size() && p < doc->Pages.size(); ++p) {
                // A null keeps the place of a page whose length is not fixed, so the later rows
                // still line up.
                if (lengths.items[p].IsNull()) continue;
                EXPECT_EQ(static_cast<double>(doc->GetPageContent(doc->Pages[p]).size()), lengths.items[p].number)
                    << label << " page " << p + 1;
            }
        }
        EXPECT_EQ(Unresolvable(*doc), Ints(m["unresolvable"])) << label;
    }
}

// Every round damages a fresh copy of one fixture in one of four ways and loads it. A load may
// fail with an exception, but a load that succeeds has to survive Exercise too.
TEST(DocumentCorpus, MutatedFilesNeverCrashOrHang) {
    JsonValue manifest = ReadManifest();
    std::vector<Bytes> files;
    for (const JsonValue& m : manifest.items) files.push_back(ReadFile(SourcePath(kFolder + m["file"].text)));
    ASSERT_FALSE(files.empty());

    // A fixed seed makes each run produce the same sequence, so a failing round can be repeated.
    std::mt19937 rng(12345);
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
    auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int kMutations = 2000;
    size_t sink = 0, loaded = 0;
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kMutations; ++k) {
        // A copy, so that damage does not pile up across rounds; the remainder goes through the
        // fixtures in turn.
        Bytes data = files[static_cast<size_t>(k) % files.size()];
        switch (rng() % 4) {
            case 0:  // truncation
                // The + 1 makes the full length possible: a 100-byte file is cut to 0 to 100
                // bytes, so both an empty and an unchanged file can occur.
                data.resize(below(data.size() + 1));
                break;
            case 1:  // one flipped byte
                // The mask is 1 to 255 and never 0, so the byte does change.
                if (!data.empty()) data[below(data.size())] ^= static_cast<uint8_t>(1 + rng() % 255);
                break;
            case 2:  // a few flips near the end, where the cross-reference data sits
                for (int f = 0; f < 4 && !data.empty(); ++f) {
                    size_t window = std::min<size_t>(data.size(), 600);
                    // Counts back from the last byte. In a 1000-byte file the window is 600 and
                    // the index 400 to 999; in a 100-byte file the window shrinks to 100 and the
                    // index stays at 0 or above.
                    data[data.size() - 1 - below(window)] ^= static_cast<uint8_t>(1 + rng() % 255);
                }
                break;
            default:  // digits changed: offsets, lengths and counts go wrong
                for (int f = 0; f < 3 && !data.empty(); ++f) {
                    size_t at = below(data.size());
                    // A digit stays a digit, which keeps the token's form and changes its value.
                    // Any other byte becomes one of the 19 characters of the literal, and the
                    // remainder by 19 leaves out its closing zero.
                    if (data[at] >= '0' && data[at] <= '9') data[at] = static_cast<uint8_t>('0' + rng() % 10);
                    else data[at] = static_cast<uint8_t>("0123456789 /<>[]()R"[rng() % 19]);
                }
                break;
        }
        PdfDocument doc(std::move(data));
        try {
            doc.Load();
            ++loaded;
        } catch (const Exception&) {
            // A refused file is a valid outcome; there is nothing to exercise, so the next round
            // starts.
            continue;
        } catch (const std::exception&) {
            continue;
        }
        Exercise(doc, sink);
    }
    // Most mutations still load.
    EXPECT_GT(loaded, static_cast<size_t>(kMutations / 4));
    // One bound for the whole run, so a single round that crawls shows up here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    // Recording the sum gives the results of Exercise a use; the remainder keeps it within int.
    RecordProperty("sink", static_cast<int>(sink % 1000));
}
