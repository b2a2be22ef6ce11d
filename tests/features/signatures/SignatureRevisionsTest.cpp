/*
 * Signs small invoices, appends one hand-written update to each and checks how SignatureEngine
 * describes the result. The signature itself must stay valid, since the appended bytes lie outside
 * its range; the coverage flag and the end of the message carry the verdict. Updates come from the
 * helpers in LaterRevisionFiles.h, which can place new bodies or only point rows at bytes already
 * there. The signed files are also verified without an update, so a verdict can be traced to what
 * was appended.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/signatures/LaterRevisionFiles.h"
#include "features/signatures/SignatureEngine.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Signatures;
using Engine::SignatureEngine;

namespace signature_revisions_test {

const DateTime kRevisionSigned(2024, 3, 1, 9, 0, 0, DateTimeKind::Utc);

// The clock must live until SignCore has returned; its destructor then clears the test clock, so
// verification runs without it.
Bytes SignedNow(const Bytes& input) {
    FixedClock clock(kRevisionSigned);
    return PdfSigner::SignCore(input, Options());
}

// EXPECT does not stop the function, so an empty result yields an empty string instead of an
// access to all[0].
std::string FirstSignatureMessage(const Bytes& file) {
    const auto all = SignatureEngine::VerifyAll(file);
    EXPECT_FALSE(all.empty());
    return all.empty() ? "" : Text::Utf8Encode(all[0].ValidationMessage.value_or(u""));
}

// The size test comes first because the unsigned subtraction would wrap for a shorter text and
// compare would throw.
bool MessageEndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string kNoteChanged = "; the document was changed after signing (1 later revision(s)).";
const std::string kNoteNothing = "; data was appended after signing that changes no object (1 later revision(s)).";
const std::string kNoteAdded = "; signatures or form values were added after signing (1 later revision(s)).";


// Updates appended to a file signed by our own signer: each is written as a
// classic section and as a cross-reference stream, and must be named for
// what it does to the signed document wherever the bodies it uses lie.
TEST(SignatureRevisions, ShadowUpdatesAreChanges) {
    // The signer saw 100 EUR: an earlier revision (signed too) held more.
    const Bytes revised = SignedNow(AppendUpdate(Invoice("1,000,000 EUR"), {{4, ContentShowing("Total: 100 EUR")}}));
    // A second body of object 4 sits in the signed bytes, listed nowhere.
    const Bytes hidden = [] {
        Bytes b = Invoice("100 EUR");
        const std::string body = "4 0 obj\n" + ContentShowing("Total: 1,000,000 EUR") + "\nendobj\n";
        // Added before signing, so the byte range covers this body too and a later row can reach
        // it without adding any content.
        b.insert(b.end(), body.begin(), body.end());
        return SignedNow(b);
    }();
    // References the signed file left dangling.
    const Bytes danglingContent = SignedNow(Invoice("100 EUR", "[4 0 R 9 0 R]"));
    // A reference to a missing object counts as null in PDF, so the signed page shows no
    // annotation. Supplying object 10 later changes the page without touching object 3.
    const Bytes danglingAnnot = SignedNow(Invoice("100 EUR", "4 0 R", "/Annots [10 0 R] "));
    const std::string box = "<< /Type /Annot /Subtype /FreeText /Rect [36 92 256 122] /F 4 /DA (/F1 12 Tf 0 g) "
                            "/Contents (PAID IN FULL) >>";

    struct Case {
        std::string label;
        // True asks for a cross-reference stream, false for a classic section.
        std::function<Bytes(bool)> attack;
        std::string note;
    };
    // In the revised file the first body of object 4 says 1,000,000 EUR and the last, current one
    // 100 EUR. A row to the first is therefore a change, a row to the last is none. In the hidden
    // file the last match is the unlisted body. The two drawn fields differ by /V and its object
    // 42, which moves the verdict from changed to added.
    const std::vector<Case> cases = {
        {"a row points the content back at its earlier body",
         [&](bool stream) { return Appended(revised, {{4, BodyOffset(revised, 4)}}, {}, stream); }, kNoteChanged},
        {"a row points the content at a body listed nowhere",
         [&](bool stream) { return Appended(hidden, {{4, BodyOffset(hidden, 4, true)}}, {}, stream); }, kNoteChanged},
        {"a dangling content stream filled",
         [&](bool stream) { return Appended(danglingContent, {}, {{9, ContentShowing("Total: 1,000,000 EUR")}}, stream); },
         kNoteChanged},
        {"a dangling annotation filled",
         [&](bool stream) { return Appended(danglingAnnot, {}, {{10, box}}, stream); }, kNoteChanged},
        {"an unsigned signature field drawn over the total",
         [&](bool stream) { return Appended(revised, {}, DrawnSignatureField(revised, ""), stream); }, kNoteChanged},
        {"a row pointing where the object already is",
         [&](bool stream) { return Appended(revised, {{4, BodyOffset(revised, 4, true)}}, {}, stream); }, kNoteNothing},
        {"new objects nothing refers to",
         [&](bool stream) { return Appended(danglingContent, {}, {{11, ContentShowing("unused")}}, stream); }, kNoteNothing},
        {"a signed signature field",
         [&](bool stream) { return Appended(revised, {}, DrawnSignatureField(revised, "/V 42 0 R"), stream); },
         kNoteAdded},
    };
    for (const Case& c : cases) {
        for (bool stream : {false, true}) {
            const std::string label = c.label + (stream ? " (cross-reference stream)" : " (classic section)");
            const Bytes file = c.attack(stream);
            const auto all = SignatureEngine::VerifyAll(file);
            ASSERT_FALSE(all.empty()) << label;
            EXPECT_TRUE(all[0].IsValid) << label;
            EXPECT_FALSE(all[0].CoversWholeDocument) << label;
            const std::string message = FirstSignatureMessage(file);
            EXPECT_TRUE(MessageEndsWith(message, c.note)) << label << ": " << message;
        }
    }
    // The signed files themselves are whole and valid.
    for (const Bytes* file : {&revised, &hidden, &danglingContent, &danglingAnnot}) {
        // Neither a dangling reference, an unlisted body nor a revision made before signing may
        // count against coverage.
        const auto all = SignatureEngine::VerifyAll(*file);
        ASSERT_FALSE(all.empty());
        EXPECT_TRUE(all[0].IsValid);
        EXPECT_TRUE(all[0].CoversWholeDocument);
    }
}

}  // namespace signature_revisions_test
